// WakePacket: waking a player that sleeps too deeply to answer on its HTTP
// port: the wake packet for its MAC address (six bytes 0xFF, then the MAC
// sixteen times), where the packets go, and sending them.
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

#include "support/AddressTable.h"
#include "players/MacAddress.h"

constexpr char WakeTargetVariable[] = "TAVELIN_WAKE_TARGET";
constexpr std::uint16_t WakePort = 9;
constexpr std::size_t WakePacketSize = 6 + 16 * 6;

// The packet that wakes the adapter with this MAC address.
std::string WakePacketBytes(const MacAddress& mac);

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
std::vector<WakeTarget> WakeTargets(const char* setting, const AddressTableSource& table);
std::vector<WakeTarget> WakeTargetsFromEnvironment(const AddressTableSource& table = ::GetIpAddrTable);

// Sends the wake packet for `mac` to each target once; the number of
// packets that went out.
int SendWakePackets(const MacAddress& mac, const std::vector<WakeTarget>& targets);
