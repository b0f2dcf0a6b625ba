// Socket engine at scale, on 127.0.0.1.
//
// Echo: one listening engine object; N plain clients connected at once
// (N = 10, 1,000, 5,000, or as many as the system allows); each accepted
// connection is an engine object that echoes what arrives. A worker thread
// sends a 10-byte line on ten clients at a time, spread over all N, and
// reads the ten echoes back. Per echo at each N: the time the server spends
// handling its notifications (net.scale_echo_N, against N = 10) and the
// time the clients see (net.scale_echo_wall_N). A plain window-message
// server without the engine runs the same rounds beside it, for what the
// system itself adds as N grows.
//
// Churn: 5,000 connections in a row, each connected, accepted by an engine
// object, closed by the client and released by the server; the mean time
// per connection against the first 100. The process's handle count and
// private bytes before and after the churn must agree within a small
// constant, or the program ends with exit code 1.
//
// Prints a table and writes a JSON fragment (path in argv[1]).
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchPump.h"
#include "BenchReport.h"
#include "BenchStatistics.h"
#include "app/ModMain.h"
#include "net/CSocketMaster.h"

namespace {

using Clock = std::chrono::steady_clock;

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

SOCKET RawConnect(long port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// A listening engine object whose accepted connections are engine objects
// that echo what they receive. A connection closed by its client is closed
// and released on the next Collect, outside the object's own event.
class EchoServer {
public:
    EchoServer()
    {
        m_listener.Bind(static_cast<std::int32_t>(0), L"127.0.0.1");
        m_listener.Listen();
        m_listener.Events.ConnectionRequest = [this](long requestID) { Take(requestID); };
    }
    long Port() const { return m_listener.LocalPort(); }
    size_t Accepted() const { return m_accepted; }
    size_t Closed() const { return m_closed; }
    size_t Live() const { return m_connections.size(); }

    void Collect()
    {
        if (m_retired.empty()) return;
        for (CSocketMaster* s : m_retired) {
            auto it = std::find_if(m_connections.begin(), m_connections.end(),
                                   [s](const std::unique_ptr<CSocketMaster>& c) { return c.get() == s; });
            if (it == m_connections.end()) continue;
            // Order does not matter here: the last one takes the place.
            std::swap(*it, m_connections.back());
            m_connections.pop_back();
        }
        m_retired.clear();
    }
    void CloseAll()
    {
        for (auto& c : m_connections) c->CloseSck();
        m_connections.clear();
    }

private:
    void Take(long requestID)
    {
        auto connection = std::make_unique<CSocketMaster>();
        CSocketMaster* s = connection.get();
        s->Events.DataArrival = [s](long) {
            Variant data;
            s->GetData(data, static_cast<std::int32_t>(KindByteArray));
            s->SendData(data);
        };
        s->Events.CloseSck = [this, s] {
            s->CloseSck();
            m_retired.push_back(s);
            ++m_closed;
        };
        s->Accept(requestID);
        m_connections.push_back(std::move(connection));
        ++m_accepted;
    }

    CSocketMaster m_listener;
    std::vector<std::unique_ptr<CSocketMaster>> m_connections;
    std::vector<CSocketMaster*> m_retired;
    size_t m_accepted = 0;
    size_t m_closed = 0;
};

// ---- echo at N -------------------------------------------------------------

constexpr int Batch = 10;
constexpr char Line[] = "press up\r\n";   // 10 bytes
constexpr int LineSize = sizeof Line - 1;

bool ReadLine(SOCKET s)
{
    char buf[LineSize];
    int got = 0;
    while (got < LineSize) {
        int n = recv(s, buf + got, LineSize - got, 0);
        if (n <= 0) return false;
        got += n;
    }
    return true;
}

struct EchoFigures {
    double wall = -1;       // microseconds per echo as the clients see it
    double handling = -1;   // microseconds per echo spent handling notifications
};

// `echoes` echoes, ten clients at a time spread over all of them. The
// handling figure is the time this thread spends dispatching the server's
// notifications (message `notification`), per echo: the server's own cost,
// without the waits for a core that a shared machine adds to the wall time.
EchoFigures EchoRound(const std::vector<SOCKET>& clients, int echoes, UINT notification)
{
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    double wall = 0;
    DWORD mainThread = GetCurrentThreadId();
    std::thread worker([&] {
        size_t n = clients.size();
        // A stride coprime with n walks every client before any repeats.
        size_t stride = n > 7 && n % 7 != 0 ? 7 : 1;
        size_t at = 0;
        auto start = Clock::now();
        for (int e = 0; e < echoes && !failed; e += Batch) {
            SOCKET batch[Batch];
            int k = static_cast<int>(std::min<size_t>(Batch, n));
            for (int i = 0; i < k; ++i) {
                batch[i] = clients[at];
                at = (at + stride) % n;
                if (send(batch[i], Line, LineSize, 0) != LineSize) failed = true;
            }
            for (int i = 0; i < k; ++i)
                if (!ReadLine(batch[i])) failed = true;
        }
        wall = Micros(Clock::now() - start) / echoes;
        done = true;
        PostThreadMessageA(mainThread, WM_NULL, 0, 0);
    });
    Clock::duration handling{};
    MSG msg;
    while (!done && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        auto t0 = Clock::now();
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        if (msg.message == notification) handling += Clock::now() - t0;
    }
    worker.join();
    if (failed) return {};
    return {wall, Micros(handling) / echoes};
}

// ---- handles and private bytes ---------------------------------------------

long HandleCount()
{
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return static_cast<long>(count);
    // Wine answers 0 above: count the handle values that are open instead.
    long open = 0;
    for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++open;
    }
    return open;
}

long long PrivateBytes()
{
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters) &&
        counters.PrivateUsage != 0)
        return static_cast<long long>(counters.PrivateUsage);
    // Wine reads 0 above: add up the committed private regions.
    long long total = 0;
    MEMORY_BASIC_INFORMATION info;
    const char* at = nullptr;
    while (VirtualQuery(at, &info, sizeof info) == sizeof info) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += static_cast<long long>(info.RegionSize);
        const char* next = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return total;
}

// The same echo served without the engine: a plain window whose procedure
// accepts, reads and writes the sockets of its notifications directly. It
// shows how much of any growth with N is the system's own.
class RawEchoServer {
public:
    static constexpr UINT Notification = WM_USER + 1;
    RawEchoServer()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TavelinScaleRawEcho";
        RegisterClassA(&wc);
        m_window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listener, 5);
        int len = sizeof a;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        WSAAsyncSelect(m_listener, m_window, Notification, FD_ACCEPT | FD_READ | FD_CLOSE);
    }
    ~RawEchoServer()
    {
        closesocket(m_listener);
        DestroyWindow(m_window);
    }
    long Port() const { return m_port; }
    size_t Accepted() const { return m_accepted; }
    size_t Closed() const { return m_closed; }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<RawEchoServer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (msg != Notification || self == nullptr) return DefWindowProcA(hwnd, msg, wParam, lParam);
        SOCKET s = static_cast<SOCKET>(wParam);
        switch (WSAGETSELECTEVENT(lParam)) {
        case FD_ACCEPT:
            if (accept(s, nullptr, nullptr) != INVALID_SOCKET) ++self->m_accepted;
            break;
        case FD_READ: {
            char buf[256];
            int n = recv(s, buf, sizeof buf, 0);
            if (n > 0) send(s, buf, n, 0);
            break;
        }
        case FD_CLOSE:
            closesocket(s);
            ++self->m_closed;
            break;
        }
        return 0;
    }

    HWND m_window = nullptr;
    SOCKET m_listener = INVALID_SOCKET;
    long m_port = 0;
    size_t m_accepted = 0;
    size_t m_closed = 0;
};

// Connects clients to `server` until there are n of them; false when the
// system would not allow more.
template <typename Server>
bool Grow(Server& server, std::vector<SOCKET>& clients, size_t n)
{
    while (clients.size() < n) {
        // Four at a time: the listener's backlog is 5.
        size_t group = std::min<size_t>(4, n - clients.size());
        bool refused = false;
        for (size_t i = 0; i < group; ++i) {
            SOCKET s = RawConnect(server.Port());
            if (s == INVALID_SOCKET) {
                refused = true;
                break;
            }
            clients.push_back(s);
        }
        if (!PumpUntil([&] { return server.Accepted() >= clients.size(); }, 10)) {
            for (size_t i = server.Accepted(); i < clients.size(); ++i) closesocket(clients[i]);
            clients.resize(std::min(clients.size(), server.Accepted()));
            return false;
        }
        if (refused) return false;
    }
    return true;
}

template <typename Server>
void CloseClients(Server& server, std::vector<SOCKET>& clients)
{
    for (SOCKET s : clients) closesocket(s);
    clients.clear();
    PumpUntil([&] { return server.Closed() == server.Accepted(); }, 20);
}

}  // namespace

int main(int argc, char** argv)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    BenchReport report;
    int status = 0;

    // ---- echo at N ----
    // The engine's server and a plain one each hold their N connections at
    // once; their rounds alternate, so both see the same machine load. The
    // engine's side is connected first: where the system runs out of
    // sockets, the plain side is the one cut short.
    const size_t wanted[] = {10, 1000, 5000};
    constexpr int Echoes = 600;
    constexpr int Rounds = 3;
    struct Row {
        size_t n, rawN;
        EchoFigures engine, raw;
    };
    std::vector<Row> rows;
    {
        EchoServer server;
        RawEchoServer rawServer;
        std::vector<SOCKET> clients, rawClients;
        for (size_t n : wanted) {
            auto connectStart = Clock::now();
            bool limited = !Grow(server, clients, n);
            if (!Grow(rawServer, rawClients, n)) {
                // Room for the threads and files the rest of the run needs.
                size_t keep = rawClients.size() > 300 ? rawClients.size() - 300 : 0;
                for (size_t i = keep; i < rawClients.size(); ++i) closesocket(rawClients[i]);
                rawClients.resize(keep);
            }
            double connectMs = Micros(Clock::now() - connectStart) / 1000;
            if (clients.empty() || rawClients.empty()) break;
            std::printf("scale: %zu engine + %zu plain clients connected in %.0f ms%s\n", clients.size(),
                        rawClients.size(), connectMs,
                        clients.size() < n || rawClients.size() < n ? " (the system allowed no more)" : "");
            EchoRound(clients, Echoes / 10, modSocketMaster::SocketMessage);   // warm-up
            EchoRound(rawClients, Echoes / 10, RawEchoServer::Notification);
            std::vector<double> wall, handling, rawWall, rawHandling;
            for (int r = 0; r < Rounds; ++r) {
                EchoFigures e = EchoRound(clients, Echoes, modSocketMaster::SocketMessage);
                EchoFigures p = EchoRound(rawClients, Echoes, RawEchoServer::Notification);
                wall.push_back(e.wall);
                handling.push_back(e.handling);
                rawWall.push_back(p.wall);
                rawHandling.push_back(p.handling);
            }
            rows.push_back({clients.size(), rawClients.size(), {Median(wall), Median(handling)},
                            {Median(rawWall), Median(rawHandling)}});
            if (limited) break;
        }
        CloseClients(server, clients);
        CloseClients(rawServer, rawClients);
        server.Collect();
        server.CloseAll();
    }

    std::printf("\nper echo, median of %d rounds of %d; handling = time in the server's notifications\n", Rounds,
                Echoes);
    std::printf("%-22s %14s %14s %7s %16s %16s\n", "N (engine/plain)", "engine handl.", "engine wall", "ratio",
                "plain handl.", "plain wall");
    bool measured = !rows.empty() && rows[0].engine.handling > 0;
    for (const Row& row : rows) {
        std::string n = std::to_string(row.n) + "/" + std::to_string(row.rawN);
        std::printf("%-22s %11.1f us %11.1f us %7.2f %13.1f us %13.1f us\n", n.c_str(), row.engine.handling,
                    row.engine.wall, measured ? row.engine.handling / rows[0].engine.handling : 0.0,
                    row.raw.handling, row.raw.wall);
    }
    if (!measured) {
        std::fprintf(stderr, "scale: the echo could not be measured\n");
        status = 1;
    } else {
        // Named by the N asked for; the table says what was reached.
        for (size_t i = 1; i < rows.size(); ++i) {
            std::string suffix = std::to_string(wanted[i]);
            report.Add("net.scale_echo_" + suffix, rows[i].engine.handling, "us", rows[0].engine.handling);
            report.Add("net.scale_echo_wall_" + suffix, rows[i].engine.wall, "us", rows[0].engine.wall);
        }
    }
    std::printf("\n");

    // ---- churn ----
    constexpr int Churn = 5000, First = 100;
    {
        EchoServer server;
        // One connection first, so that what the first use of every path
        // allocates once is in the starting figures.
        auto one = [&] {
            size_t accepted = server.Accepted(), closed = server.Closed();
            SOCKET s = RawConnect(server.Port());
            if (s == INVALID_SOCKET) return false;
            bool ok = PumpUntil([&] { return server.Accepted() > accepted; }, 10);
            closesocket(s);
            ok = ok && PumpUntil([&] { return server.Closed() > closed; }, 10);
            server.Collect();
            return ok;
        };
        for (int i = 0; i < 20; ++i) one();
        long handlesBefore = HandleCount();
        long long bytesBefore = PrivateBytes();

        std::vector<double> times;
        bool ok = true;
        for (int i = 0; i < Churn && ok; ++i) {
            auto t0 = Clock::now();
            ok = one();
            times.push_back(Micros(Clock::now() - t0));
        }
        ModMain::PumpMessages();
        long handlesAfter = HandleCount();
        long long bytesAfter = PrivateBytes();
        if (!ok) {
            std::fprintf(stderr, "scale: churn stopped after %zu connections\n", times.size());
            status = 1;
        } else {
            double first = 0, all = 0, last = 0;
            for (int i = 0; i < Churn; ++i) {
                all += times[i];
                if (i < First) first += times[i];
                if (i >= Churn - First) last += times[i];
            }
            first /= First;
            all /= Churn;
            last /= First;
            std::printf("%-28s %9.1f us %9.1f us %7.2f   (last 100: %.1f us)\n", "churn per connection 5000", all,
                        first, all / first, last);
            report.Add("net.scale_churn_5000", all, "us", first);
        }
        // A few handles and some heap may come and go with the system's own
        // bookkeeping; a leak per connection would show thousands.
        constexpr long HandleSlack = 16;
        constexpr long long ByteSlack = 1024 * 1024;
        bool handlesBack = handlesAfter - handlesBefore <= HandleSlack;
        bool bytesBack = bytesAfter - bytesBefore <= ByteSlack;
        std::printf("handles before/after churn: %ld / %ld (%+ld, limit +%ld) %s\n", handlesBefore, handlesAfter,
                    handlesAfter - handlesBefore, HandleSlack, handlesBack ? "ok" : "FAILED");
        std::printf("private bytes before/after churn: %lld / %lld (%+lld, limit +%lld) %s\n", bytesBefore,
                    bytesAfter, bytesAfter - bytesBefore, ByteSlack, bytesBack ? "ok" : "FAILED");
        report.Add("net.scale_churn_handles_after", static_cast<double>(handlesAfter), "handles",
                   static_cast<double>(handlesBefore));
        report.Add("net.scale_churn_private_after", static_cast<double>(bytesAfter) / 1024, "KiB",
                   static_cast<double>(bytesBefore) / 1024);
        if (!handlesBack || !bytesBack) status = 1;
        server.CloseAll();
    }

    WSACleanup();
    if (argc > 1 && !report.Write(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return status;
}
