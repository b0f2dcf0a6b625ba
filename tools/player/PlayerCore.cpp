// The simulated player's loop: one thread, non-blocking sockets and select.
// Each line connection gets the greeting, then (if asked) chatter or a
// flood, and every line it sends is reported as "received: <line>". Each
// HTTP request is reported as "received: <method> <target>" and answered;
// each discovery search that asks for players is answered to its sender.
#include "PlayerCore.h"

#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdio>

#include "support/HeaderText.h"

namespace {

constexpr auto ChattyInterval = std::chrono::milliseconds(10);
// How often the loop wakes with nothing to do, to notice Stop().
constexpr auto IdleWake = std::chrono::milliseconds(50);
// Chatter is skipped, and requests are not read, while this much is still
// unsent, so a remote that never reads cannot make the player's memory grow.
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

using HeaderText::SameLetters;
using HeaderText::Trim;

// The lines of a header block, each without its CR LF (a bare LF ends a
// line too).
std::vector<std::string_view> HeadLines(std::string_view head)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return lines;
}

// Splits "Name: value" into its trimmed parts; false without a colon.
bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value)
{
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    name = Trim(line.substr(0, colon));
    value = Trim(line.substr(colon + 1));
    return true;
}

sockaddr_in SocketAddressOf(const std::array<std::uint8_t, 4>& bytes, unsigned short port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    auto& b = a.sin_addr.S_un.S_un_b;
    b.s_b1 = bytes[0];
    b.s_b2 = bytes[1];
    b.s_b3 = bytes[2];
    b.s_b4 = bytes[3];
    return a;
}

std::string HttpAnswer(int status, std::string_view reason, std::string_view body, std::string_view type,
                       bool keepAlive)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!type.empty()) out += "Content-Type: " + std::string(type) + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> ParseDottedAddress(std::string_view text)
{
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t dot = text.find('.');
        if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
        std::string_view part = text.substr(0, dot);
        unsigned int value = 0;
        // One to three digits, no sign, no spaces.
        if (part.empty() || part.size() > 3 || !ParseNumber(part, value) || value > 255) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
        if (i < 3) text.remove_prefix(dot + 1);
    }
    return bytes;
}

std::string DefaultSerial(std::string_view address)
{
    auto bytes = ParseDottedAddress(address);
    if (!bytes) return "SIM00000000";
    char text[16];
    std::snprintf(text, sizeof text, "SIM%02X%02X%02X%02X", (*bytes)[0], (*bytes)[1], (*bytes)[2], (*bytes)[3]);
    return text;
}

std::string DefaultMac(std::string_view address)
{
    auto bytes = ParseDottedAddress(address);
    std::array<std::uint8_t, 4> b = bytes ? *bytes : std::array<std::uint8_t, 4>{};
    char text[24];
    std::snprintf(text, sizeof text, "02:00:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3]);
    return text;
}

std::optional<std::array<std::uint8_t, 6>> ParseMac(std::string_view text)
{
    if (text.size() != 17 || (text[2] != ':' && text[2] != '-')) return std::nullopt;
    std::array<std::uint8_t, 6> mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        if (i < 5 && text[i * 3 + 2] != text[2]) return std::nullopt;
        unsigned int value = 0;
        auto part = text.substr(i * 3, 2);
        auto [end, ec] = std::from_chars(part.data(), part.data() + 2, value, 16);
        if (ec != std::errc() || end != part.data() + 2) return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(value);
    }
    return mac;
}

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

std::string EscapeForXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += ch; break;
        }
    }
    return out;
}

std::string DeviceInfoDocument(const PlayerOptions& options, std::string_view powerMode)
{
    std::string name = EscapeForXml(options.name);
    std::string mac = EscapeForXml(options.mac.empty() ? DefaultMac(options.address) : options.mac);
    // The wireless adapter has a MAC of its own; the player is on the wire.
    std::string wifiMac = mac.size() > 4 ? mac.substr(0, 3) + "01" + mac.substr(5) : mac;
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
           "<device-info>\r\n"
           "\t<serial-number>" + EscapeForXml(options.serial) + "</serial-number>\r\n"
           "\t<model-name>Tavelin Simulated Player</model-name>\r\n"
           "\t<friendly-device-name>" + name + "</friendly-device-name>\r\n"
           "\t<user-device-name>" + name + "</user-device-name>\r\n"
           "\t<is-tv>" + flag(options.tv) + "</is-tv>\r\n"
           "\t<power-mode>" + std::string(powerMode) + "</power-mode>\r\n"
           "\t<supports-find-remote>" + flag(options.findRemote) + "</supports-find-remote>\r\n"
           "\t<wifi-mac>" + wifiMac + "</wifi-mac>\r\n"
           "\t<ethernet-mac>" + mac + "</ethernet-mac>\r\n"
           "\t<network-type>ethernet</network-type>\r\n"
           "\t<supports-wake-on-wlan>false</supports-wake-on-wlan>\r\n"
           "\t<ecp-setting-mode>" + std::string(options.limited ? "limited" : "enabled") + "</ecp-setting-mode>\r\n"
           "</device-info>\r\n";
}

std::vector<HttpRequest> HttpRequestReader::Feed(std::string_view bytes)
{
    std::vector<HttpRequest> requests;
    if (m_failed) return requests;
    m_buffer.append(bytes);
    for (;;) {
        std::size_t end = m_buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (m_buffer.size() > MaxHeader) m_failed = true;
            return requests;
        }
        if (end > MaxHeader) {
            m_failed = true;
            return requests;
        }
        HttpRequest request;
        std::size_t bodyLength = 0;
        if (!ParseHead(std::string_view(m_buffer).substr(0, end), request, bodyLength)) {
            m_failed = true;
            return requests;
        }
        std::size_t total = end + 4 + bodyLength;
        if (m_buffer.size() < total) return requests;
        request.body = m_buffer.substr(end + 4, bodyLength);
        m_buffer.erase(0, total);
        requests.push_back(std::move(request));
    }
}

bool HttpRequestReader::ParseHead(std::string_view head, HttpRequest& request, std::size_t& bodyLength)
{
    std::vector<std::string_view> lines = HeadLines(head);
    if (lines.empty()) return false;
    std::string_view line = lines[0];
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (first == 0 || second == std::string_view::npos) return false;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    request.version = std::string(line.substr(second + 1));
    if (request.target.empty() || request.version.rfind("HTTP/1.", 0) != 0) return false;
    request.keepAlive = request.version == "HTTP/1.1";

    bodyLength = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view name, value;
        if (!SplitHeader(lines[i], name, value)) return false;
        if (SameLetters(name, "Content-Length")) {
            if (!ParseNumber(value, bodyLength) || bodyLength > MaxBody) return false;
        } else if (SameLetters(name, "Transfer-Encoding")) {
            return false;   // a remote sends keys with empty bodies; nothing here reads chunks
        } else if (SameLetters(name, "Host")) {
            request.host = std::string(value);
        } else if (SameLetters(name, "Connection")) {
            if (SameLetters(value, "close")) request.keepAlive = false;
            if (SameLetters(value, "keep-alive")) request.keepAlive = true;
        }
    }
    return true;
}

bool HostIsAddress(std::string_view host)
{
    if (host.empty() || host.front() == '[') return true;
    std::size_t colon = host.rfind(':');
    return ParseDottedAddress(host.substr(0, colon)).has_value();
}

bool IsPlayerSearch(std::string_view datagram)
{
    std::vector<std::string_view> lines = HeadLines(datagram);
    if (lines.empty() || lines[0] != "M-SEARCH * HTTP/1.1") return false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view name, value;
        if (SplitHeader(lines[i], name, value) && SameLetters(name, "ST") && SameLetters(value, "roku:ecp"))
            return true;
    }
    return false;
}

std::string SearchAnswer(std::string_view address, unsigned short httpPort, std::string_view serial,
                         std::string_view wakeMac)
{
    std::string wakeUp = wakeMac.empty() ? "" : "WAKEUP: MAC=" + std::string(wakeMac) + ";Timeout=10\r\n";
    return "HTTP/1.1 200 OK\r\n"
           "Cache-Control: max-age=3600\r\n"
           "ST: roku:ecp\r\n"
           "USN: uuid:roku:ecp:" + std::string(serial) + "\r\n"
           "LOCATION: http://" + std::string(address) + ":" + std::to_string(httpPort) + "/\r\n" +
           wakeUp +
           "\r\n";
}

std::optional<PlayerOptions> ParsePlayerOptions(const std::vector<std::string_view>& args,
                                                std::string& error)
{
    PlayerOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        bool hasValue = i + 1 < args.size();
        if (a == "--address" || a == "--location") {
            auto bytes = hasValue ? ParseDottedAddress(args[i + 1]) : std::nullopt;
            // A host's address: not "any", not a group, not the broadcast
            // address. One off loopback is checked by Listen.
            if (!bytes || (*bytes)[0] == 0 || (*bytes)[0] >= 224) {
                error = std::string(a) + " needs a loopback address, 127.x.y.z, or the player's address "
                        "in a test network";
                return std::nullopt;
            }
            (a == "--address" ? o.address : o.locationAddress) = std::string(args[i + 1]);
            ++i;
        } else if (a == "--http-port" || a == "--discovery-port" || a == "--wake-port") {
            unsigned int port = 0;
            if (!hasValue || !ParseNumber(args[i + 1], port) || port > 65535) {
                error = std::string(a) + " needs a number from 0 (any free port) to 65535";
                return std::nullopt;
            }
            if (a == "--http-port")
                o.httpPort = static_cast<unsigned short>(port);
            else if (a == "--discovery-port")
                o.discoveryPort = static_cast<unsigned short>(port);
            else
                o.wakePort = static_cast<unsigned short>(port);
            ++i;
        } else if (a == "--serial") {
            if (!hasValue || args[i + 1].empty()) {
                error = "--serial needs a text";
                return std::nullopt;
            }
            o.serial = std::string(args[i + 1]);
            ++i;
        } else if (a == "--http-only") {
            o.httpOnly = true;
        } else if (a == "--forbidden") {
            o.forbidden = true;
        } else if (a == "--limited") {
            o.limited = true;
        } else if (a == "--disabled") {
            o.disabled = true;
        } else if (a == "--port") {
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
        } else if (a == "--tv") {
            o.tv = true;
        } else if (a == "--find-remote") {
            o.findRemote = true;
        } else if (a == "--deep-sleep") {
            o.deepSleep = true;
        } else if (a == "--mac") {
            if (!hasValue || !ParseMac(args[i + 1])) {
                error = "--mac needs a MAC address, aa:bb:cc:dd:ee:ff";
                return std::nullopt;
            }
            o.mac = std::string(args[i + 1]);
            ++i;
        } else {
            error = "unknown option: " + std::string(a);
            return std::nullopt;
        }
    }
    if (o.deepSleep && !o.wakePort) {
        error = "--deep-sleep needs --wake-port, or nothing could wake the player";
        return std::nullopt;
    }
    if (o.serial.empty()) o.serial = DefaultSerial(o.address);
    if (o.mac.empty()) o.mac = DefaultMac(o.address);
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
    bool http = false;
    LineSplitter lines;
    HttpRequestReader requests;
    bool closeWhenSent = false;  // an HTTP answer that ends its connection
    std::string out;            // queued bytes; those before outPos are sent
    std::size_t outPos = 0;
    std::uint64_t floodLeft = 0;
    std::uint64_t floodSent = 0;

    bool HasOutput() const noexcept { return outPos < out.size() || floodLeft > 0; }
};

Player::Player(PlayerOptions options, Report report)
    : m_options(std::move(options)), m_report(std::move(report))
{
    if (m_options.serial.empty()) m_options.serial = DefaultSerial(m_options.address);
    if (m_options.mac.empty()) m_options.mac = DefaultMac(m_options.address);
    if (m_options.deepSleep) m_power = Power::Asleep;
}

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

    sockaddr_in a = SocketAddressOf(*ParseDottedAddress(m_options.address), port);
    if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        int err = WSAGetLastError();
        error = "cannot listen on " + where + " (error " + std::to_string(err) + ")";
        if (err == WSAEADDRINUSE) error += ": the port is in use";
        return false;
    }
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
    if (!OpenUdp(m_responder, *m_options.discoveryPort, m_discoveryPort, "answer discovery", error)) return false;
    in_addr own{};
    inet_pton(AF_INET, m_options.address.c_str(), &own);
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

bool InsideTestNetwork(std::string_view address)
{
    auto wanted = ParseDottedAddress(address);
    if (!wanted) return false;
    ULONG size = 16 * 1024;
    std::vector<std::uint8_t> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                      GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                      reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return false;
    const std::wstring_view prefix = TestNetworkAdapterPrefix;
    const sockaddr_in wantedAddress = SocketAddressOf(*wanted, 0);
    bool found = false;
    for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); a; a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || !a->FirstUnicastAddress) continue;
        // Any other adapter with an address: a machine on a real network.
        if (!a->FriendlyName || std::wstring_view(a->FriendlyName).substr(0, prefix.size()) != prefix) return false;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const auto* held = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            if (held->sin_family == AF_INET && held->sin_addr.s_addr == wantedAddress.sin_addr.s_addr) found = true;
        }
    }
    return found;
}

bool Player::Listen(std::string& error)
{
    auto address = ParseDottedAddress(m_options.address);
    if (!address) {
        error = "the address " + m_options.address + " is no IPv4 address";
        return false;
    }
    if ((*address)[0] != 127 && !InsideTestNetwork(m_options.address)) {
        error = "the address " + m_options.address + " is not a loopback address, and this machine is no host "
                "of a test network holding it (tools/netlab makes one)";
        return false;
    }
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
    m_nextChatty = Clock::now() + ChattyInterval;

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
        if (m_responder && FD_ISSET(m_responder.get(), &readable)) AnswerSearch();
        if (m_wake && FD_ISSET(m_wake.get(), &readable)) ReceiveWake();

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
        if (m_sleepPending) FallAsleep(connections);

        if (m_options.chatty && Clock::now() >= m_nextChatty) {
            AddChattyLines(connections);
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
    c.id = m_nextId++;
    c.http = http;
    if (!http) {
        c.out = Greeting(m_options.name);
        c.floodLeft = m_options.chattyBytes;
    }
    m_report("connection " + std::to_string(c.id) + (http ? " (HTTP)" : "") + " opened from " +
             AddressText(from));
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
    std::string_view bytes(buffer, static_cast<std::size_t>(n));
    if (c.http) return ReceiveHttp(c, bytes);
    for (const auto& line : c.lines.Feed(bytes)) m_report("received: " + EscapeForLog(line));
    return true;
}

bool Player::ReceiveHttp(Connection& c, std::string_view bytes)
{
    // Nothing more is read once an answer that closes the connection is queued.
    if (c.closeWhenSent) return true;
    for (const auto& request : c.requests.Feed(bytes)) {
        m_report("received: " + EscapeForLog(request.method + " " + request.target));
        c.out += Answer(request);
        if (!request.keepAlive) {
            c.closeWhenSent = true;
            return true;
        }
    }
    if (c.requests.Failed()) {
        m_report("connection " + std::to_string(c.id) + ": a request that is not HTTP or too large");
        c.out += HttpAnswer(400, "Bad Request", "", "", false);
        c.closeWhenSent = true;
    }
    return true;
}

std::string Player::Answer(const HttpRequest& request)
{
    if (m_options.disabled) return HttpAnswer(401, "Unauthorized", "", "", request.keepAlive);
    if (m_options.forbidden || !HostIsAddress(request.host))
        return HttpAnswer(403, "Forbidden", "", "", request.keepAlive);
    if (auto refused = PowerGate(request)) return *refused;
    if (request.target == "/query/device-info") {
        if (request.method != "GET") return HttpAnswer(405, "Method Not Allowed", "", "", request.keepAlive);
        return HttpAnswer(200, "OK", DeviceInfoDocument(m_options, m_power == Power::On ? "PowerOn" : "Ready"),
                          "text/xml; charset=\"utf-8\"", request.keepAlive);
    }
    if (request.target.rfind("/keypress/", 0) == 0 && request.target.size() > 10) {
        if (request.method != "POST") return HttpAnswer(405, "Method Not Allowed", "", "", request.keepAlive);
        if (m_options.limited) return HttpAnswer(403, "Forbidden", LimitedModeText, "text/plain", request.keepAlive);
        PowerKey(request.target.substr(10));
        return HttpAnswer(200, "OK", "", "", request.keepAlive);
    }
    return HttpAnswer(404, "Not Found", "", "", request.keepAlive);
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

void Player::AnswerSearch()
{
    char buffer[2048];
    sockaddr_in from{};
    int len = sizeof from;
    int n = recvfrom(m_responder.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n == SOCKET_ERROR) {
        int err = WSAGetLastError();
        // A datagram larger than the buffer is no search; a would-block or a
        // port-unreachable report of an earlier answer is no news either.
        if (err != WSAEWOULDBLOCK && err != WSAECONNRESET && err != WSAEMSGSIZE)
            m_report("discovery: receive failed (error " + std::to_string(err) + ")");
        return;
    }
    std::string sender = AddressText(from);
    if (!IsPlayerSearch(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        m_report("discovery: ignored a datagram from " + sender);
        return;
    }
    // A player that can be woken says how, awake or asleep.
    const std::string& location = m_options.locationAddress.empty() ? m_options.address : m_options.locationAddress;
    std::string answer = SearchAnswer(location, m_httpPort, m_options.serial,
                                      m_wake ? std::string_view(m_options.mac) : std::string_view());
    if (sendto(m_responder.get(), answer.data(), static_cast<int>(answer.size()), 0,
               reinterpret_cast<const sockaddr*>(&from), sizeof from) == SOCKET_ERROR) {
        m_report("discovery: answer to " + sender + " failed (error " + std::to_string(WSAGetLastError()) + ")");
        return;
    }
    m_report("discovery: answered a search from " + sender);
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
        if (c.closeWhenSent && c.outPos == c.out.size()) return false;
    }
}

void Player::AddChattyLines(std::vector<Connection>& connections)
{
    std::string line = "tick " + std::to_string(++m_chattyCount) + "\r\n";
    for (auto& c : connections) {
        if (!c.http && c.out.size() - c.outPos < MaxQueued) c.out += line;
    }
}
