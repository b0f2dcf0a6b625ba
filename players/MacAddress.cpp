// MacAddress: a player's MAC address read from text and written as text.
#include "players/MacAddress.h"

#include <algorithm>

#include "support/HeaderText.h"

namespace {

// The value of one hex digit in either letter case, or -1 for any other character, which the
// parser treats as a rejection of the whole text.
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

}  // namespace

std::optional<MacAddress> ParseMacAddress(std::wstring_view text)
{
    // Seventeen characters are six digit pairs plus five separators. The separator is taken from
    // position 2, and every later separator must equal it, so "aa:bb-cc:dd:ee:ff" is refused.
    if (text.size() != 17) return std::nullopt;
    wchar_t separator = text[2];
    if (separator != L':' && separator != L'-') return std::nullopt;
    MacAddress mac{};
    // Byte i sits at positions i*3 and i*3+1. For example, "1A" at the start gives mac[0] = 1*16 +
    // 10 = 26.
    for (std::size_t i = 0; i < 6; ++i) {
        int high = HexDigit(text[i * 3]), low = HexDigit(text[i * 3 + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        if (i < 5 && text[i * 3 + 2] != separator) return std::nullopt;
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    // An all-zero address is refused even though it parses.
    if (std::all_of(mac.begin(), mac.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
    return mac;
}

std::wstring MacText(const MacAddress& mac)
{
    // The high nibble is written first, then the low one, in lower case. For example, byte 26
    // (0x1A) becomes "1a".
    static constexpr wchar_t Hex[] = L"0123456789abcdef";
    std::wstring text;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i > 0) text += L':';
        text += Hex[mac[i] >> 4];
        text += Hex[mac[i] & 0xF];
    }
    return text;
}

std::wstring MacAddressText(std::wstring_view text)
{
    auto mac = ParseMacAddress(text);
    return mac ? MacText(*mac) : std::wstring();
}

std::wstring WakeUpMac(std::string_view value)
{
    // The fields are separated by ';' and trimmed. The first field whose name before '=' matches
    // "MAC" decides the result, so an invalid value there gives "" without looking at later
    // fields.
    while (!value.empty()) {
        std::size_t end = value.find(';');
        std::string_view field = HeaderText::Trim(value.substr(0, end));
        std::size_t equals = field.find('=');
        if (equals != std::string_view::npos && HeaderText::SameLetters(HeaderText::Trim(field.substr(0, equals)), "MAC")) {
            std::string_view mac = HeaderText::Trim(field.substr(equals + 1));
            // Each byte is widened to one wchar_t on its own before parsing.
            return MacAddressText(std::wstring(mac.begin(), mac.end()));
        }
        // The last field has no ';' after it, so it ends the walk.
        if (end == std::string_view::npos) break;
        value.remove_prefix(end + 1);
    }
    return std::wstring();
}
