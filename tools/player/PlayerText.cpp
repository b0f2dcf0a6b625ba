// The simulated player's shared text routines.
#include "PlayerText.h"

#include "support/HeaderText.h"

using HeaderText::Trim;
using PlayerText::ParseNumber;

std::optional<std::array<std::uint8_t, 4>> ParseDottedAddress(std::string_view text)
{
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) {
        std::size_t dot = text.find('.');
        // The first three parts must end at a dot and the fourth must not, so "1.2.3" and
        // "1.2.3.4.5" both fail.
        if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
        std::string_view part = text.substr(0, dot);
        unsigned int value = 0;
        // One to three digits, no sign, no spaces.
        if (part.empty() || part.size() > 3 || !ParseNumber(part, value) || value > 255) return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(value);
        if (i < 3) text.remove_prefix(dot + 1);
    }
    return bytes;
}

std::string EscapeForLog(std::string_view line)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(line.size());
    for (char ch : line) {
        // Taken as unsigned so bytes from 0x80 compare as large; a tab becomes \x09 and the byte
        // 0xC3 becomes \xC3.
        auto b = static_cast<unsigned char>(ch);
        if (b == '\\') {
            // Doubling the backslash keeps a received "\x41" apart from an escaped byte in the
            // log.
            out += "\\\\";
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            out += Hex[b >> 4];
            out += Hex[b & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string EscapeForXml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        // The ampersand is escaped too, so an entity already in the text comes out as "&amp;lt;"
        // and not as the character.
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += ch; break;
        }
    }
    return out;
}

namespace PlayerText {

// "A: 1\r\nB: 2\n" gives "A: 1" and "B: 2": the loop ends when the rest is empty, so a final LF
// adds no empty line, and empty input gives no lines.
std::vector<std::string_view> HeadLines(std::string_view head)
{
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        std::size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return lines;
}

bool SplitHeader(std::string_view line, std::string_view& name, std::string_view& value)
{
    // Splits at the first colon, so "Host: a:8060" gives the value "a:8060"; a colon in first
    // place means an empty name and is refused, while an empty value is allowed.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    name = Trim(line.substr(0, colon));
    value = Trim(line.substr(colon + 1));
    return true;
}

}  // namespace PlayerText
