// The simulated player's core: its options, the line splitter for what a
// remote sends, the reader of HTTP requests, the discovery answer, and the
// select-based loop that greets each line connection and reports every
// command line, answers the HTTP control interface and discovery searches.
// Kept apart from main() so tests can drive it on loopback ports of their
// own.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "players/PlayersGroup.h"
#include "support/Handles.h"

inline void CloseSocket(SOCKET s) noexcept { closesocket(s); }
using UniqueSocket = UniqueHandle<SOCKET, CloseSocket, INVALID_SOCKET>;

struct PlayerOptions {
    // Where every socket binds: in 127.0.0.0/8, or the player's address in
    // a test network of its own (tools/netlab), which Listen checks.
    std::string address = "127.0.0.1";
    unsigned short port = 8080;         // line protocol; 0 lets the system pick a free one
    unsigned short httpPort = 8060;     // HTTP control interface; 0 picks a free one
    // The discovery responder's UDP port; none means no responder, 0 picks
    // a free one.
    std::optional<unsigned short> discoveryPort;
    std::string name = "Living Room Roku";
    std::string serial;                 // empty: derived from the address
    // The address a discovery answer names as LOCATION; empty: its own. A
    // player that names another is an impostor a remote must ignore.
    std::string locationAddress;
    bool httpOnly = false;              // no line protocol: its port stays closed
    bool forbidden = false;             // every HTTP request answers 403
    bool limited = false;               // control by apps Limited: device-info says so, keys answer 403
    bool disabled = false;              // control by apps switched off: every HTTP request answers 401
    bool screensaver = false;           // the screensaver runs from the start, until the first key
    bool chatty = false;                // a line every few milliseconds after the greeting
    std::uint64_t chattyBytes = 0;      // a flood of this many bytes after the greeting
    bool once = false;                  // exit after the first connection closes
    bool tv = false;                    // a TV: device-info says is-tv true
    bool findRemote = false;            // device-info says supports-find-remote true
    // Sleeps deeply at start and after PowerOff: nothing answers on its TCP
    // ports until a wake packet for its MAC arrives on the wake port.
    bool deepSleep = false;
    // The UDP port wake packets arrive on; none means no wake port, 0 picks
    // a free one.
    std::optional<unsigned short> wakePort;
    std::string mac;                    // "aa:bb:cc:dd:ee:ff"; empty: derived from the address
};

// The MAC address a player reports when none was given: a locally
// administered one per loopback address ("02:00:7f:00:00:03" on 127.0.0.3).
std::string DefaultMac(std::string_view address);

// The six bytes of "aa:bb:cc:dd:ee:ff" (or with '-'), any letter case.
std::optional<std::array<std::uint8_t, 6>> ParseMac(std::string_view text);

// True for a datagram that starts with the wake packet for `mac`: six bytes
// 0xFF, then the MAC sixteen times (a password of up to six bytes may
// follow).
bool IsWakePacketFor(std::string_view datagram, const std::array<std::uint8_t, 6>& mac);

// The serial number a player reports when none was given: one per loopback
// address, so players on 127.0.0.1, .2 and .3 differ.
std::string DefaultSerial(std::string_view address);

// The four bytes of a dotted IPv4 address ("127.0.0.2"), first byte first,
// or nothing when the text is not exactly that.
std::optional<std::array<std::uint8_t, 4>> ParseDottedAddress(std::string_view text);

// Every adapter of a test network of tools/netlab is named so.
constexpr wchar_t TestNetworkAdapterPrefix[] = L"lab-";

// True when this machine is a host of a test network: every adapter other
// than loopback is one of the test network's, and one of them holds
// `address`. A player serves an address other than loopback only there, so
// it never answers on a real network.
bool InsideTestNetwork(std::string_view address);

// Parses the command line (without the program name). On failure returns
// nothing and sets `error` to a one-line reason.
std::optional<PlayerOptions> ParsePlayerOptions(const std::vector<std::string_view>& args,
                                                std::string& error);

// What each connection receives first: the name, a line end and the prompt.
std::string Greeting(std::string_view name);

// Makes a received line printable on one line of the log: control bytes and
// bytes from 0x7F up become \xNN, a backslash becomes \\.
std::string EscapeForLog(std::string_view line);

// Cuts a byte stream into lines at LF, dropping one CR before it. Lines are
// reported whole whichever way the bytes were split into sends.
class LineSplitter {
public:
    // A line longer than this without a line end is reported as it stands,
    // so a peer that never ends a line cannot grow the buffer without bound.
    static constexpr std::size_t MaxLine = 64 * 1024;

    std::vector<std::string> Feed(std::string_view bytes);
    // Whatever arrived after the last line end.
    const std::string& Pending() const noexcept { return m_pending; }

private:
    std::string m_pending;
};

// Text safe inside an XML element: & < > " ' as entities.
std::string EscapeForXml(std::string_view text);

// The device-info document of a player with these options, in this power
// mode ("PowerOn", "Ready").
std::string DeviceInfoDocument(const PlayerOptions& options, std::string_view powerMode = "PowerOn");

// The answer to GET /query/active-app: the home screen (appId empty), or
// the app of that id and name, and the screensaver in front when it runs.
std::string ActiveAppDocument(std::string_view appId, std::string_view appName, bool screensaver);

// One request as the HTTP reader hands it over.
struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::string body;
    std::string host;        // the Host header's value, "" without one
    bool keepAlive = true;   // HTTP/1.1 without "Connection: close"
};

// True when a Host header names the player by address ("127.0.0.1",
// "127.0.0.1:8060", "[::1]:8060") or is absent; false for a name, which
// players refuse (403) so that a web page cannot reach them through a
// name it controls.
bool HostIsAddress(std::string_view host);

// What a player in Limited mode answers to a key (with 403).
constexpr char LimitedModeText[] = "ECP command not allowed in Limited mode.";

// Cuts a byte stream into HTTP requests (request line, headers in any
// letter case, a Content-Length body), whichever way the bytes were split.
// A header block or body beyond its cap, or a malformed request, sets
// Failed() for good: the connection is answered 400 and closed.
class HttpRequestReader {
public:
    static constexpr std::size_t MaxHeader = 16 * 1024;
    static constexpr std::size_t MaxBody = 64 * 1024;

    std::vector<HttpRequest> Feed(std::string_view bytes);
    bool Failed() const noexcept { return m_failed; }

private:
    bool ParseHead(std::string_view head, HttpRequest& request, std::size_t& bodyLength);

    std::string m_buffer;
    bool m_failed = false;
};

// True for a datagram that is an "M-SEARCH * HTTP/1.1" asking for
// "ST: roku:ecp" (header names in any letter case).
bool IsPlayerSearch(std::string_view datagram);

// The discovery answer of a player whose HTTP interface is at
// address:httpPort; with a MAC address, a WAKEUP header names it.
std::string SearchAnswer(std::string_view address, unsigned short httpPort, std::string_view serial,
                         std::string_view wakeMac = {});

// Starts Windows Sockets for its lifetime.
class WinsockSession {
public:
    WinsockSession() noexcept { m_ok = WSAStartup(MAKEWORD(2, 2), &m_data) == 0; }
    ~WinsockSession() { if (m_ok) WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool Ok() const noexcept { return m_ok; }

private:
    WSADATA m_data{};
    bool m_ok = false;
};

class Player {
public:
    // Receives each line the player has to say ("received: press up").
    using Report = std::function<void(std::string_view)>;

    Player(PlayerOptions options, Report report);

    // Binds the address and ports of the options (the line port unless
    // HTTP only, the HTTP port, and the discovery port when one is asked
    // for) and listens; on a test network the discovery port also hears
    // the players' group. On failure returns false and sets `error`.
    bool Listen(std::string& error);
    // The ports actually bound (useful when the options asked for 0); 0 for
    // one that is not served.
    unsigned short Port() const noexcept { return m_port; }
    unsigned short HttpPort() const noexcept { return m_httpPort; }
    unsigned short DiscoveryPort() const noexcept { return m_discoveryPort; }
    unsigned short WakePort() const noexcept { return m_wakePort; }
    const std::string& Mac() const noexcept { return m_options.mac; }
    const std::string& Serial() const noexcept { return m_options.serial; }

    // Serves connections until Stop() or, with `once`, until the first
    // connection closes. Returns 0, or 1 after a socket failure.
    int Run();
    // May be called from any thread or a console control handler.
    void Stop() noexcept { m_stop = true; }

private:
    struct Connection;
    bool ListenOn(UniqueSocket& listener, unsigned short port, unsigned short& bound, std::string& error);
    bool OpenResponder(std::string& error);
    bool OpenUdp(UniqueSocket& udp, unsigned short port, unsigned short& bound, const char* what, std::string& error);
    // The power state: awake, display off (answers only PowerOn and
    // device-info), or asleep (answers nothing on its TCP ports).
    enum class Power { On, Ready, Asleep };
    std::optional<std::string> PowerGate(const HttpRequest& request);
    void PowerKey(const std::string& key);
    void FallAsleep(std::vector<Connection>& connections);
    void ReceiveWake();
    void RefuseAsleep(SOCKET listener);
    void Accept(SOCKET listener, bool http, std::vector<Connection>& connections);
    bool Receive(Connection& c);
    bool ReceiveHttp(Connection& c, std::string_view bytes);
    std::string Answer(const HttpRequest& request);
    // The apps requests (list, icon, launch); nothing for other requests.
    std::optional<std::string> AnswerApps(const HttpRequest& request);
    void AnswerSearch();
    bool Send(Connection& c);
    void AddChattyLines(std::vector<Connection>& connections);
    std::string AnswerKey(const HttpRequest& request);
    std::string AppName(std::string_view id) const;

    PlayerOptions m_options;
    Report m_report;
    UniqueSocket m_listener;       // line protocol
    UniqueSocket m_httpListener;
    UniqueSocket m_responder;      // discovery, UDP
    UniqueSocket m_wake;           // wake packets, UDP
    unsigned short m_port = 0;
    unsigned short m_httpPort = 0;
    unsigned short m_discoveryPort = 0;
    unsigned short m_wakePort = 0;
    Power m_power = Power::On;
    bool m_sleepPending = false;   // a PowerOff put it to sleep once its answer has gone
    std::atomic<bool> m_stop{false};
    bool m_firstClosed = false;
    int m_nextId = 1;
    std::uint64_t m_chattyCount = 0;
    std::chrono::steady_clock::time_point m_nextChatty{};

    // What the player shows: the app (empty: the home screen) and whether
    // the screensaver runs in front of it.
    std::string activeAppId;
    bool screensaver = false;
    // The key held down through HTTP ("" for none) and since when.
    std::string m_heldKey;
    std::chrono::steady_clock::time_point m_heldSince{};
};
