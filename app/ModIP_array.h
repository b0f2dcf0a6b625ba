// ModIP_array: the machine's IPv4 addresses and the rules of the address box.
// Lists the local addresses from the system's address table, derives the
// subnet prefix the box starts with, and decides for each typed character
// whether the box keeps a dotted IPv4 address.
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/AddressTable.h"

namespace ModIP_array {

// Every listed address followed by a comma ("192.168.1.23,10.0.0.5,"),
// the exact text "127.0.0.1" left out. Rows come in the order the system
// gives an unsorted table; at most six rows are looked at. Never fails:
// on any failure the list built so far comes back.
std::wstring GetLocalIPList(const AddressTableSource& source = ::GetIpAddrTable);

// Dotted text of four address bytes, first byte first.
std::wstring IPToString(const std::uint8_t* address);

// lowerBound <= value <= upperBound.
bool iswithin(std::int16_t value, std::uint8_t lowerBound, std::uint8_t upperBound);

// The text the address box starts with: the last listed address up to and
// including its third dot; empty when the list is empty.
std::wstring SubnetPrefix(const std::wstring& localIPList);

// The keystroke filter of the address box. `text` is the box's text before
// the key, `caret` the number of characters before the caret, `selection`
// the selected text. Returns the code to pass on: `code` itself, or 0 to
// refuse the key.
std::uint16_t FilterKeyPress(const std::wstring& text, std::int32_t caret, const std::wstring& selection,
                             std::uint16_t code);

}  // namespace ModIP_array
