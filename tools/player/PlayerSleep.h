// The simulated player's wake packets: which datagrams wake it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// True for a datagram that starts with the wake packet for `mac`: six bytes
// 0xFF, then the MAC sixteen times (a password of up to six bytes may
// follow).
bool IsWakePacketFor(std::string_view datagram, const std::array<std::uint8_t, 6>& mac);
