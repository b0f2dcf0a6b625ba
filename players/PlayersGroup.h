// The multicast group and port players listen on for searches. Only the
// shipped program and the tests' own home network use them; everything
// else searches the loopback targets its setting names.
#pragma once

#include <cstdint>

constexpr char PlayerGroupAddress[] = "239.255.255.250";
constexpr std::uint16_t PlayerGroupPort = 1900;
