// PercentEncoding: strict UTF-8 by the system, then byte by byte.
#include "support/PercentEncoding.h"

#include <windows.h>

#include <climits>

std::string PercentEncoded(std::wstring_view text)
{
    // The empty text gives "" at once. The INT_MAX / 3 bound keeps the length within the int that
    // WideCharToMultiByte takes, and keeps its UTF-8 size (at most 3 bytes per UTF-16 unit) within
    // int too.
    if (text.empty() || text.size() > INT_MAX / 3) return std::string();
    const int length = static_cast<int>(text.size());
    // WC_ERR_INVALID_CHARS: a lone half of a pair fails the conversion
    // instead of becoming U+FFFD.
    int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(size), '\0');
    // The second call fills the buffer; a byte count other than the measured one counts as a
    // failure.
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), size, nullptr,
                            nullptr) != size)
        return std::string();

    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            // High nibble, then low: byte 0xC3 becomes "%C3" and a space (0x20) becomes "%20".
            encoded.push_back(Hex[c >> 4]);
            encoded.push_back(Hex[c & 15]);
        }
    }
    return encoded;
}
