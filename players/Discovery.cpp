// Discovery: the search datagram, reading answers, and one search run
// through datagram objects of the socket engine and two timers of the
// thread's loop.
#include "players/Discovery.h"

#include <ws2tcpip.h>
#include <mswsock.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>

#include "players/DeviceInfo.h"
#include "players/PlayersGroup.h"
#include "players/MacAddress.h"
#include "support/Guard.h"
#include "net/CSocketMaster.h"
#include "support/Ansi.h"
#include "support/DottedAddress.h"
#include "support/HeaderText.h"

namespace {

using HeaderText::SameLetters;
using HeaderText::Trim;

// The four bytes of a dotted IPv4 address, or nothing.
std::optional<in_addr> ParseAddress(std::string_view text)
{
    if (text.empty() || text.size() > 15) return std::nullopt;
    std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return std::nullopt;
    return address;
}

bool IsLoopbackAddress(const in_addr& a) { return a.S_un.S_un_b.s_b1 == 127; }

std::string DottedText(const in_addr& a) { return ::DottedText(a.s_addr); }

struct Location {
    in_addr address{};
    std::uint16_t port = 0;
};

// "http://a.b.c.d[:port][/path]", read by the system's URL parser.
std::optional<Location> ParseLocation(std::string_view url)
{
    if (url.empty() || url.size() > INTERNET_MAX_URL_LENGTH) return std::nullopt;
    std::string text(url);
    char host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    if (!InternetCrackUrlA(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts)) return std::nullopt;
    if (parts.nScheme != INTERNET_SCHEME_HTTP || parts.nPort == 0) return std::nullopt;
    auto address = ParseAddress(std::string_view(host, parts.dwHostNameLength));
    if (!address) return std::nullopt;
    return Location{*address, parts.nPort};
}

}  // namespace

bool DiscoveryTarget::IsLoopback() const
{
    auto a = ParseAddress(address);
    return a && IsLoopbackAddress(*a);
}

std::vector<DiscoveryTarget> ParseDiscoveryTargets(const char* setting)
{
    if (setting == nullptr) return {{PlayerGroupAddress, PlayerGroupPort}};
    std::vector<DiscoveryTarget> targets;
    std::string_view rest(setting);
    while (true) {
        std::size_t comma = rest.find(',');
        std::string_view entry = Trim(rest.substr(0, comma));
        std::size_t colon = entry.rfind(':');
        if (colon != std::string_view::npos) {
            auto address = ParseAddress(entry.substr(0, colon));
            std::string_view portText = entry.substr(colon + 1);
            unsigned int port = 0;
            auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
            bool portOk = ec == std::errc() && end == portText.data() + portText.size() && port > 0 && port <= 65535;
            if (address && portOk) {
                DiscoveryTarget target{DottedText(*address), static_cast<std::uint16_t>(port)};
                if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
            }
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return targets;
}

std::vector<DiscoveryTarget> DiscoveryTargetsFromEnvironment()
{
    // Read through the C runtime's copy of the environment, as a child
    // started with the variable sees it.
    return ParseDiscoveryTargets(std::getenv(DiscoveryTargetVariable));
}

std::string SearchDatagram(const DiscoveryTarget& target)
{
    return "M-SEARCH * HTTP/1.1\r\n"
           "Host: " + target.address + ":" + std::to_string(target.port) + "\r\n"
           "Man: \"ssdp:discover\"\r\n"
           "ST: roku:ecp\r\n"
           "MX: 3\r\n"
           "\r\n";
}

std::optional<DiscoveryAnswer> ParseDiscoveryAnswer(std::string_view datagram, std::string_view sender,
                                                    std::uint16_t playerPort)
{
    auto from = ParseAddress(sender);
    if (!from) return std::nullopt;

    std::vector<std::string_view> lines;
    while (!datagram.empty()) {
        std::size_t end = datagram.find('\n');
        std::string_view line = datagram.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;   // the end of the header block
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        datagram.remove_prefix(end + 1);
    }
    if (lines.empty()) return std::nullopt;
    std::string_view status = lines[0];
    if (status.substr(0, 9) != "HTTP/1.1 " && status.substr(0, 9) != "HTTP/1.0 ") return std::nullopt;
    std::string_view code = status.substr(9, 4);
    if (code != "200" && code != "200 ") return std::nullopt;

    bool rightService = false;
    std::optional<std::string_view> usn, location, wakeUp;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::size_t colon = lines[i].find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = Trim(lines[i].substr(0, colon));
        std::string_view value = Trim(lines[i].substr(colon + 1));
        if (SameLetters(name, "ST"))
            rightService = rightService || SameLetters(value, "roku:ecp");
        else if (SameLetters(name, "USN") && !usn)
            usn = value;
        else if (SameLetters(name, "LOCATION") && !location)
            location = value;
        else if (SameLetters(name, "WAKEUP") && !wakeUp)
            wakeUp = value;
    }
    if (!rightService || !usn || usn->empty() || !location) return std::nullopt;
    auto where = ParseLocation(*location);
    if (!where) return std::nullopt;
    bool loopback = IsLoopbackAddress(where->address) && IsLoopbackAddress(*from);
    if (!loopback && where->address.s_addr != from->s_addr) return std::nullopt;
    if (where->port != playerPort) return std::nullopt;
    return DiscoveryAnswer{std::string(*usn), DottedText(where->address), where->port,
                           wakeUp ? WakeUpMac(*wakeUp) : std::wstring()};
}

bool FoundPlayers::Add(const DiscoveryAnswer& answer)
{
    if (m_list.size() >= MaxPlayers) return false;
    // A USN holds no line end (a header line ends there), so the pair is
    // one key without ambiguity.
    if (!m_keys.insert(answer.usn + "\n" + answer.address).second) return false;
    m_list.push_back({answer.usn, FromAnsi(answer.address), answer.port, {}, answer.wakeMac});
    return true;
}

void FoundPlayers::Clear()
{
    m_list.clear();
    m_keys.clear();
}

std::vector<std::string> SourceAddresses(bool loopbackTarget, const AddressTableSource& table)
{
    if (loopbackTarget) return {"127.0.0.1"};
    std::vector<std::string> sources;
    const AddressTableRows read = ReadAddressTable(table);
    if (!read.filled) return sources;
    for (const AddressTableRow& row : read.rows) {
        in_addr a{};
        a.s_addr = row.address;
        if (a.s_addr == 0 || IsLoopbackAddress(a)) continue;
        std::string text = DottedText(a);
        if (std::find(sources.begin(), sources.end(), text) == sources.end()) sources.push_back(text);
    }
    return sources;
}

std::wstring PlayerMenuText(const std::wstring& name, const std::wstring& address)
{
    return name.empty() ? address : name + L" - " + address;
}

// ---------------------------------------------------------------------------

Discovery::NameLookup Discovery::DeviceInfoNames(unsigned timeoutMs)
{
    // The fetches under way, each under a number of its own; one that has
    // ended is dropped at once, so its connection does not stay open.
    struct Fetches {
        std::map<int, std::unique_ptr<DeviceInfoFetch>> running;
        int next = 0;
    };
    auto fetches = std::make_shared<Fetches>();
    return [fetches, timeoutMs](const FoundPlayer& player, NameReady ready) {
        int id = fetches->next++;
        std::weak_ptr<Fetches> owner = fetches;
        auto done = [owner, id, ready](const DeviceInfoResult& result) {
            // Dropping the fetch destroys this callback: what is needed
            // afterwards is copied first.
            NameReady tell = ready;
            std::wstring name = result.Answered() ? result.info.Name() : std::wstring();
            if (auto f = owner.lock()) f->running.erase(id);
            tell(name);
        };
        auto fetch = FetchDeviceInfo(player.address, done, player.port, timeoutMs);
        // A fetch that ended at once has called back already.
        if (fetch && !fetch->Finished()) fetches->running.emplace(id, std::move(fetch));
    };
}

Discovery::Discovery() : Discovery(Seams{}) {}

Discovery::Discovery(Seams seams) : m_seams(std::move(seams))
{
    m_collectTimer.OnDue([this] { EndCollection(); });
    m_nameTimer.OnDue([this] { Finish(); });
}

Discovery::~Discovery()
{
    m_search.reset();
    m_sockets.clear();
}

bool Discovery::Start()
{
    if (m_running) return false;
    m_found.Clear();
    m_sent = 0;
    m_answersRead = 0;
    m_search = std::make_shared<int>(0);

    std::vector<DiscoveryTarget> loopback, network;
    for (const auto& t : m_seams.targets) (t.IsLoopback() ? loopback : network).push_back(t);
    // Searches for loopback players stay on loopback; searches of the
    // network go out from every address of the machine, so a player on
    // any of its networks hears one.
    if (!loopback.empty()) Send("127.0.0.1", loopback);
    if (!network.empty())
        for (const auto& source : SourceAddresses(false, m_seams.addressTable)) Send(source, network);

    // The collection time counts from the moment the searches are out,
    // not from before their sockets were made (a process's first socket
    // takes Wine a few hundred milliseconds). A search nothing would end
    // is not left running.
    if (!m_collectTimer.Start(m_seams.collectMs)) {
        m_sockets.clear();
        m_search.reset();
        return false;
    }
    m_running = m_collecting = true;
    return true;
}

void Discovery::Send(const std::string& source, const std::vector<DiscoveryTarget>& targets)
{
    auto socket = std::make_unique<CSocketMaster>();
    CSocketMaster* s = socket.get();
    try {
        s->Protocol(sckUDPProtocol);
        s->Bind(Variant(static_cast<std::int32_t>(0)), Variant(FromAnsi(source)));
    } catch (...) {
        return;   // an address that cannot be bound is skipped
    }
    if (s->State() != sckOpen) return;
    SOCKET handle = static_cast<SOCKET>(static_cast<unsigned long>(s->SocketHandle()));
    // A search to a port where nothing listens must not turn the next
    // receive into an error (Windows reports the ICMP answer so).
    BOOL report = FALSE;
    DWORD bytes = 0;
    WSAIoctl(handle, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr);
    if (source != "127.0.0.1") {
        // Multicast leaves through the interface of this address, not
        // whichever one the routing table prefers.
        in_addr from{};
        inet_pton(AF_INET, source.c_str(), &from);
        setsockopt(handle, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&from), sizeof from);
    }
    s->Events.DataArrival = [this, s](long) { Receive(*s); };
    // A failed send or receive ends nothing but itself; no message box.
    s->Events.Error = [](std::int16_t, std::wstring&, long, const std::wstring&, const std::wstring&, long,
                         bool& cancelDisplay) { cancelDisplay = true; };
    for (const auto& target : targets) {
        try {
            s->RemoteHost(FromAnsi(target.address));
            s->RemotePort(target.port);
            std::string text = SearchDatagram(target);
            s->SendData(Variant(ByteArray(text.begin(), text.end())));
            ++m_sent;
        } catch (...) {
            // The other targets still get theirs.
        }
    }
    m_sockets.push_back(std::move(socket));
}

void Discovery::Receive(CSocketMaster& socket)
{
    // Past the bound the datagrams stay unread; the sockets close with the
    // collection time.
    if (!m_collecting || m_answersRead >= MaxAnswers) return;
    ++m_answersRead;
    Variant data;
    try {
        socket.GetData(data, Variant(static_cast<std::int32_t>(KindByteArray)));
    } catch (...) {
        return;
    }
    ByteArray bytes = data.ToBytes();
    std::string sender = ToAnsi(socket.RemoteHostIP());
    auto answer = ParseDiscoveryAnswer(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                       sender, m_seams.playerPort);
    if (answer) m_found.Add(*answer);
}

void Discovery::EndCollection()
{
    m_collectTimer.Stop();
    if (!m_collecting) return;
    m_collecting = false;
    m_sockets.clear();
    if (m_found.List().empty() || !m_seams.lookupName || !m_nameTimer.Start(m_seams.nameWaitMs)) {
        // Without a look-up, or without a timer to end the wait for names,
        // the players go out as they are.
        Finish();
        return;
    }
    m_lookups.clear();
    for (const FoundPlayer& player : m_found.List()) {
        bool known = std::any_of(m_lookups.begin(), m_lookups.end(),
                                 [&](const FoundPlayer& p) { return p.address == player.address; });
        if (!known) m_lookups.push_back(player);
    }
    m_nextLookup = 0;
    m_lookupsRunning = 0;
    m_namesWaiting = m_lookups.size();
    StartLookups();
}

// Starts look-ups until MaxLookups run or none is left. A look-up that
// answers at once comes back here through NameArrived, which then leaves
// the starting to this loop.
void Discovery::StartLookups()
{
    if (m_startingLookups) return;
    m_startingLookups = true;
    std::weak_ptr<int> search = m_search;
    while (m_lookupsRunning < MaxLookups && m_nextLookup < m_lookups.size()) {
        FoundPlayer player = m_lookups[m_nextLookup++];
        ++m_lookupsRunning;
        auto done = std::make_shared<bool>(false);
        std::wstring address = player.address;
        NameReady ready = [this, search, address, done](std::wstring name) {
            if (search.expired() || *done) return;
            *done = true;
            NameArrived(address, std::move(name));
        };
        Guard([&] { m_seams.lookupName(player, ready); });
        // A look-up that answered at once may have ended the search, and
        // its handler may have destroyed this object.
        if (search.expired()) return;
    }
    m_startingLookups = false;
}

void Discovery::NameArrived(const std::wstring& address, std::wstring name)
{
    std::wstring shown = PlayerNameFromNetwork(name);
    for (FoundPlayer& player : m_found.List())
        if (player.address == address) player.name = shown;
    if (m_lookupsRunning > 0) --m_lookupsRunning;
    if (m_namesWaiting > 0 && --m_namesWaiting == 0) {
        Finish();
        return;
    }
    StartLookups();
}

void Discovery::Finish()
{
    if (!m_running) return;
    m_collectTimer.Stop();
    m_nameTimer.Stop();
    m_running = m_collecting = false;
    m_startingLookups = false;
    m_sockets.clear();
    m_lookups.clear();
    m_search.reset();   // late names are ignored from here on
    std::vector<FoundPlayer> found = std::move(m_found.List());
    m_found.Clear();
    // Raised last: the handler may destroy this object.
    if (auto done = Done) done(found);
}
