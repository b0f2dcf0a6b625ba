// MacAddress: a player's MAC address, as device-info and discovery answers
// give it (a WAKEUP header's MAC field) and as the remote stores it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using MacAddress = std::array<std::uint8_t, 6>;

// Six two-digit hex bytes separated by ':' or '-' (one kind throughout),
// in any letter case; nothing for other text and for 00:00:00:00:00:00.
std::optional<MacAddress> ParseMacAddress(std::wstring_view text);
// "aa:bb:cc:dd:ee:ff", lower case.
std::wstring MacText(const MacAddress& mac);
// The text of a MAC address as MacText writes it, or "" when `text` is none.
std::wstring MacAddressText(std::wstring_view text);

// The MAC address of a discovery answer's WAKEUP value
// ("MAC=10:dd:b1:c9:00:e4;Timeout=10", fields in any order and letter
// case), as MacText writes it; "" when it names none.
std::wstring WakeUpMac(std::string_view value);
