// The simulated player's options, read from its command line, and the
// serial number and MAC address it reports when none was given.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The serial number a player reports when none was given: one per loopback
// address, so players on 127.0.0.1, .2 and .3 differ.
std::string DefaultSerial(std::string_view address);

// Parses the command line (without the program name). On failure returns
// nothing and sets `error` to a one-line reason.
std::optional<PlayerOptions> ParsePlayerOptions(const std::vector<std::string_view>& args,
                                                std::string& error);
