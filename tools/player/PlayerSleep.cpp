// Power, sleep and wake: the power keys, the display off (Ready) that
// answers only device-info and PowerOn, the deep sleep in which the ports
// end every connection unanswered, and the wake packet that ends it.
#include "PlayerSleep.h"

#include "PlayerConnection.h"
#include "PlayerHttpWire.h"
#include "PlayerSockets.h"

using PlayerHttpWire::HttpAnswer;
using PlayerSockets::AddressText;

bool IsWakePacketFor(std::string_view datagram, const std::array<std::uint8_t, 6>& mac)
{
    constexpr std::size_t Size = 6 + 16 * 6;
    if (datagram.size() < Size || datagram.size() > Size + 6) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (static_cast<std::uint8_t>(datagram[i]) != 0xFF) return false;
    for (std::size_t i = 6; i < Size; ++i)
        if (static_cast<std::uint8_t>(datagram[i]) != mac[(i - 6) % 6]) return false;
    return true;
}

// With its display off the player answers only device-info and PowerOn;
// anything else is refused as a service not there.
std::optional<std::string> Player::PowerGate(const HttpRequest& request)
{
    if (m_power != Power::Ready) return std::nullopt;
    if (request.target == "/query/device-info" || request.target == "/keypress/PowerOn") return std::nullopt;
    return HttpAnswer(503, "Service Unavailable", "", "", request.keepAlive);
}

void Player::PowerKey(const std::string& key)
{
    if (key == "PowerOn" && m_power != Power::On) {
        m_power = Power::On;
        m_report("power: on");
    } else if (key == "PowerOff" && m_power == Power::On) {
        if (m_options.deepSleep) {
            // Once the answer has gone.
            m_sleepPending = true;
        } else {
            m_power = Power::Ready;
            m_report("power: Ready (display off)");
        }
    } else if (key == "FindRemote" && m_options.findRemote) {
        m_report("find remote: the remote plays its sound");
    }
}

// Deep sleep: connections end once what they have queued is sent; new ones
// are ended unanswered until a wake packet comes.
void Player::FallAsleep(std::vector<Connection>& connections)
{
    m_sleepPending = false;
    m_power = Power::Asleep;
    m_report("power: deep sleep (waiting for a wake packet for " + m_options.mac + ")");
    for (std::size_t i = 0; i < connections.size();) {
        Connection& c = connections[i];
        if (c.HasOutput()) {
            c.closeWhenSent = true;
            c.floodLeft = 0;
            ++i;
            continue;
        }
        m_report("connection " + std::to_string(c.id) + " closed");
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void Player::RefuseAsleep(SOCKET listener)
{
    UniqueSocket s(accept(listener, nullptr, nullptr));
    if (!s) return;
    // An abortive close: the remote sees its connection reset at once, and
    // no port is held in a closing state.
    linger abort{1, 0};
    setsockopt(s.get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    m_report("asleep: a connection ended unanswered");
}

void Player::ReceiveWake()
{
    char buffer[512];
    sockaddr_in from{};
    int len = sizeof from;
    int n = recvfrom(m_wake.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n == SOCKET_ERROR) {
        int err = WSAGetLastError();
        if (err != WSAEWOULDBLOCK && err != WSAECONNRESET && err != WSAEMSGSIZE)
            m_report("wake: receive failed (error " + std::to_string(err) + ")");
        return;
    }
    std::string sender = AddressText(from);
    if (!IsWakePacketFor(std::string_view(buffer, static_cast<std::size_t>(n)), *ParseMac(m_options.mac))) {
        m_report("wake: ignored a datagram from " + sender);
        return;
    }
    m_report("wake: a wake packet for " + m_options.mac + " from " + sender);
    if (m_power != Power::Asleep) return;
    m_sleepPending = false;
    m_power = Power::Ready;
    m_report("power: Ready (display off)");
}
