// Front-end benchmarks: how long a key click takes to reach the player as
// a line on the wire and as an HTTP request, how long the remote takes to show its window compared
// with a minimal window program, and how much CPU the remote uses while
// connected and idle. All traffic goes to a player on 127.0.0.1.
//
//   app_bench.exe FRAGMENT.jsonl        the benchmarks
//   app_bench.exe --click-to-wire       the two click benchmarks alone, printed only
//   app_bench.exe --minimal-window      the minimal window program itself
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchLoopback.h"
#include "BenchClock.h"
#include "BenchReport.h"
#include "app/FrmMain.h"
#include "app/ModMain.h"

namespace {

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

// Lets the window's messages run until `done` holds, sleeping in the
// message wait rather than spinning.
template <typename Done>
bool PumpUntil(Done done, double limitSeconds)
{
    double until = Now() + limitSeconds;
    while (!done()) {
        double left = until - Now();
        if (left <= 0) return false;
        // Sleeps until a message comes or the time is up: no polling, so the
        // idle figure is the remote's own.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left * 1000) + 1, QS_ALLINPUT);
        ModMain::PumpMessages();
    }
    return true;
}

// A player on 127.0.0.1: accepts one connection, sends its name, and notes
// the time at which each complete line arrives.
class Player {
public:
    Player()
    {
        LoopbackListen opened = ListenOnLoopback(4);
        m_listener = opened.socket;
        m_port = opened.port;
        m_thread = std::thread([this] { Serve(); });
    }
    ~Player()
    {
        closesocket(m_listener);
        SOCKET peer = m_peer.exchange(INVALID_SOCKET);
        if (peer != INVALID_SOCKET) closesocket(peer);
        m_thread.join();
    }
    std::uint16_t Port() const { return m_port; }
    std::size_t Lines() const { return m_lines; }
    double LastLineAt() const { return m_lastLineAt; }

private:
    void Serve()
    {
        SOCKET peer = accept(m_listener, nullptr, nullptr);
        if (peer == INVALID_SOCKET) return;
        m_peer = peer;
        BOOL noDelay = TRUE;
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        send(peer, "Bench Player", 12, 0);
        char buffer[4096];
        while (true) {
            int n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            for (int i = 0; i < n; ++i) {
                if (buffer[i] == '\n') {
                    m_lastLineAt = Now();
                    ++m_lines;
                }
            }
        }
    }

    SOCKET m_listener = INVALID_SOCKET;
    std::atomic<SOCKET> m_peer{INVALID_SOCKET};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<std::size_t> m_lines{0};
    std::atomic<double> m_lastLineAt{0};
};

// A player's HTTP interface on 127.0.0.1: takes connections one after
// another, notes the time at which each whole request (head up to its empty
// line) arrives, and answers each with an empty 200 on a keep-alive
// connection.
class HttpPlayer {
public:
    HttpPlayer()
    {
        LoopbackListen opened = ListenOnLoopback(4);
        m_listener = opened.socket;
        m_port = opened.port;
        m_thread = std::thread([this] { Serve(); });
    }
    ~HttpPlayer()
    {
        m_stop = true;
        closesocket(m_listener);
        SOCKET peer = m_peer.exchange(INVALID_SOCKET);
        if (peer != INVALID_SOCKET) closesocket(peer);
        m_thread.join();
    }
    std::uint16_t Port() const { return m_port; }
    std::size_t Requests() const { return m_requests; }
    int Connections() const { return m_connections; }
    std::size_t Answers() const { return m_answers; }
    double LastRequestAt() const { return m_lastRequestAt; }

private:
    void Serve()
    {
        while (!m_stop) {
            SOCKET peer = accept(m_listener, nullptr, nullptr);
            if (peer == INVALID_SOCKET) return;
            ++m_connections;
            m_peer = peer;
            BOOL noDelay = TRUE;
            setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
            std::string pending;
            char buffer[4096];
            while (true) {
                int n = recv(peer, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                pending.append(buffer, static_cast<std::size_t>(n));
                std::size_t end;
                while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                    bool deviceInfo = pending.compare(0, 4, "GET ") == 0;
                    pending.erase(0, end + 4);
                    m_lastRequestAt = Now();
                    ++m_requests;
                    static const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                    static const std::string document =
                        "<device-info><user-device-name>Bench Player</user-device-name></device-info>";
                    static const std::string info = "HTTP/1.1 200 OK\r\nContent-Length: " +
                                                    std::to_string(document.size()) + "\r\n\r\n" + document;
                    const std::string& answer = deviceInfo ? info : ok;
                    send(peer, answer.data(), static_cast<int>(answer.size()), 0);
                    ++m_answers;
                }
            }
            SOCKET mine = m_peer.exchange(INVALID_SOCKET);
            if (mine != INVALID_SOCKET) closesocket(mine);
        }
    }

    SOCKET m_listener = INVALID_SOCKET;
    std::atomic<SOCKET> m_peer{INVALID_SOCKET};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<std::size_t> m_requests{0};
    std::atomic<int> m_connections{0};
    std::atomic<std::size_t> m_answers{0};
    std::atomic<double> m_lastRequestAt{0};
};

// A port on 127.0.0.1 where nothing listens.
std::uint16_t UnusedPort()
{
    LoopbackListen opened = ListenOnLoopback(1);
    closesocket(opened.socket);
    return opened.port;
}

FrmMain::Seams BenchSeams(std::uint16_t port)
{
    FrmMain::Seams seams;
    seams.remotePort = std::to_wstring(port);
    seams.shellExecute = [](HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) { return reinterpret_cast<HINSTANCE>(33); };
    seams.quitOnDestroy = false;
    return seams;
}

void PostClick(HWND control)
{
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// Posts a click on `key` and runs the window's messages until `arrived`
// (a count the peer keeps) grows; the seconds it took from the post to
// `arrivedAt`, or nothing when no arrival came within 5 s.
std::optional<double> ClickUntilArrived(HWND key, const std::function<std::size_t()>& arrived,
                                        const std::function<double()>& arrivedAt)
{
    std::size_t before = arrived();
    double start = Now();
    PostClick(key);
    // The click's handler sends while the messages run; then only the
    // peer's thread is waited for.
    ModMain::PumpMessages();
    double until = start + 5;
    while (arrived() == before && Now() < until) {
        Sleep(0);
        ModMain::PumpMessages();
    }
    if (arrived() == before) return std::nullopt;
    return arrivedAt() - start;
}

// Connects a window to a fresh player; false when the connection failed.
bool Connect(FrmMain& form, Player& player)
{
    if (!form.Show(SW_SHOWNOACTIVATE)) return false;
    ModMain::SetText(GetDlgItem(form.hwnd(), FrmMain::IdText1), L"127.0.0.1");
    PostClick(GetDlgItem(form.hwnd(), FrmMain::IdLabel5));
    PumpUntil([&] { return form.Socket(0).State() == sckConnected; }, 10);
    (void)player;
    return form.Socket(0).State() == sckConnected;
}

// From a posted click on a key until the player has the whole line.
void ClickToWire(BenchReport& report)
{
    constexpr int Clicks = 1000;
    Player player;
    FrmMain form(BenchSeams(player.Port()));
    if (!Connect(form, player)) {
        std::fprintf(stderr, "app_bench: the remote did not connect\n");
        return;
    }
    HWND key = GetDlgItem(form.hwnd(), FrmMain::IdButton0 + 8);   // "press instantreplay", the longest line
    std::vector<double> latencies;
    for (int i = 0; i < Clicks; ++i) {
        auto took = ClickUntilArrived(key, [&] { return player.Lines(); }, [&] { return player.LastLineAt(); });
        if (!took) break;
        latencies.push_back(*took * 1e6);
    }

    // Baseline: the same line written straight to a loopback socket.
    Player rawPlayer;
    SOCKET raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(rawPlayer.Port());
    connect(raw, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<double> rawLatencies;
    const char line[] = "press instantreplay\r\n";
    for (int i = 0; i < Clicks; ++i) {
        std::size_t before = rawPlayer.Lines();
        double start = Now();
        send(raw, line, sizeof line - 1, 0);
        while (rawPlayer.Lines() == before) Sleep(0);
        rawLatencies.push_back((rawPlayer.LastLineAt() - start) * 1e6);
    }
    closesocket(raw);

    std::printf("click to wire: %zu clicks, p50 %.0f us, p99 %.0f us (raw send p50 %.0f us, p99 %.0f us)\n",
                latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(rawLatencies, 0.5), Percentile(rawLatencies, 0.99));
    report.Add("app.click_to_wire_p50", Percentile(latencies, 0.5), "us", Percentile(rawLatencies, 0.5));
    report.Add("app.click_to_wire_p99", Percentile(latencies, 0.99), "us", Percentile(rawLatencies, 0.99));
}

// From a posted click on a key until the player's HTTP interface has the
// whole POST /keypress request, with the line port refused so the remote
// went through HTTP; against the same request written straight to an open
// keep-alive socket.
void HttpClickToWire(BenchReport& report)
{
    constexpr int Clicks = 1000;
    HttpPlayer player;
    FrmMain::Seams seams = BenchSeams(UnusedPort());
    seams.httpPort = std::to_wstring(player.Port());
    FrmMain form(seams);
    if (!form.Show(SW_SHOWNOACTIVATE)) return;
    ModMain::SetText(GetDlgItem(form.hwnd(), FrmMain::IdText1), L"127.0.0.1");
    HWND label5 = GetDlgItem(form.hwnd(), FrmMain::IdLabel5);
    PostClick(label5);
    auto caption = [&] {
        char text[32] = {};
        GetWindowTextA(label5, text, sizeof text);
        return std::string(text);
    };
    PumpUntil([&] { return caption() == "Disconnect"; }, 10);
    if (caption() != "Disconnect") {
        std::fprintf(stderr, "app_bench: the remote did not connect through HTTP\n");
        return;
    }
    HWND key = GetDlgItem(form.hwnd(), FrmMain::IdButton0 + 8);   // InstantReplay, the longest name
    std::vector<double> latencies;
    for (int i = 0; i < Clicks; ++i) {
        auto took = ClickUntilArrived(key, [&] { return player.Requests(); }, [&] { return player.LastRequestAt(); });
        if (!took) break;
        latencies.push_back(*took * 1e6);
        // The answer is sent and read before the next click, so each click
        // finds the connection idle rather than waiting in the queue.
        while (player.Answers() < player.Requests()) Sleep(0);
        PumpUntil([] { return false; }, 0.002);
    }

    // Baseline: the same request written straight to a keep-alive socket,
    // its answer read before the next.
    HttpPlayer rawPlayer;
    SOCKET raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(rawPlayer.Port());
    connect(raw, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string request = "POST /keypress/InstantReplay HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(rawPlayer.Port()) + "\r\nContent-Length: 0\r\n\r\n";
    std::vector<double> rawLatencies;
    char answer[256];
    for (int i = 0; i < Clicks; ++i) {
        std::size_t before = rawPlayer.Requests();
        double start = Now();
        send(raw, request.data(), static_cast<int>(request.size()), 0);
        while (rawPlayer.Requests() == before) Sleep(0);
        rawLatencies.push_back((rawPlayer.LastRequestAt() - start) * 1e6);
        recv(raw, answer, sizeof answer, 0);
    }
    closesocket(raw);

    std::printf("HTTP click to wire: %zu clicks on %d connection(s), p50 %.0f us, p99 %.0f us (raw POST p50 %.0f us, "
                "p99 %.0f us)\n",
                latencies.size(), player.Connections(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(rawLatencies, 0.5), Percentile(rawLatencies, 0.99));
    report.Add("app.http_click_to_wire_p50", Percentile(latencies, 0.5), "us", Percentile(rawLatencies, 0.5));
    report.Add("app.http_click_to_wire_p99", Percentile(latencies, 0.99), "us", Percentile(rawLatencies, 0.99));
}

// CPU time of this process over 10 s with the remote connected and idle,
// against the same 10 s of waiting with no window.
double IdleCpuPercent(double seconds, bool withRemote)
{
    Player player;
    FrmMain form(BenchSeams(player.Port()));
    if (withRemote && !Connect(form, player)) return -1;
    FILETIME created, exited, kernel0, user0, kernel1, user1;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel0, &user0);
    double start = Now();
    PumpUntil([] { return false; }, seconds);
    double wall = Now() - start;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel1, &user1);
    auto ticks = [](FILETIME f) { return (static_cast<ULONGLONG>(f.dwHighDateTime) << 32) | f.dwLowDateTime; };
    double cpu = static_cast<double>((ticks(kernel1) - ticks(kernel0)) + (ticks(user1) - ticks(user0))) / 1e7;
    if (withRemote) form.Socket(0).CloseSck();
    return 100.0 * cpu / wall;
}

// Starts a program and waits until its window of `className` is visible;
// the time in milliseconds, or -1. The program is closed again.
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
    return shown ? elapsed : -1;
}

std::string ProgramDirectory()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

void StartUp(BenchReport& report)
{
    constexpr int Rounds = 10;
    std::string dir = ProgramDirectory();
    std::string remote = "\"" + dir + "tavelin.exe\"";
    std::string minimal = "\"" + dir + "app_bench.exe\" --minimal-window";
    std::vector<double> remoteTimes, minimalTimes;
    // Interleaved, so both see the same machine load.
    for (int i = 0; i < Rounds; ++i) {
        double m = StartUntilShown(minimal, "TavelinBenchMinimal");
        double r = StartUntilShown(remote, "TavelinFrmMain");
        if (m > 0) minimalTimes.push_back(m);
        if (r > 0) remoteTimes.push_back(r);
    }
    if (remoteTimes.empty() || minimalTimes.empty()) {
        std::fprintf(stderr, "app_bench: start-up could not be measured\n");
        return;
    }
    double r = Median(remoteTimes), m = Median(minimalTimes);
    std::printf("start-up to window shown: remote %.1f ms, minimal window %.1f ms (%.2fx)\n", r, m, r / m);
    report.Add("app.startup_to_window", r, "ms", m);
}

LRESULT CALLBACK MinimalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The baseline program: one plain window, shown, and a message loop.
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::string(argv[1]) == "--minimal-window") return MinimalWindow();

    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    BenchReport report;
    if (argc > 1 && std::string(argv[1]) == "--click-to-wire") {
        ClickToWire(report);
        HttpClickToWire(report);
        WSACleanup();
        return 0;
    }
    ClickToWire(report);
    HttpClickToWire(report);
    StartUp(report);
    double idle = IdleCpuPercent(10, true);
    double baseline = IdleCpuPercent(10, false);
    std::printf("CPU while connected and idle for 10 s: %.2f %% (no window: %.2f %%)\n", idle, baseline);
    report.Add("app.idle_cpu_connected", idle, "%", baseline);
    WSACleanup();
    if (argc > 1 && !report.Write(argv[1])) {
        std::fprintf(stderr, "app_bench: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
