// The simulated player's loop: one thread, non-blocking sockets and select.
// Each line connection gets the greeting, then (if asked) chatter or a
// flood, and every line it sends is reported as "received: <line>". Each
// HTTP request is reported as "received: <method> <target>" and answered;
// each discovery search that asks for players is answered to its sender.
// This file binds the ports, accepts, reads and writes; what each kind of
// traffic means is in the files named in PlayerCore.h.
#include "PlayerCore.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "PlayerConnection.h"

namespace {

// The time between two rounds of chatter; when chatter is on, it also limits how long select
// waits.
constexpr auto ChattyInterval = std::chrono::milliseconds(10);
// How often the loop wakes with nothing to do, to notice Stop().
constexpr auto IdleWake = std::chrono::milliseconds(50);

}  // namespace

using PlayerSockets::AddressText;
using PlayerSockets::SetNonBlocking;
using PlayerSockets::SocketAddressOf;

Player::Player(PlayerOptions options, Report report)
    : m_options(std::move(options)), m_report(std::move(report)), screensaver(m_options.screensaver)
{
    // An empty serial or MAC is filled in from the address by DefaultSerial and DefaultMac.
    if (m_options.serial.empty()) m_options.serial = DefaultSerial(m_options.address);
    if (m_options.mac.empty()) m_options.mac = DefaultMac(m_options.address);
    // With deep sleep the player starts asleep, so its TCP ports take connections and end them
    // unanswered from the start.
    if (m_options.deepSleep) m_power = Power::Asleep;
}

// Port 0 lets the system pick a port; getsockname then reads the real port into `bound`.
bool Player::ListenOn(UniqueSocket& listener, unsigned short port, unsigned short& bound, std::string& error)
{
    std::string where = m_options.address + ":" + std::to_string(port);
    listener.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!listener) {
        error = "cannot create a socket (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    // Keeps another program from binding the same port over ours.
    BOOL exclusive = TRUE;
    setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);

    // This dereferences the parsed address unchecked, which relies on Listen having rejected an
    // unparsable address first.
    sockaddr_in a = SocketAddressOf(*ParseDottedAddress(m_options.address), port);
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        int err = WSAGetLastError();
        error = "cannot listen on " + where + " (error " + std::to_string(err) + ")";
        if (err == WSAEADDRINUSE) error += ": the port is in use";
        return false;
    }
    // A non-blocking listener lets Accept return with would-block when the peer has left between
    // select and accept.
    if (listen(listener.get(), SOMAXCONN) != 0 || !SetNonBlocking(listener.get())) {
        error = "cannot listen on " + where + " (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    int len = sizeof a;
    if (getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = "cannot read the bound port (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    bound = ntohs(a.sin_port);
    return true;
}

bool Player::OpenResponder(std::string& error)
{
    // The discovery port is dereferenced here, so this must be called only when the options hold
    // one, as Listen checks.
    if (!OpenUdp(m_responder, *m_options.discoveryPort, m_discoveryPort, "answer discovery", error)) return false;
    in_addr own{};
    inet_pton(AF_INET, m_options.address.c_str(), &own);
    // Only for an address outside 127.x.x.x is the group joined; on loopback the responder hears
    // only datagrams sent to its own port.
    if (own.S_un.S_un_b.s_b1 != 127) {
        // On a network a player hears searches sent to the players' group,
        // on the adapter of its address.
        ip_mreq group{};
        inet_pton(AF_INET, PlayerGroupAddress, &group.imr_multiaddr);
        group.imr_interface = own;
        if (setsockopt(m_responder.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&group),
                       sizeof group) != 0) {
            error = "cannot join the players' group on " + m_options.address + " (error " +
                    std::to_string(WSAGetLastError()) + ")";
            return false;
        }
    }
    return true;
}

bool Player::OpenUdp(UniqueSocket& udp, unsigned short port, unsigned short& bound, const char* what,
                     std::string& error)
{
    std::string where = m_options.address + ":" + std::to_string(port) + " (UDP)";
    udp.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!udp) {
        error = "cannot create a socket (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    BOOL exclusive = TRUE;
    setsockopt(udp.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    sockaddr_in a = SocketAddressOf(*ParseDottedAddress(m_options.address), port);
    int len = sizeof a;
    // Bind, the non-blocking switch and getsockname share one error message, built from the error
    // code of the call that failed.
    if (bind(udp.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || !SetNonBlocking(udp.get()) ||
        getsockname(udp.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        int err = WSAGetLastError();
        error = std::string("cannot ") + what + " on " + where + " (error " + std::to_string(err) + ")";
        if (err == WSAEADDRINUSE) error += ": the port is in use";
        return false;
    }
    bound = ntohs(a.sin_port);
    return true;
}

bool Player::Listen(std::string& error)
{
    auto address = ParseDottedAddress(m_options.address);
    if (!address) {
        error = "the address " + m_options.address + " is no IPv4 address";
        return false;
    }
    // The first octet decides loopback; any other address must belong to a test network this
    // machine hosts.
    if ((*address)[0] != 127 && !InsideTestNetwork(m_options.address)) {
        error = "the address " + m_options.address + " is not a loopback address, and this machine is no host "
                "of a test network holding it (tools/netlab makes one)";
        return false;
    }
    // With httpOnly the line listener stays empty, and Run checks for that before using it.
    if (!m_options.httpOnly && !ListenOn(m_listener, m_options.port, m_port, error)) return false;
    if (!ListenOn(m_httpListener, m_options.httpPort, m_httpPort, error)) return false;
    if (m_options.discoveryPort && !OpenResponder(error)) return false;
    if (m_options.wakePort && !OpenUdp(m_wake, *m_options.wakePort, m_wakePort, "take wake packets", error))
        return false;
    return true;
}

int Player::Run()
{
    using Clock = std::chrono::steady_clock;
    std::vector<Connection> connections;
    // The first round of chatter comes one interval after Run starts.
    m_nextChatty = Clock::now() + ChattyInterval;

    // Stop() sets this flag from any thread. It is checked once per round, so the loop ends within
    // about one IdleWake plus the work of that round.
    while (!m_stop) {
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        // Windows' fd_set holds FD_SETSIZE sockets; past that, new
        // connections wait in the backlog until one closes.
        if (connections.size() < FD_SETSIZE - 3) {
            if (m_listener) FD_SET(m_listener.get(), &readable);
            FD_SET(m_httpListener.get(), &readable);
        }
        if (m_responder) FD_SET(m_responder.get(), &readable);
        if (m_wake) FD_SET(m_wake.get(), &readable);
        for (const auto& c : connections) {
            // A remote that sends requests without reading the answers is
            // not read either until they have gone out.
            if (c.out.size() - c.outPos < MaxQueued) FD_SET(c.socket.get(), &readable);
            // The socket is added to `writable` only when something is waiting to be sent;
            // otherwise select would report it writable at once on every round.
            if (c.HasOutput()) FD_SET(c.socket.get(), &writable);
        }

        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(IdleWake);
        if (m_options.chatty) {
            auto untilChatty = std::chrono::duration_cast<std::chrono::microseconds>(
                m_nextChatty - Clock::now());
            // When chatter is due in 3 ms, the wait is 3000 µs; when it is overdue, the clamp
            // makes the wait 0, and select then only polls.
            wait = std::clamp(untilChatty, std::chrono::microseconds(0), wait);
        }
        // The wait is split into seconds and microseconds: 50 ms gives {0, 50000}.
        timeval tv{static_cast<long>(wait.count() / 1000000),
                   static_cast<long>(wait.count() % 1000000)};
        // Winsock ignores the first argument of select.
        if (select(0, &readable, &writable, nullptr, &tv) == SOCKET_ERROR) {
            m_report("select failed (error " + std::to_string(WSAGetLastError()) + ")");
            return 1;
        }

        // Asleep, the ports take connections (the system does) and end
        // them unanswered.
        bool asleep = m_power == Power::Asleep;
        if (m_listener && FD_ISSET(m_listener.get(), &readable)) {
            if (asleep) RefuseAsleep(m_listener.get());
            else Accept(m_listener.get(), false, connections);
        }
        if (FD_ISSET(m_httpListener.get(), &readable)) {
            if (asleep) RefuseAsleep(m_httpListener.get());
            else Accept(m_httpListener.get(), true, connections);
        }
        // Each readiness handles one datagram; any others wait for the next rounds.
        if (m_responder && FD_ISSET(m_responder.get(), &readable)) AnswerSearch();
        if (m_wake && FD_ISSET(m_wake.get(), &readable)) ReceiveWake();

        // The loop uses an index because erasing shifts the later connections down; `i` advances
        // only past a connection that stays open.
        for (std::size_t i = 0; i < connections.size();) {
            Connection& c = connections[i];
            bool open = true;
            if (FD_ISSET(c.socket.get(), &readable)) open = Receive(c);
            // A connection that Receive has closed is not written to.
            if (open && FD_ISSET(c.socket.get(), &writable)) open = Send(c);
            if (open) {
                ++i;
                continue;
            }
            // A partial line left at close is reported, so no received byte goes unreported.
            if (!c.lines.Pending().empty())
                m_report("received without line end: " + EscapeForLog(c.lines.Pending()));
            m_report("connection " + std::to_string(c.id) + " closed");
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            m_firstClosed = true;
        }
        // With `once`, the loop ends after the round in which a connection closed, and the other
        // connections go with the vector.
        if (m_options.once && m_firstClosed) break;
        // Sleep comes after this round's connections have been read and written.
        if (m_sleepPending) FallAsleep(connections);

        if (m_options.chatty && Clock::now() >= m_nextChatty) {
            AddChattyLines(connections);
            // The next round is timed from now, so a slow round delays the chatter instead of
            // bunching it up.
            m_nextChatty = Clock::now() + ChattyInterval;
        }
    }
    return 0;
}

void Player::Accept(SOCKET listener, bool http, std::vector<Connection>& connections)
{
    sockaddr_in from{};
    int len = sizeof from;
    UniqueSocket s(accept(listener, reinterpret_cast<sockaddr*>(&from), &len));
    if (!s) {
        int err = WSAGetLastError();
        // The peer may have given up between select and accept.
        if (err != WSAEWOULDBLOCK && err != WSAECONNRESET)
            m_report("accept failed (error " + std::to_string(err) + ")");
        return;
    }
    if (!SetNonBlocking(s.get())) {
        m_report("cannot make a connection non-blocking (error " +
                 std::to_string(WSAGetLastError()) + ")");
        return;
    }
    Connection c;
    c.socket = std::move(s);
    // Ids start at 1 and only grow, so a closed connection's id is never reused.
    c.id = m_nextId++;
    c.http = http;
    // A line connection starts with the greeting queued and the whole flood budget; an HTTP
    // connection starts with nothing to send.
    if (!http) {
        c.out = Greeting(m_options.name);
        c.floodLeft = m_options.chattyBytes;
    }
    m_report("connection " + std::to_string(c.id) + (http ? " (HTTP)" : "") + " opened from " +
             AddressText(from));
    // Accept runs before Run's per-connection loop, so no Connection& is held while push_back may
    // move the vector's elements.
    connections.push_back(std::move(c));
}

bool Player::Receive(Connection& c)
{
    char buffer[4096];
    // At most 4096 bytes are read for each readiness; the rest waits for later rounds.
    int n = recv(c.socket.get(), buffer, sizeof buffer, 0);
    // 0 means the peer closed in order, and the connection is removed.
    if (n == 0) return false;
    if (n == SOCKET_ERROR) {
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK) return true;
        m_report("connection " + std::to_string(c.id) + ": receive failed (error " +
                 std::to_string(err) + ")");
        return false;
    }
    std::string_view bytes(buffer, static_cast<std::size_t>(n));
    // For HTTP, ReceiveHttp decides whether the connection stays open; line connections always
    // stay open here.
    if (c.http) return ReceiveHttp(c, bytes);
    ReceiveLines(c, bytes);
    return true;
}

bool Player::Send(Connection& c)
{
    // The loop writes until the socket would block, everything is sent, or an answer that closes
    // its connection has gone out.
    for (;;) {
        if (c.outPos == c.out.size()) {
            c.out.clear();
            c.outPos = 0;
            // Once `out` and the flood are both exhausted, HasOutput turns false, and Run stops
            // asking for writability.
            if (c.floodLeft == 0) return true;
            c.QueueFloodChunk();
        }
        // send takes an int length, so a larger queue goes out in parts of at most INT_MAX bytes.
        auto size = static_cast<int>(std::min<std::size_t>(c.out.size() - c.outPos, INT_MAX));
        int n = send(c.socket.get(), c.out.data() + c.outPos, size, 0);
        if (n == SOCKET_ERROR) {
            int err = WSAGetLastError();
            if (err == WSAEWOULDBLOCK) return true;
            m_report("connection " + std::to_string(c.id) + ": send failed (error " +
                     std::to_string(err) + ")");
            return false;
        }
        c.outPos += static_cast<std::size_t>(n);
        // Returning false makes Run report the connection closed and erase it, which ends an HTTP
        // exchange that asked for that.
        if (c.closeWhenSent && c.outPos == c.out.size()) return false;
    }
}
