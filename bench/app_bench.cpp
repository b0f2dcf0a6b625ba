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
// 127.0.0.1. The start-up and drawing figures are measured by
// AppStartUp.cpp; this file holds the clicks, the idle CPU and main().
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
#include <string>
#include <thread>
#include <vector>

#include "AppStartUp.h"
#include "BenchClock.h"
#include "BenchLoopback.h"
#include "BenchPump.h"
#include "BenchReport.h"
#include "BenchStatistics.h"
#include "app/FrmMain.h"
#include "app/KeyHold.h"
#include "app/ModMain.h"

namespace {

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

// One kind of press and the peer that should see what it sends. Each
// press is waited for until the peer has had one more arrival, at most 5 s;
// meanwhile the window's messages run, unless `runMessages` is false (a raw
// send, in which no window takes part). `after`, when given, runs once the
// arrival is noted, before the next press.
struct Presses {
    std::function<void()> press;
    Arrivals peer;
    bool runMessages = true;
    std::function<void()> after = nullptr;
    std::vector<double> latencies{};   // microseconds from each press until the peer had it
};

// The click loop of every benchmark here: `count` rounds, each pressing
// every one of `kinds` in turn (so that they all see the same machine
// load) and noting how long each took to arrive. Ends at the first press
// that never arrived.
void MeasurePresses(int count, std::initializer_list<Presses*> kinds)
{
    for (int i = 0; i < count; ++i) {
        for (Presses* p : kinds) {
            std::size_t before = p->peer.count();
            double start = Now();
            p->press();
            double until = start + 5;
            while (p->peer.count() == before && Now() < until) {
                Sleep(0);
                if (p->runMessages) ModMain::PumpMessages();
            }
            if (p->peer.count() == before) return;
            p->latencies.push_back((p->peer.lastAt() - start) * 1e6);
            if (p->after) p->after();
        }
    }
}

// Clicks posted on `key`, whose handler sends while the messages run; each
// peer settles before the next click.
Presses ClicksOn(HWND key, const Arrivals& peer)
{
    return {[key] {
                PostClick(key);
                ModMain::PumpMessages();
            },
            peer, true, [peer] { Settle(peer); }};
}

// `bytes` written straight to a connected loopback socket `count` times,
// each arrival (and its answer, for a peer that answers) waited for before
// the next: the microseconds from each send until the peer has them.
std::vector<double> RawLatencies(std::uint16_t port, const Arrivals& peer, const std::string& bytes, int count)
{
    SOCKET raw = ConnectToLoopback(port);
    if (raw == INVALID_SOCKET) return {};
    char answer[256];
    Presses sends{[&] { send(raw, bytes.data(), static_cast<int>(bytes.size()), 0); }, peer, false, [&] {
                      if (peer.answered) recv(raw, answer, sizeof answer, 0);
                  }};
    MeasurePresses(count, {&sends});
    closesocket(raw);
    return sends.latencies;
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
    Presses remoteClicks = ClicksOn(key, remote.Arrived());
    Presses windowClicks = ClicksOn(minimal.Key(), windowPeer.Arrived());
    MeasurePresses(clicks, {&remoteClicks, &windowClicks});
    const std::vector<double>& latencies = remoteClicks.latencies;
    const std::vector<double>& windowLatencies = windowClicks.latencies;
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
    Presses holds{[key] { PostMessageA(key, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2)); }, requests, true, [&] {
                      Settle(requests);
                      std::size_t held = requests.count();
                      PostMessageA(key, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
                      PumpUntil([&] { return requests.count() > held; }, 5);
                      Settle(requests);
                  }};
    MeasurePresses(Holds, {&holds});
    // The hold's wait is the remote's on purpose: only the time beyond it counts.
    std::vector<double> latencies = holds.latencies;
    for (double& us : latencies) us -= KeyHold::HoldMs * 1000.0;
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
