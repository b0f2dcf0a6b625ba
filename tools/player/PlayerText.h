// Text routines every part of the simulated player shares: the escapes for
// its log and its XML documents, the reading of a dotted address, and (for
// its own files) a strict number reader and the lines and headers of a
// request head. They call nothing else of the player, so the apps, the
// HTTP answers and the loop can all stand on them.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Makes a received line printable on one line of the log: control bytes and
// bytes from 0x7F up become \xNN, a backslash becomes \\.
std::string EscapeForLog(std::string_view line);

// Text safe inside an XML element: & < > " ' as entities.
std::string EscapeForXml(std::string_view text);

// The four bytes of a dotted IPv4 address ("127.0.0.2"), first byte first,
// or nothing when the text is not exactly that.
std::optional<std::array<std::uint8_t, 4>> ParseDottedAddress(std::string_view text);

namespace PlayerText {

// The whole of `text` as a number; false for anything else (a sign, a
// blank, digits beyond the type).
template <typename T>
bool ParseNumber(std::string_view text, T& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The lines of a header block, each without its CR LF (a bare LF ends a
// line too).
std::vector<std::string_view> HeadLines(std::string_view head);

// Splits "Name: value" into its trimmed parts; false without a colon.
bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value);

}  // namespace PlayerText
