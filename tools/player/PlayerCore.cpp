// The simulated player's loop: one thread, non-blocking sockets and select.
// Each connection gets the greeting, then (if asked) chatter or a flood,
// and every line it sends is reported as "received: <line>".
#include "PlayerCore.h"

#include <algorithm>
#include <charconv>
#include <climits>

namespace {

constexpr auto ChattyInterval = std::chrono::milliseconds(10);
// How often the loop wakes with nothing to do, to notice Stop().
constexpr auto IdleWake = std::chrono::milliseconds(50);
// Chatter is skipped while this much is still unsent, so a remote that never
// reads cannot make the player's memory grow.
constexpr std::size_t MaxQueued = 64 * 1024;
constexpr std::size_t FloodChunk = 64 * 1024;
// The flood repeats this 64-byte line; it holds no '>' so a remote that
// strips prompts sees it unchanged.
constexpr std::string_view FloodLine =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";

template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

std::string AddressText(const sockaddr_in& a)
{
    const auto& b = a.sin_addr.S_un.S_un_b;
    return std::to_string(b.s_b1) + "." + std::to_string(b.s_b2) + "." +
           std::to_string(b.s_b3) + "." + std::to_string(b.s_b4) + ":" +
           std::to_string(ntohs(a.sin_port));
}

bool SetNonBlocking(SOCKET s)
{
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

std::optional<PlayerOptions> ParsePlayerOptions(const std::vector<std::string_view>& args,
                                                std::string& error)
{
    PlayerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--port") {
            unsigned int port = 0;
            if (!hasValue || !ParseNumber(args[i + 1], port) || port == 0 || port > 65535) {
                error = "--port needs a number from 1 to 65535";
                return std::nullopt;
            }
            o.port = static_cast<unsigned short>(port);
            ++i;
        } else if (a == "--name") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--name needs a text";
                return std::nullopt;
            }
            o.name = std::string(args[i + 1]);
            ++i;
        } else if (a == "--chatty") {
            o.chatty = true;
        } else if (a == "--chatty-bytes") {
            if (!hasValue || !ParseNumber(args[i + 1], o.chattyBytes)) {
                error = "--chatty-bytes needs a number of bytes";
                return std::nullopt;
            }
            ++i;
        } else if (a == "--once") {
            o.once = true;
        } else {
            error = "unknown option: " + std::string(a);
            return std::nullopt;
        }
    }
    return o;
}

std::string Greeting(std::string_view name)
{
    return std::string(name) + "\r\n>";
}

std::string EscapeForLog(std::string_view line)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size());
    for (char ch : line) {
        auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += Hex[b >> 4];
            out += Hex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::vector<std::string> LineSplitter::Feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (char ch : bytes) {
        if (ch == '\n') {
            if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
            lines.push_back(std::move(m_pending));
            m_pending.clear();
        } else {
            m_pending.push_back(ch);
            if (m_pending.size() >= MaxLine) {
                lines.push_back(std::move(m_pending));
                m_pending.clear();
            }
        }
    }
    return lines;
}

struct Player::Connection {
    UniqueSocket socket;
    int id = 0;
    LineSplitter lines;
    std::string out;            // queued bytes; those before outPos are sent
    std::size_t outPos = 0;
    std::uint64_t floodLeft = 0;
    std::uint64_t floodSent = 0;

    bool HasOutput() const noexcept { return outPos < out.size() || floodLeft > 0; }
};

Player::Player(PlayerOptions options, Report report)
    : m_options(std::move(options)), m_report(std::move(report))
{
}

bool Player::Listen(std::string& error)
{
    std::string where = "127.0.0.1:" + std::to_string(m_options.port);
    m_listener.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!m_listener) {
        error = "cannot create a socket (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    // Keeps another program from binding the same port over ours.
    BOOL exclusive = TRUE;
    setsockopt(m_listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&exclusive), sizeof exclusive);

    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_options.port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listener.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        int err = WSAGetLastError();
        error = "cannot listen on " + where + " (error " + std::to_string(err) + ")";
        if (err == WSAEADDRINUSE) error += ": the port is in use";
        return false;
    }
    if (listen(m_listener.get(), SOMAXCONN) != 0 || !SetNonBlocking(m_listener.get())) {
        error = "cannot listen on " + where + " (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    int len = sizeof a;
    if (getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = "cannot read the bound port (error " + std::to_string(WSAGetLastError()) + ")";
        return false;
    }
    m_port = ntohs(a.sin_port);
    return true;
}

int Player::Run()
{
    using Clock = std::chrono::steady_clock;
    std::vector<Connection> connections;
    m_nextChatty = Clock::now() + ChattyInterval;

    while (!m_stop) {
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        // Windows' fd_set holds FD_SETSIZE sockets; past that, new
        // connections wait in the backlog until one closes.
        if (connections.size() < FD_SETSIZE - 1) FD_SET(m_listener.get(), &readable);
        for (const auto& c : connections) {
            FD_SET(c.socket.get(), &readable);
            if (c.HasOutput()) FD_SET(c.socket.get(), &writable);
        }

        auto wait = std::chrono::duration_cast<std::chrono::microseconds>(IdleWake);
        if (m_options.chatty) {
            auto untilChatty = std::chrono::duration_cast<std::chrono::microseconds>(
                m_nextChatty - Clock::now());
            wait = std::clamp(untilChatty, std::chrono::microseconds(0), wait);
        }
        timeval tv{static_cast<long>(wait.count() / 1000000),
                   static_cast<long>(wait.count() % 1000000)};
        if (select(0, &readable, &writable, nullptr, &tv) == SOCKET_ERROR) {
            m_report("select failed (error " + std::to_string(WSAGetLastError()) + ")");
            return 1;
        }

        if (FD_ISSET(m_listener.get(), &readable)) Accept(connections);

        for (std::size_t i = 0; i < connections.size();) {
            Connection& c = connections[i];
            bool open = true;
            if (FD_ISSET(c.socket.get(), &readable)) open = Receive(c);
            if (open && FD_ISSET(c.socket.get(), &writable)) open = Send(c);
            if (open) {
                ++i;
                continue;
            }
            if (!c.lines.Pending().empty())
                m_report("received without line end: " + EscapeForLog(c.lines.Pending()));
            m_report("connection " + std::to_string(c.id) + " closed");
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            m_firstClosed = true;
        }
        if (m_options.once && m_firstClosed) break;

        if (m_options.chatty && Clock::now() >= m_nextChatty) {
            AddChattyLines(connections);
            m_nextChatty = Clock::now() + ChattyInterval;
        }
    }
    return 0;
}

void Player::Accept(std::vector<Connection>& connections)
{
    sockaddr_in from{};
    int len = sizeof from;
    UniqueSocket s(accept(m_listener.get(), reinterpret_cast<sockaddr*>(&from), &len));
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
    c.id = m_nextId++;
    c.out = Greeting(m_options.name);
    c.floodLeft = m_options.chattyBytes;
    m_report("connection " + std::to_string(c.id) + " opened from " + AddressText(from));
    connections.push_back(std::move(c));
}

bool Player::Receive(Connection& c)
{
    char buffer[4096];
    int n = recv(c.socket.get(), buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n == SOCKET_ERROR) {
        int err = WSAGetLastError();
        if (err == WSAEWOULDBLOCK) return true;
        m_report("connection " + std::to_string(c.id) + ": receive failed (error " +
                 std::to_string(err) + ")");
        return false;
    }
    for (const auto& line : c.lines.Feed(std::string_view(buffer, static_cast<std::size_t>(n))))
        m_report("received: " + EscapeForLog(line));
    return true;
}

bool Player::Send(Connection& c)
{
    for (;;) {
        if (c.outPos == c.out.size()) {
            c.out.clear();
            c.outPos = 0;
            if (c.floodLeft == 0) return true;
            // The flood is made a chunk at a time so any size costs little memory.
            auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(c.floodLeft, FloodChunk));
            std::size_t at = static_cast<std::size_t>(c.floodSent % FloodLine.size());
            c.out.reserve(chunk);
            while (c.out.size() < chunk) {
                std::size_t take = std::min(FloodLine.size() - at, chunk - c.out.size());
                c.out.append(FloodLine.substr(at, take));
                at = 0;
            }
            c.floodLeft -= chunk;
            c.floodSent += chunk;
        }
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
    }
}

void Player::AddChattyLines(std::vector<Connection>& connections)
{
    std::string line = "tick " + std::to_string(++m_chattyCount) + "\r\n";
    for (auto& c : connections) {
        if (c.out.size() - c.outPos < MaxQueued) c.out += line;
    }
}
