// Discovery: finding players on the network without an address. A search
// datagram goes out through the socket engine (one datagram object per
// local address) to the discovery target, the answers that come back within
// the collection time are read, checked and merged by their USN, and then
// each found player's name is looked up. The window only starts a search
// and shows what comes back.
//
// Everything a search takes from the network is bounded: the answers read,
// the players kept, the name look-ups at a time, and the time.
//
// The target is the multicast group players listen on, unless the
// environment variable TAVELIN_DISCOVERY_TARGET names others: a
// comma-separated list of "address:port" entries, so several simulated
// players on loopback, each on a port of its own, can be searched at once.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "players/DeviceInfo.h"
#include "support/AddressTable.h"
#include "support/MessageTimer.h"

class CSocketMaster;

// Where search datagrams go.
struct DiscoveryTarget {
    std::string address;   // dotted IPv4
    std::uint16_t port = 0;

    bool IsLoopback() const;
    bool operator==(const DiscoveryTarget&) const = default;
};

constexpr char DiscoveryTargetVariable[] = "TAVELIN_DISCOVERY_TARGET";

// The targets a setting names. Without a setting (nullptr), the players'
// multicast group. A setting is a comma-separated list of "a.b.c.d:port"
// entries (spaces around an entry allowed); entries that do not read so
// are left out, and a setting with no usable entry searches nowhere rather
// than falling back to the network.
std::vector<DiscoveryTarget> ParseDiscoveryTargets(const char* setting);

// The targets of this process's environment.
std::vector<DiscoveryTarget> DiscoveryTargetsFromEnvironment();

// The search datagram for a target; its Host header names the target.
std::string SearchDatagram(const DiscoveryTarget& target);

// A usable answer: the player's USN and the address and port of its HTTP
// interface.
struct DiscoveryAnswer {
    std::string usn;
    std::string address;
    std::uint16_t port = 0;
    std::wstring wakeMac;   // from a WAKEUP header, "" without one
};

// Reads one answer datagram that came from `sender` (dotted IPv4); a
// WAKEUP header gives the MAC address that wakes the player. Nothing
// for a datagram that is not "HTTP/1.x 200", lacks "ST: roku:ecp", a USN or
// a LOCATION "http://a.b.c.d[:port][/...]", or whose LOCATION names another
// address than the sender's or another port than `playerPort` (the HTTP
// port the remote uses for players), so an answer cannot make the remote
// send requests to some other port of a machine. Header names and the ST
// value may be in any letter case. A sender on loopback may name any
// loopback address (Wine sends every loopback datagram from 127.0.0.1,
// whatever address the sending socket is bound to), but no other port.
std::optional<DiscoveryAnswer> ParseDiscoveryAnswer(std::string_view datagram, std::string_view sender,
                                                    std::uint16_t playerPort = DeviceInfoPort);

// A player found by a search, and the name its device-info gave (empty
// while unknown or when it has none).
struct FoundPlayer {
    std::string usn;
    std::wstring address;
    std::uint16_t port = 0;
    std::wstring name;
    std::wstring wakeMac;   // the MAC address its answer gave for waking it, or ""
};

// The players a search found, in the order their first answers came: one
// per USN and address, so an answer that takes a real player's USN from
// another address cannot hide it. Adding costs the same however many came
// before; at most MaxPlayers are kept.
class FoundPlayers {
public:
    static constexpr std::size_t MaxPlayers = 32;

    // True when the answer was added: not known yet and room left.
    bool Add(const DiscoveryAnswer& answer);
    const std::vector<FoundPlayer>& List() const noexcept { return m_list; }
    std::vector<FoundPlayer>& List() noexcept { return m_list; }
    void Clear();

private:
    std::vector<FoundPlayer> m_list;
    std::unordered_set<std::string> m_keys;   // USN and address
};

// The local addresses searches go out from: for loopback targets 127.0.0.1
// alone, for others every IPv4 address of the machine other than loopback
// (and 0.0.0.0), in the order of the system's table.
std::vector<std::string> SourceAddresses(bool loopbackTarget, const AddressTableSource& table);

class Discovery {
public:
    // Hands a found player's name to `done` (possibly later, from the
    // message loop); an empty name when there is none.
    using NameReady = std::function<void(std::wstring name)>;
    using NameLookup = std::function<void(const FoundPlayer& player, NameReady done)>;

    struct Seams {
        std::vector<DiscoveryTarget> targets = DiscoveryTargetsFromEnvironment();
        UINT collectMs = 3000;    // how long answers are collected
        UINT nameWaitMs = 4000;   // how long names are waited for after that (beyond a fetch's time-out)
        AddressTableSource addressTable = ::GetIpAddrTable;
        NameLookup lookupName = DeviceInfoNames();   // none: players are shown without a name
        std::uint16_t playerPort = DeviceInfoPort;   // the only port an answer may name
    };
    static constexpr std::size_t MaxAnswers = 256;   // datagrams read per search
    static constexpr std::size_t MaxLookups = 8;     // name look-ups under way at a time

    // The program's name look-up: each player's device-info, from the port
    // its answer named, its user's name for it else its friendly or model
    // name. Fetches still running when the look-up is dropped are cancelled.
    static NameLookup DeviceInfoNames(unsigned timeoutMs = 3000);

    Discovery();
    explicit Discovery(Seams seams);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Raised once per search with the players found, in the order their
    // first answers came. The handler may destroy this object.
    std::function<void(const std::vector<FoundPlayer>&)> Done;

    // Sends the search and starts the collection time; false when a search
    // is still under way or no timer for it could be had.
    bool Start();
    bool Running() const noexcept { return m_running; }
    // The number of search datagrams the last Start sent.
    int SearchesSent() const noexcept { return m_sent; }

private:
    void Send(const std::string& source, const std::vector<DiscoveryTarget>& targets);
    void Receive(CSocketMaster& socket);
    void EndCollection();
    void StartLookups();
    void NameArrived(const std::wstring& address, std::wstring name);
    void Finish();

    Seams m_seams;
    MessageTimer m_collectTimer;   // ends the collection time
    MessageTimer m_nameTimer;      // ends the wait for names
    bool m_running = false;
    bool m_collecting = false;
    int m_sent = 0;
    std::size_t m_answersRead = 0;
    std::vector<std::unique_ptr<CSocketMaster>> m_sockets;
    FoundPlayers m_found;
    // One name look-up per address: those not started yet, those running,
    // and those whose names are still to come.
    std::vector<FoundPlayer> m_lookups;
    std::size_t m_nextLookup = 0;
    std::size_t m_lookupsRunning = 0;
    std::size_t m_namesWaiting = 0;
    bool m_startingLookups = false;
    // Name look-ups may answer after this object is gone or after their
    // search ended: each holds a weak reference to the search it belongs to.
    std::shared_ptr<int> m_search;
};

// The menu text of a found or remembered player: "name - address", or the
// address alone while the name is unknown.
std::wstring PlayerMenuText(const std::wstring& name, const std::wstring& address);
