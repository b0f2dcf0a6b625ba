// Front-end benchmarks: how long a key click takes to reach the player as
// a line on the wire and as an HTTP request, against a raw send and against
// a minimal window that sends from its own button-up handler; how long a
// held key's key down takes to reach the player once the press is a hold,
// against a raw POST; how long the remote takes to show its window, as a
// returning user starts it and at its first start, compared with a minimal
// program that makes the same window (layered, colour-keyed, the same kinds
// and number of child windows and fonts), with a bare window beside; how
// long drawing the picture takes at 200 % and 300 %; and how much CPU the
// remote uses while connected and idle. All traffic goes to players on
// 127.0.0.1.
//
//   app_bench.exe FRAGMENT.jsonl          the benchmarks
//   app_bench.exe --start-up SUFFIX FRAGMENT.jsonl
//                                          start-up alone, its figures named
//                                          with SUFFIX (run in a prefix of
//                                          another DPI)
//   app_bench.exe --click-to-wire [CLICKS]
//                                          the click benchmarks alone, printed
//                                          only (CLICKS of each, 1000 unless
//                                          given)
//   app_bench.exe --minimal-window        the bare window program itself
//   app_bench.exe --same-controls         the same-controls program itself
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchLoopback.h"
#include "BenchClock.h"
#include "BenchReport.h"
#include "app/FrmMain.h"
#include "app/ModMain.h"
#include "app/StoredPicture.h"
#include "players/Settings.h"
#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"
#include "skin/RemotePicture.h"

namespace {

double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

double Mean(std::vector<double> values)
{
    if (values.empty()) return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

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

// What a peer has had: how many lines or requests, when the last came, and
// (for a peer that answers) how many it has answered.
struct Arrivals {
    std::function<std::size_t()> count;
    std::function<double()> lastAt;
    std::function<std::size_t()> answered = nullptr;

    // Until the peer has answered all it had (at once for a peer that
    // does not answer).
    void WaitForAnswers() const
    {
        if (answered)
            while (answered() < count()) Sleep(0);
    }
};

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
    Arrivals Arrived() const
    {
        return {[this] { return m_lines.load(); }, [this] { return m_lastLineAt.load(); }};
    }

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
    Arrivals Arrived() const
    {
        return {[this] { return m_requests.load(); }, [this] { return m_lastRequestAt.load(); },
                [this] { return m_answers.load(); }};
    }
    int Connections() const { return m_connections; }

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
    // No question of what the player shows among the requests counted.
    seams.activeAppEveryMs = 0;
    return seams;
}

// The same for a remote that reaches the player only through HTTP on
// `httpPort`: its line port refuses.
FrmMain::Seams HttpOnlySeams(std::uint16_t httpPort)
{
    FrmMain::Seams seams = BenchSeams(UnusedPort());
    seams.httpPort = std::to_wstring(httpPort);
    return seams;
}

void PostClick(HWND control)
{
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

// Posts a click on `key` and runs the window's messages until the peer has
// had one more arrival; the seconds from the post to that arrival, or
// nothing when none came within 5 s.
std::optional<double> ClickUntilArrived(HWND key, const Arrivals& peer)
{
    std::size_t before = peer.count();
    double start = Now();
    PostClick(key);
    // The click's handler sends while the messages run; then only the
    // peer's thread is waited for.
    ModMain::PumpMessages();
    double until = start + 5;
    while (peer.count() == before && Now() < until) {
        Sleep(0);
        ModMain::PumpMessages();
    }
    if (peer.count() == before) return std::nullopt;
    return peer.lastAt() - start;
}

// The honest limit of a click: a minimal window whose one child key sends
// `message` with a raw send on a connected socket from its own button-up
// handler. With `readAnswers` the window reads the socket's answers as they
// come, as a client posting on a kept connection does.
class MinimalSender {
public:
    static constexpr UINT AnswerMessage = WM_APP + 7;

    MinimalSender(std::uint16_t port, std::string message, bool readAnswers) : m_message(std::move(message))
    {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        WNDCLASSA wc{};
        if (!GetClassInfoA(instance, ClassName, &wc)) {
            wc = WNDCLASSA{};
            wc.lpfnWndProc = Proc;
            wc.hInstance = instance;
            wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            wc.lpszClassName = ClassName;
            RegisterClassA(&wc);
        }
        m_window = CreateWindowExA(0, ClassName, "Minimal sender", WS_POPUP, 0, 0, 138, 424, nullptr, nullptr,
                                   instance, nullptr);
        m_key = CreateWindowExA(0, ClassName, "", WS_CHILD | WS_VISIBLE, 24, 160, 39, 25, m_window, nullptr, instance,
                                nullptr);
        for (HWND w : {m_window, m_key}) SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(m_window, SW_SHOWNOACTIVATE);
        m_socket = ConnectToLoopback(port);
        m_connected = m_socket != INVALID_SOCKET;
        if (m_connected && readAnswers) WSAAsyncSelect(m_socket, m_window, AnswerMessage, FD_READ);
    }
    ~MinimalSender()
    {
        closesocket(m_socket);
        DestroyWindow(m_window);
    }
    MinimalSender(const MinimalSender&) = delete;
    MinimalSender& operator=(const MinimalSender&) = delete;

    bool Connected() const { return m_connected && m_key != nullptr; }
    HWND Key() const { return m_key; }

private:
    static constexpr const char* ClassName = "TavelinBenchSender";

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<MinimalSender*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && hwnd == self->m_key && msg == WM_LBUTTONUP) {
            send(self->m_socket, self->m_message.data(), static_cast<int>(self->m_message.size()), 0);
            return 0;
        }
        if (self && msg == AnswerMessage && WSAGETSELECTEVENT(lParam) == FD_READ) {
            char answer[512];
            recv(self->m_socket, answer, sizeof answer, 0);
            return 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }

    std::string m_message;
    HWND m_window = nullptr;
    HWND m_key = nullptr;
    SOCKET m_socket = INVALID_SOCKET;
    bool m_connected = false;
};

// Shows the window, types 127.0.0.1 and clicks "Connect": the seams pick
// the line port or (with the line port refused) the HTTP interface. False
// when it did not connect.
bool Connect(FrmMain& form)
{
    if (!form.Show(SW_SHOWNOACTIVATE)) return false;
    ModMain::SetText(GetDlgItem(form.hwnd(), FrmMain::IdText1), L"127.0.0.1");
    HWND label5 = GetDlgItem(form.hwnd(), FrmMain::IdLabel5);
    PostClick(label5);
    auto caption = [&] {
        char text[32] = {};
        GetWindowTextA(label5, text, sizeof text);
        return std::string(text);
    };
    PumpUntil([&] { return caption() == "Disconnect"; }, 10);
    return caption() == "Disconnect";
}

// Until the peer has answered all it had, then the window's messages run
// for 2 ms: the next click finds its connection idle rather than waiting
// in the queue.
void Settle(const Arrivals& peer)
{
    peer.WaitForAnswers();
    PumpUntil([] { return false; }, 0.002);
}

// `bytes` written straight to a connected loopback socket `count` times,
// each arrival (and its answer, for a peer that answers) waited for before
// the next: the microseconds from each send until the peer has them.
std::vector<double> RawLatencies(std::uint16_t port, const Arrivals& peer, const std::string& bytes, int count)
{
    SOCKET raw = ConnectToLoopback(port);
    std::vector<double> latencies;
    if (raw == INVALID_SOCKET) return latencies;
    char answer[256];
    for (int i = 0; i < count; ++i) {
        std::size_t before = peer.count();
        double start = Now();
        send(raw, bytes.data(), static_cast<int>(bytes.size()), 0);
        while (peer.count() == before) Sleep(0);
        latencies.push_back((peer.lastAt() - start) * 1e6);
        if (peer.answered) recv(raw, answer, sizeof answer, 0);
    }
    closesocket(raw);
    return latencies;
}

std::string KeypressRequest(const std::string& path, std::uint16_t port)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nContent-Length: 0\r\n\r\n";
}

// The same request written straight to a keep-alive socket `count` times,
// each answer read before the next: the microseconds from each send until
// the player has the whole request.
std::vector<double> RawPostLatencies(const std::string& path, int count)
{
    HttpPlayer rawPlayer;
    return RawLatencies(rawPlayer.Port(), rawPlayer.Arrived(), KeypressRequest(path, rawPlayer.Port()), count);
}

// Clicks of each protocol, each the remote's and the minimal window's.
constexpr int Clicks = 1000;

// One protocol's clicks: the remote's `key`, whose player is `remote`,
// against the minimal window sending `bytes` to a player of the same kind,
// their clicks alternating so both see the same machine load; and the same
// bytes written straight to a loopback socket. Between clicks each peer has
// answered what it had and the window's messages have run for 2 ms, so each
// click finds its connection idle rather than waiting in the queue.
// Reported as `<name>_p50/_p99` (against the raw send) and
// `<name>_window_p50/_p99` (against the minimal window).
template <typename Peer>
void CompareClicks(BenchReport& report, const std::string& name, const char* title, HWND key, const Peer& remote,
                   const std::string& bytes, int clicks)
{
    Peer windowPeer;
    MinimalSender minimal(windowPeer.Port(), bytes, windowPeer.Arrived().answered != nullptr);
    if (!minimal.Connected()) {
        std::fprintf(stderr, "app_bench: the minimal window did not connect\n");
        return;
    }
    const Arrivals remoteArrivals = remote.Arrived(), windowArrivals = windowPeer.Arrived();
    std::vector<double> latencies, windowLatencies;
    for (int i = 0; i < clicks; ++i) {
        auto took = ClickUntilArrived(key, remoteArrivals);
        if (!took) break;
        latencies.push_back(*took * 1e6);
        Settle(remoteArrivals);
        auto minimalTook = ClickUntilArrived(minimal.Key(), windowArrivals);
        if (!minimalTook) break;
        windowLatencies.push_back(*minimalTook * 1e6);
        Settle(windowArrivals);
    }
    Peer rawPeer;
    std::vector<double> rawLatencies = RawLatencies(rawPeer.Port(), rawPeer.Arrived(), bytes, clicks);

    std::printf("%s: %zu clicks, p50 %.0f us, p99 %.0f us (minimal window p50 %.0f us, p99 %.0f us; raw send p50 "
                "%.0f us, p99 %.0f us)\n",
                title, latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(windowLatencies, 0.5), Percentile(windowLatencies, 0.99), Percentile(rawLatencies, 0.5),
                Percentile(rawLatencies, 0.99));
    report.Add(name + "_p50", Percentile(latencies, 0.5), "us", Percentile(rawLatencies, 0.5));
    report.Add(name + "_p99", Percentile(latencies, 0.99), "us", Percentile(rawLatencies, 0.99));
    report.Add(name + "_window_p50", Percentile(latencies, 0.5), "us", Percentile(windowLatencies, 0.5));
    report.Add(name + "_window_p99", Percentile(latencies, 0.99), "us", Percentile(windowLatencies, 0.99));
}

// From a posted click on a key until the player has the whole line.
void ClickToWire(BenchReport& report, int clicks)
{
    Player player;
    FrmMain form(BenchSeams(player.Port()));
    if (!Connect(form)) {
        std::fprintf(stderr, "app_bench: the remote did not connect\n");
        return;
    }
    HWND key = GetDlgItem(form.hwnd(), FrmMain::IdButton0 + 8);   // "press instantreplay", the longest line
    CompareClicks(report, "app.click_to_wire", "click to wire", key, player, "press instantreplay\r\n", clicks);
}

// From a posted click on a key until the player's HTTP interface has the
// whole POST /keypress request, with the line port refused so the remote
// went through HTTP; the minimal window and the raw send post the same
// request on a kept connection.
void HttpClickToWire(BenchReport& report, int clicks)
{
    HttpPlayer player;
    FrmMain form(HttpOnlySeams(player.Port()));
    if (!Connect(form)) {
        std::fprintf(stderr, "app_bench: the remote did not connect through HTTP\n");
        return;
    }
    HWND key = GetDlgItem(form.hwnd(), FrmMain::IdButton0 + 8);   // InstantReplay, the longest name
    CompareClicks(report, "app.http_click_to_wire", "HTTP click to wire", key, player,
                  KeypressRequest("/keypress/InstantReplay", player.Port()), clicks);
    std::printf("HTTP click to wire: the remote's clicks went on %d connection(s)\n", player.Connections());
}

// From the moment a key area's press becomes a hold (the press plus the
// hold's wait) until the player's HTTP interface has the whole
// POST /keydown request; against the same request written straight to an
// open keep-alive socket. Each hold is let go (its key up answered) before
// the next.
void HeldKeyDownToWire(BenchReport& report)
{
    constexpr int Holds = 60;
    HttpPlayer player;
    FrmMain form(HttpOnlySeams(player.Port()));
    if (!Connect(form)) {
        std::fprintf(stderr, "app_bench: the remote did not connect through HTTP\n");
        return;
    }
    HWND key = GetDlgItem(form.hwnd(), FrmMain::IdButton0 + 2);   // Up
    const Arrivals requests = player.Arrived();
    std::vector<double> latencies;
    for (int i = 0; i < Holds; ++i) {
        std::size_t before = requests.count();
        double start = Now();
        PostMessageA(key, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        double until = start + 5;
        while (requests.count() == before && Now() < until) {
            Sleep(0);
            ModMain::PumpMessages();
        }
        if (requests.count() == before) break;
        latencies.push_back((requests.lastAt() - start - KeyHold::HoldMs / 1000.0) * 1e6);
        Settle(requests);
        PostMessageA(key, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        PumpUntil([&] { return requests.count() > before + 1; }, 5);
        Settle(requests);
    }
    std::vector<double> rawLatencies = RawPostLatencies("/keydown/Up", 1000);

    std::printf("held key down to wire: %zu holds, p50 %.0f us, p99 %.0f us after the %u ms wait (raw POST p50 %.0f "
                "us, p99 %.0f us)\n",
                latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99), KeyHold::HoldMs,
                Percentile(rawLatencies, 0.5), Percentile(rawLatencies, 0.99));
    report.Add("app.held_key_down_to_wire_p50", Percentile(latencies, 0.5), "us", Percentile(rawLatencies, 0.5));
}

// CPU time of this process over 10 s with the remote connected and idle,
// against the same 10 s of waiting with no window.
double IdleCpuPercent(double seconds, bool withRemote)
{
    Player player;
    FrmMain form(BenchSeams(player.Port()));
    if (withRemote && !Connect(form)) return -1;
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

// What the start-up rounds measured of the remote as a returning user
// starts it.
struct StartUpTimes {
    std::vector<double> returning;   // the returning start of each round; -1 where it did not start
    double median = -1;              // their median in ms; -1 when start-up could not be measured
};

// Start-up to a shown window, the median of 30 rounds: the remote as a
// returning user starts it (an address stored) and at its first start
// (none stored, so its load sequence lists the machine's addresses for the
// prefill), against the same-controls program, with the bare window
// beside. Each round starts the four in turn, each round beginning one
// further on, so all see the same machine and each follows each of the
// others equally often. The stored address is put back as it was. Each
// ratio is printed with its spread over resamplings, which shows how much
// of it is the luck of 30 starts, and also taken round by round. The
// figures are named with `suffix`. `eachRound`, when given, runs at the end
// of each round, and the machine settles again after it.
StartUpTimes StartUp(BenchReport& report, const std::string& suffix, const std::function<void()>& eachRound = nullptr)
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

// The time in ms to draw the picture at `percent` into a bitmap a window
// can paint from.
double DrawPictureOnce(int percent)
{
    const double start = Now();
    HBITMAP picture = RemotePicture::DrawBitmap(DisplayScale::DpiOfScale(percent));
    const double ms = (Now() - start) * 1000;
    if (picture) DeleteObject(picture);
    return ms;
}

// The drawings at each scale, one at the end of each round of the start-up,
// against the remote's own start-up at 96 DPI: the median drawing against
// the median start (the figure), and each round's drawing against that
// round's start. The processor's pace here drifts from second to second,
// so drawings spread over the rounds, each beside the starts it is
// compared with, show the share steadier than a burst of drawings would.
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

LRESULT CALLBACK MinimalProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The bare window: one plain window, shown, and a message loop.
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

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--minimal-window") return MinimalWindow();
    if (mode == "--same-controls") return SameControlsWindow();

    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    BenchReport report;
    std::string fragment = argc > 1 ? argv[1] : "";
    if (mode == "--click-to-wire") {
        // A smaller count of clicks (for a trace of one run) leaves the
        // holds out.
        const int clicks = argc > 2 ? std::max(1, std::atoi(argv[2])) : Clicks;
        ClickToWire(report, clicks);
        HttpClickToWire(report, clicks);
        if (clicks >= Clicks) HeldKeyDownToWire(report);
        WSACleanup();
        return 0;
    }
    if (mode == "--start-up") {
        fragment = argc > 3 ? argv[3] : "";
        StartUp(report, argc > 2 ? argv[2] : "");
    } else {
        ClickToWire(report, Clicks);
        HttpClickToWire(report, Clicks);
        HeldKeyDownToWire(report);
        std::map<int, std::vector<double>> draws;
        const StartUpTimes startUp = StartUp(report, "", [&] {
            for (int percent : {200, 300}) draws[percent].push_back(DrawPictureOnce(percent));
        });
        ReportDrawing(report, draws, startUp);
        double idle = IdleCpuPercent(10, true);
        double baseline = IdleCpuPercent(10, false);
        std::printf("CPU while connected and idle for 10 s: %.2f %% (no window: %.2f %%)\n", idle, baseline);
        report.Add("app.idle_cpu_connected", idle, "%", baseline);
    }
    WSACleanup();
    if (!fragment.empty() && !report.Write(fragment)) {
        std::fprintf(stderr, "app_bench: cannot write %s\n", fragment.c_str());
        return 1;
    }
    return 0;
}
