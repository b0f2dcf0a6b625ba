// app_bench's start-up benchmark and the two programs it compares the
// remote with. Each start is a program of its own, started and closed again
// here; the remote's stored address is set before each start of it.
#include "AppStartUp.h"

#include <windows.h>

#include <cstdio>
#include <random>
#include <utility>

#include "BenchClock.h"
#include "BenchStatistics.h"
#include "app/ModMain.h"
#include "players/Settings.h"
#include "app/StoredPicture.h"
#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"
#include "skin/RemotePicture.h"

namespace {

// Starts a program and waits until its window of `className` is visible;
// the time in milliseconds, or -1. The program is closed again, and the
// next start waits until it has ended and the system has settled: a start
// while the one before is still being taken down shares the machine with
// that, and takes about twice as long.
constexpr DWORD SettleMs = 300;

double StartUntilShown(const std::string& commandLine, const char* className)
{
    std::string command = commandLine;
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    double start = Now();
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    HWND shown = nullptr;
    double until = start + 20;
    while (Now() < until) {
        HWND w = FindWindowA(className, nullptr);
        if (w && IsWindowVisible(w)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == pi.dwProcessId) {
                shown = w;
                break;
            }
        }
        Sleep(1);
    }
    double elapsed = (Now() - start) * 1000;
    if (shown) PostMessageA(shown, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Sleep(SettleMs);
    return shown ? elapsed : -1;
}

std::string ProgramDirectory()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

// The starts that worked: a failed one is kept as -1 so that rounds stay
// aligned.
std::vector<double> Started(const std::vector<double>& times)
{
    std::vector<double> started;
    for (double t : times)
        if (t > 0) started.push_back(t);
    return started;
}

// Each round's time of one thing over its time of another, for the rounds
// where both were measured. The two lie a second or two apart, while the
// machine's pace drifts over minutes, so a round's ratio is mostly the two
// things' own difference.
std::vector<double> RoundRatios(const std::vector<double>& times, const std::vector<double>& baseline)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(times.size(), baseline.size()); ++i)
        if (times[i] > 0 && baseline[i] > 0) ratios.push_back(times[i] / baseline[i]);
    return ratios;
}

// How far the ratio of two medians (or of another `statistic` of the
// times) can move with the luck of the starts: the 5th and 95th
// percentiles of the ratio over 1000 resamplings (with replacement, a
// fixed seed) of both sets of times.
std::pair<double, double> RatioSpread(const std::vector<double>& times, const std::vector<double>& baseline,
                                      double (*statistic)(std::vector<double>) = Median)
{
    std::mt19937 random(20261213);
    std::vector<double> ratios, a(times.size()), b(baseline.size());
    for (int i = 0; i < 1000; ++i) {
        std::uniform_int_distribution<std::size_t> pickA(0, times.size() - 1), pickB(0, baseline.size() - 1);
        for (double& x : a) x = times[pickA(random)];
        for (double& x : b) x = baseline[pickB(random)];
        ratios.push_back(statistic(a) / statistic(b));
    }
    return {Percentile(ratios, 0.05), Percentile(ratios, 0.95)};
}

// The same for the median of the rounds' ratios, resampling whole rounds.
std::pair<double, double> MedianSpread(const std::vector<double>& values)
{
    if (values.empty()) return {0, 0};
    std::mt19937 random(20261213);
    std::vector<double> medians, a(values.size());
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    for (int i = 0; i < 1000; ++i) {
        for (double& x : a) x = values[pick(random)];
        medians.push_back(Median(a));
    }
    return {Percentile(medians, 0.05), Percentile(medians, 0.95)};
}

LRESULT CALLBACK MinimalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The same-controls program's window and its drawn labels: each paints
// once, a fill and (for a label) its text in its font.
LRESULT CALLBACK SameControlsProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r{};
        GetClientRect(hwnd, &r);
        HBRUSH shell = CreateSolidBrush(RGB(34, 34, 37));
        FillRect(dc, &r, shell);
        DeleteObject(shell);
        if (GetParent(hwnd)) {
            char text[64] = {};
            GetWindowTextA(hwnd, text, sizeof text);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(255, 255, 255));
            DrawTextA(dc, text, -1, &r, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
            SelectObject(dc, old);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_DESTROY:
        if (!GetParent(hwnd)) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

StartUpTimes StartUp(BenchReport& report, const std::string& suffix, const std::function<void()>& eachRound)
{
    constexpr int Rounds = 30;
    const std::string dir = ProgramDirectory();
    struct Program {
        std::string command;
        const char* className;
        const wchar_t* storedAddress;   // the remote's for this start ("" none); nullptr: not the remote
        bool drawing = false;          // the pictures kept by earlier starts removed first
        std::vector<double> times;     // per round; -1 where it did not start
        std::vector<double> started;   // the starts that worked
    };
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    std::vector<Program> programs = {
        {"\"" + dir + "app_bench.exe\" --same-controls", "TavelinBenchSameControls", nullptr, false, {}, {}},
        {"\"" + dir + "app_bench.exe\" --minimal-window", "TavelinBenchMinimal", nullptr, false, {}, {}},
        {"\"" + dir + "tavelin.exe\"", "TavelinFrmMain", L"127.0.0.1", false, {}, {}},
        {"\"" + dir + "tavelin.exe\"", "TavelinFrmMain", L"", false, {}, {}},
    };
    // Above 96 DPI, where the remote keeps the picture it draws, also a
    // returning start that has to draw it (the first at a DPI, or after an
    // update).
    if (dpi != DisplayScale::BaseDpi)
        programs.push_back({"\"" + dir + "tavelin.exe\"", "TavelinFrmMain", L"127.0.0.1", true, {}, {}});
    Program &same = programs[0], &bare = programs[1], &returning = programs[2], &first = programs[3];
    const std::wstring storedBefore = Settings::ReadText(L"RokuIP");
    const int count = static_cast<int>(programs.size());
    for (int i = 0; i < Rounds; ++i) {
        for (int k = 0; k < count; ++k) {
            Program& p = programs[(i + k) % count];
            if (p.storedAddress) Settings::WriteTexts({{L"RokuIP", p.storedAddress}});
            if (p.drawing) StoredPicture::Remove(StoredPicture::Folder());
            p.times.push_back(StartUntilShown(p.command, p.className));
        }
        if (eachRound) {
            eachRound();
            Sleep(SettleMs);
        }
    }
    Settings::WriteTexts({{L"RokuIP", storedBefore}});
    for (Program& p : programs) {
        p.started = Started(p.times);
        if (p.started.empty()) {
            std::fprintf(stderr, "app_bench: start-up could not be measured\n");
            return {};
        }
    }
    const double r = Median(returning.started), f = Median(first.started), s = Median(same.started),
                 b = Median(bare.started);
    const auto [rLow, rHigh] = RatioSpread(returning.started, same.started);
    const auto [fLow, fHigh] = RatioSpread(first.started, same.started);
    const std::vector<double> rRounds = RoundRatios(returning.times, same.times),
                              fRounds = RoundRatios(first.times, same.times);
    const auto [rRoundLow, rRoundHigh] = MedianSpread(rRounds);
    const auto [fRoundLow, fRoundHigh] = MedianSpread(fRounds);
    std::printf("start-up to window shown at %d DPI: remote %.1f ms (%.2fx the same-controls program, %.2f-%.2fx in "
                "resamples), at its first start %.1f ms (%.2fx, %.2f-%.2fx); same-controls program %.1f ms, "
                "bare window %.1f ms (remote %.2fx)\n",
                dpi, r, r / s, rLow, rHigh, f, f / s, fLow, fHigh, s, b, r / b);
    std::printf("  round by round against the same-controls program: remote %.2fx (%.2f-%.2fx in resamples), at "
                "its first start %.2fx (%.2f-%.2fx)\n",
                Median(rRounds), rRoundLow, rRoundHigh, Median(fRounds), fRoundLow, fRoundHigh);
    report.Add("app.startup_to_window" + suffix, r, "ms", s);
    report.Add("app.startup_first_window" + suffix, f, "ms", s);
    report.Add("app.startup_bare_window" + suffix, b, "ms");
    // The round-by-round ratios, which the machine's drifting pace moves
    // far less than the ratio of the two medians.
    report.Add("app.startup_to_window_paired" + suffix, Median(rRounds), "x");
    report.Add("app.startup_first_window_paired" + suffix, Median(fRounds), "x");
    // The machine here switches between a quick and a slow pace from one
    // start to the next, so the times fall in two heaps some 30 ms apart and
    // a median of 30 lands in whichever holds more; a mean moves with the
    // share in each heap only.
    const double rMeans = Mean(returning.started) / Mean(same.started),
                 fMeans = Mean(first.started) / Mean(same.started);
    const auto [rMeanLow, rMeanHigh] = RatioSpread(returning.started, same.started, Mean);
    const auto [fMeanLow, fMeanHigh] = RatioSpread(first.started, same.started, Mean);
    std::printf("  by the means of the starts: remote %.2fx (%.2f-%.2fx in resamples), at its first start %.2fx "
                "(%.2f-%.2fx)\n",
                rMeans, rMeanLow, rMeanHigh, fMeans, fMeanLow, fMeanHigh);
    report.Add("app.startup_to_window_by_means" + suffix, rMeans, "x");
    report.Add("app.startup_first_window_by_means" + suffix, fMeans, "x");
    if (programs.size() > 4) {
        const Program& drawing = programs[4];
        const double d = Median(drawing.started);
        const auto [dLow, dHigh] = RatioSpread(drawing.started, same.started);
        std::printf("  a returning start that draws its picture (none kept): %.1f ms (%.2fx, %.2f-%.2fx in resamples; "
                    "round by round %.2fx)\n",
                    d, d / s, dLow, dHigh, Median(RoundRatios(drawing.times, same.times)));
        report.Add("app.startup_drawing_window" + suffix, d, "ms", s);
    }
    return {returning.times, r};
}

double DrawPictureOnce(int percent)
{
    const double start = Now();
    HBITMAP picture = RemotePicture::DrawBitmap(DisplayScale::DpiOfScale(percent));
    const double ms = (Now() - start) * 1000;
    if (picture) DeleteObject(picture);
    return ms;
}

void ReportDrawing(BenchReport& report, const std::map<int, std::vector<double>>& draws, const StartUpTimes& startUp)
{
    for (const auto& [percent, times] : draws) {
        const double t = Median(times);
        const std::vector<double> shares = RoundRatios(times, startUp.returning);
        const auto [low, high] = MedianSpread(shares);
        std::printf("drawing the picture at %d %% (%d DPI): %.1f ms (%.1f %% of the start-up; round by round %.1f %%, "
                    "%.1f-%.1f %% in resamples)\n",
                    percent, DisplayScale::DpiOfScale(percent), t, startUp.median > 0 ? 100 * t / startUp.median : 0.0,
                    100 * Median(shares), 100 * low, 100 * high);
        const std::string name = "app.draw_picture_" + std::to_string(percent);
        report.Add(name, t, "ms", startUp.median > 0 ? std::optional<double>(startUp.median) : std::nullopt);
        report.Add(name + "_paired", 100 * Median(shares), "%");
    }
}

int MinimalWindow()
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = MinimalProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "TavelinBenchMinimal";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "Minimal", WS_POPUP, 100, 100, 138, 424, nullptr, nullptr,
                                wc.hInstance, nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}

// The honest limit of start-up: the window the remote makes, without the
// remote. A layered popup colour-keyed on magenta, at the remote's size
// for the screen's DPI, with the remote's children (nineteen drawn labels
// of a class of its own, its two kinds of edit box) and its five fonts;
// shown and painted once.
int SameControlsWindow()
{
    SetProcessDPIAware();
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    auto edge = [dpi](int at) { return DisplayScale::EdgeAtDpi(at, dpi); };
    HINSTANCE instance = GetModuleHandleA(nullptr);
    for (const char* name : {"TavelinBenchSameControls", "TavelinBenchSameLabel"}) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = SameControlsProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = name;
        RegisterClassA(&wc);
    }
    HWND hwnd = CreateWindowExA(WS_EX_APPWINDOW, "TavelinBenchSameControls", "Same controls",
                                WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, edge(138),
                                edge(424), nullptr, nullptr, instance, nullptr);
    SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);
    SetLayeredWindowAttributes(hwnd, RGB(255, 0, 255), 0, LWA_COLORKEY);

    auto font = [dpi](double points, bool underline) {
        LOGFONTA lf{};
        lf.lfHeight = -static_cast<LONG>(points * dpi / 72.0 + 0.5);
        lf.lfWeight = FW_BOLD;
        lf.lfUnderline = underline ? TRUE : FALSE;
        lf.lfCharSet = DEFAULT_CHARSET;
        lstrcpyA(lf.lfFaceName, "Verdana");
        return CreateFontIndirectA(&lf);
    };
    HFONT fonts[5] = {font(6.75, false), font(6.75, true), font(8.25, false), font(6.5, false), font(6.75, false)};

    auto label = [&](const char* text, int l, int t, int r, int b, HFONT f) {
        HWND child = CreateWindowExA(0, "TavelinBenchSameLabel", text, WS_CHILD | WS_VISIBLE, edge(l), edge(t),
                                     edge(r) - edge(l), edge(b) - edge(t), hwnd, nullptr, instance, nullptr);
        SetWindowLongPtrA(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(f));
    };
    for (const DisplayScale::PixelRect& k : RemoteLayout::Keys) label("", k.left, k.top, k.right, k.bottom, fonts[0]);
    label("X", 126, 4, 134, 17, fonts[2]);
    label("Connect", 49, 248, 89, 260, fonts[1]);
    label("Status:", 6, 268, 132, 314, fonts[0]);
    label("Roku Name:", 24, 318, 84, 330, fonts[0]);
    label("Roku IP:", 24, 352, 68, 364, fonts[0]);
    label("", 14, 398, 30, 414, fonts[0]);
    label("By the publisher", 32, 400, 126, 412, fonts[3]);
    // The name box and the address box, of the remote's kinds: a read-only
    // multi-line box and a centred single-line one in its own font.
    const struct {
        int top;
        DWORD style;
        HFONT font;
    } boxes[] = {{332, ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, fonts[0]},
                 {366, WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL, fonts[4]}};
    for (const auto& b : boxes) {
        HWND box = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | b.style, edge(24), edge(b.top),
                                   edge(115) - edge(24), edge(b.top + 14) - edge(b.top), hwnd, nullptr, instance,
                                   nullptr);
        SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(b.font), FALSE);
    }
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    for (HFONT f : fonts) DeleteObject(f);
    return 0;
}
