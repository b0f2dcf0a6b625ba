// WakePacket: waking a player that sleeps too deeply to answer on its HTTP
// port. Its MAC address as text, the wake packet for it (six bytes 0xFF,
// then the MAC sixteen times), the WAKEUP header of discovery answers,
// where the packets go, and sending them.
//
// Packets go to the broadcast address of each adapter's network (its
// address with every bit outside the mask set), UDP port 9, unless the
// environment variable TAVELIN_WAKE_TARGET names other targets in the form
// TAVELIN_DISCOVERY_TARGET takes: a comma-separated list of
// "address:port" entries.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ModIP_array.h"

constexpr char WakeTargetVariable[] = "TAVELIN_WAKE_TARGET";
constexpr std::uint16_t WakePort = 9;
constexpr std::size_t WakePacketSize = 6 + 16 * 6;

using MacAddress = std::array<std::uint8_t, 6>;

// Six two-digit hex bytes separated by ':' or '-' (one kind throughout),
// in any letter case; nothing for other text and for 00:00:00:00:00:00.
std::optional<MacAddress> ParseMacAddress(std::wstring_view text);
// "aa:bb:cc:dd:ee:ff", lower case.
std::wstring MacText(const MacAddress& mac);
// The text of a MAC address as MacText writes it, or "" when `text` is none.
std::wstring MacAddressText(std::wstring_view text);

// The packet that wakes the adapter with this MAC address.
std::string WakePacketBytes(const MacAddress& mac);

// The MAC address of a discovery answer's WAKEUP value
// ("MAC=10:dd:b1:c9:00:e4;Timeout=10", fields in any order and letter
// case), as MacText writes it; "" when it names none.
std::wstring WakeUpMac(std::string_view value);

// Where one packet goes, and the local address it is sent from ("" for
// any).
struct WakeTarget {
    std::string address;
    std::uint16_t port = 0;
    std::string source;
    bool operator==(const WakeTarget&) const = default;
};

// The targets: those a setting names (entries that do not read as
// "a.b.c.d:port" left out; one on loopback is sent from 127.0.0.1), or
// without a setting (nullptr) the broadcast address of each adapter's
// network but loopback's, port 9, sent from the adapter's address.
std::vector<WakeTarget> WakeTargets(const char* setting, const ModIP_array::AddressTableSource& table);
std::vector<WakeTarget> WakeTargetsFromEnvironment(const ModIP_array::AddressTableSource& table = ::GetIpAddrTable);

// Sends the wake packet for `mac` to each target once; the number of
// packets that went out.
int SendWakePackets(const MacAddress& mac, const std::vector<WakeTarget>& targets);
