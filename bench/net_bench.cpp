// Socket engine benchmark on 127.0.0.1.
//
// Bulk: 4, 16 and 64 MiB in 64 KiB byte arrays, in both directions through
// a CSocketMaster client whose peer is a plain blocking socket accepted
// from a listener and served by a worker thread:
//   send    - SendData on the engine, the worker reads;
//   receive - the worker writes, the engine takes GetData byte arrays in
//             DataArrival;
//   pair    - two engine objects on the one thread: a client sends with
//             SendData to the object a listening engine object accepted,
//             which takes GetData byte arrays in DataArrival;
//   raw     - the same two kinds of endpoint, both plain blocking sockets.
// Round trip: a 10-byte line sent with SendData, echoed by the worker, taken
// in DataArrival; against a plain blocking send/recv to an echo of the same
// kind. Blocks of both alternate on two standing connections.
//
// Prints a table and writes a JSON fragment (path in argv[1]).
#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "BenchLoopback.h"
#include "BenchReport.h"
#include "net/CSocketMaster.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t ChunkSize = 64 * 1024;
constexpr size_t MiB = 1024 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[i];
}

// Runs the messages waiting, then, unless `done` holds by then, waits up to
// a millisecond for more (or for `wake`, an event another thread sets when
// it has finished). The test comes before the wait, so the end of a run is
// seen as soon as the message that ends it has been handled, as a blocking
// call of the raw runs returns as soon as it can.
bool Pump(const std::function<bool()>& done, HANDLE wake = nullptr)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    if (done()) return true;
    MsgWaitForMultipleObjects(wake != nullptr ? 1 : 0, &wake, FALSE, 1, QS_ALLINPUT);
    return done();
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Pump(done)) {
        if (Clock::now() > deadline) return false;
    }
    return true;
}

class Listener {
public:
    Listener()
    {
        LoopbackListen opened = ListenOnLoopback(5);
        m_s = opened.socket;
        m_port = opened.port;
    }
    ~Listener() { closesocket(m_s); }
    long Port() const { return m_port; }
    SOCKET Accept() const { return accept(m_s, nullptr, nullptr); }

private:
    SOCKET m_s;
    long m_port = 0;
};

SOCKET RawConnect(long port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return s;
}

void ReadAll(SOCKET s, size_t total)
{
    std::vector<char> buf(ChunkSize);
    size_t got = 0;
    while (got < total) {
        int n = recv(s, buf.data(), static_cast<int>(buf.size()), 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
}

void WriteAll(SOCKET s, size_t total)
{
    std::vector<char> chunk(ChunkSize, 'x');
    size_t sent = 0;
    while (sent < total) {
        int n = send(s, chunk.data(), static_cast<int>(std::min(chunk.size(), total - sent)), 0);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

// An engine client connected to `listener`, with the accepted side returned.
SOCKET ConnectEngine(CSocketMaster& sock, const Listener& listener)
{
    sock.Connect(L"127.0.0.1", static_cast<std::int32_t>(listener.Port()));
    SOCKET accepted = listener.Accept();
    if (!PumpUntil([&] { return sock.State() == sckConnected; }, 10000)) {
        std::fprintf(stderr, "connect did not complete (state %ld)\n", sock.State());
        std::exit(1);
    }
    return accepted;
}

// ---- bulk ------------------------------------------------------------------

double RawBulk(size_t total)
{
    Listener listener;
    SOCKET client = RawConnect(listener.Port());
    SOCKET server = listener.Accept();
    auto start = Clock::now();
    std::thread reader([&] { ReadAll(server, total); });
    WriteAll(client, total);
    reader.join();
    double s = Seconds(Clock::now() - start);
    closesocket(client);
    closesocket(server);
    return total / double(MiB) / s;
}

double EngineSend(size_t total)
{
    Listener listener;
    CSocketMaster sock;
    SOCKET server = ConnectEngine(sock, listener);
    std::atomic<bool> done{false};
    ByteArray chunk(ChunkSize, 0x5A);

    // Keeps about 1 MiB queued ahead of what the system has taken.
    size_t queued = 0, taken = 0;
    sock.Events.SendProgress = [&](long sent, long) { taken += static_cast<size_t>(sent); };

    HANDLE finished = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto start = Clock::now();
    std::thread reader([&] {
        ReadAll(server, total);
        done = true;
        SetEvent(finished);
    });
    for (;;) {
        while (queued < total && queued - taken < MiB) {
            sock.SendData(chunk);
            queued += ChunkSize;
        }
        if (Pump([&] { return done.load(); }, finished)) break;
    }
    reader.join();
    CloseHandle(finished);
    double s = Seconds(Clock::now() - start);
    closesocket(server);
    return total / double(MiB) / s;
}

double EngineReceive(size_t total)
{
    Listener listener;
    CSocketMaster sock;
    SOCKET server = ConnectEngine(sock, listener);
    size_t received = 0;
    sock.Events.DataArrival = [&](long) {
        Variant data;
        sock.GetData(data, static_cast<std::int32_t>(KindByteArray));
        if (auto bytes = data.Get<ByteArray>()) received += bytes->size();
    };
    auto start = Clock::now();
    std::thread writer([&] { WriteAll(server, total); });
    PumpUntil([&] { return received >= total; });
    double s = Seconds(Clock::now() - start);
    writer.join();
    closesocket(server);
    return total / double(MiB) / s;
}

// Client and server are both engine objects, the server taken over inside
// the listener's ConnectionRequest; everything runs on this thread.
double EnginePair(size_t total)
{
    CSocketMaster listener, server, client;
    listener.Bind(static_cast<std::int32_t>(0), L"127.0.0.1");
    listener.Listen();
    listener.Events.ConnectionRequest = [&](long requestID) { server.Accept(requestID); };
    client.Bind_Connect(L"127.0.0.1", L"127.0.0.1", static_cast<std::int32_t>(listener.LocalPort()));
    if (!PumpUntil([&] { return server.State() == sckConnected && client.State() == sckConnected; }, 10000)) {
        std::fprintf(stderr, "pair did not connect (states %ld, %ld)\n", client.State(), server.State());
        std::exit(1);
    }
    size_t received = 0;
    server.Events.DataArrival = [&](long) {
        Variant data;
        server.GetData(data, static_cast<std::int32_t>(KindByteArray));
        if (auto bytes = data.Get<ByteArray>()) received += bytes->size();
    };
    ByteArray chunk(ChunkSize, 0x5A);
    size_t queued = 0, taken = 0;
    client.Events.SendProgress = [&](long sent, long) { taken += static_cast<size_t>(sent); };

    auto start = Clock::now();
    for (;;) {
        while (queued < total && queued - taken < MiB) {
            client.SendData(chunk);
            queued += ChunkSize;
        }
        if (Pump([&] { return received >= total; })) break;
    }
    return total / double(MiB) / Seconds(Clock::now() - start);
}

// ---- round trip ------------------------------------------------------------

const std::string Line = "press up\r\n";
constexpr int Blocks = 10;          // raw and engine blocks alternate, so both
constexpr int TripsPerBlock = 200;  // see the same load on a shared machine
constexpr int Warmup = 50;

// Echoes everything it reads until the connection ends.
void Echo(SOCKET s)
{
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    char buf[256];
    for (;;) {
        int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        send(s, buf, n, 0);
    }
}

class RawTrips {
public:
    RawTrips() : m_client(RawConnect(m_listener.Port())), m_server(m_listener.Accept()), m_echo(Echo, m_server) {}
    ~RawTrips()
    {
        closesocket(m_client);
        m_echo.join();
        closesocket(m_server);
    }
    double Trip()
    {
        char buf[16];
        auto t0 = Clock::now();
        send(m_client, Line.data(), static_cast<int>(Line.size()), 0);
        int got = 0;
        while (got < static_cast<int>(Line.size())) {
            int n = recv(m_client, buf + got, static_cast<int>(Line.size()) - got, 0);
            if (n <= 0) break;
            got += n;
        }
        return Seconds(Clock::now() - t0) * 1e6;
    }

private:
    Listener m_listener;
    SOCKET m_client;
    SOCKET m_server;
    std::thread m_echo;
};

class EngineTrips {
public:
    EngineTrips() : m_server(ConnectEngine(m_sock, m_listener)), m_echo(Echo, m_server)
    {
        m_sock.Events.DataArrival = [this](long) {
            Variant data;
            m_sock.GetData(data, static_cast<std::int32_t>(KindText));
            m_received += data.ToText().size();
        };
    }
    ~EngineTrips()
    {
        m_sock.CloseSck();
        m_echo.join();
        closesocket(m_server);
    }
    double Trip()
    {
        size_t want = m_received + Line.size();
        auto t0 = Clock::now();
        m_sock.SendData(m_line);
        MSG msg;
        while (m_received < want) {
            if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        return Seconds(Clock::now() - t0) * 1e6;
    }

private:
    Listener m_listener;
    CSocketMaster m_sock;
    SOCKET m_server;
    std::thread m_echo;
    size_t m_received = 0;
    std::wstring m_line{Line.begin(), Line.end()};
};

}  // namespace

int main(int argc, char** argv)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    BenchReport report;

    std::printf("%-28s %12s %12s %8s\n", "figure", "engine", "raw", "ratio");
    // The median of several rounds, the kinds interleaved within each round:
    // the machine is shared, and single rounds swing widely.
    for (size_t mib : {4, 16, 64}) {
        size_t total = mib * MiB;
        int rounds = mib == 4 ? 9 : mib == 16 ? 5 : 3;
        std::vector<double> raws, sends, recvs, pairs;
        for (int round = 0; round < rounds; ++round) {
            raws.push_back(RawBulk(total));
            sends.push_back(EngineSend(total));
            recvs.push_back(EngineReceive(total));
            pairs.push_back(EnginePair(total));
        }
        double raw = Percentile(raws, 0.5), send = Percentile(sends, 0.5), recv = Percentile(recvs, 0.5);
        double pair = Percentile(pairs, 0.5);
        std::string size = std::to_string(mib) + "MiB";
        std::printf("%-28s %9.1f MiB/s %6.1f MiB/s %7.2f\n", ("bulk send " + size).c_str(), send, raw, send / raw);
        std::printf("%-28s %9.1f MiB/s %6.1f MiB/s %7.2f\n", ("bulk receive " + size).c_str(), recv, raw, recv / raw);
        report.Add("net.bulk_send_" + size, send, "MiB/s", raw);
        report.Add("net.bulk_receive_" + size, recv, "MiB/s", raw);
        std::printf("%-28s %9.1f MiB/s %6.1f MiB/s %7.2f\n", ("bulk pair " + size).c_str(), pair, raw, pair / raw);
        report.Add("net.bulk_pair_" + size, pair, "MiB/s", raw);
    }

    std::vector<double> raw, engine;
    {
        RawTrips rawTrips;
        EngineTrips engineTrips;
        for (int i = 0; i < Warmup; ++i) {
            rawTrips.Trip();
            engineTrips.Trip();
        }
        for (int block = 0; block < Blocks; ++block) {
            for (int i = 0; i < TripsPerBlock; ++i) raw.push_back(rawTrips.Trip());
            for (int i = 0; i < TripsPerBlock; ++i) engine.push_back(engineTrips.Trip());
        }
    }
    struct {
        const char* name;
        double p;
    } percentiles[] = {{"p50", 0.50}, {"p99", 0.99}};
    for (const auto& pc : percentiles) {
        double e = Percentile(engine, pc.p), r = Percentile(raw, pc.p);
        std::string name = std::string("line round trip ") + pc.name;
        std::printf("%-28s %12.1f us %9.1f us %7.2f\n", name.c_str(), e, r, e / r);
        report.Add(std::string("net.line_round_trip_") + pc.name, e, "us", r);
    }

    WSACleanup();
    if (argc > 1 && !report.Write(argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
