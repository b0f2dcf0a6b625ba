// PlayerKeys: HTTP key names from the key table, and typed characters.
#include "players/PlayerKeys.h"

#include <windows.h>

#include "skin/RemoteLayout.h"

std::string HttpKeyName(int keyArea)
{
    if (keyArea < 0 || keyArea >= RemoteLayout::KeyCount) return std::string();
    return RemoteLayout::KeyTable[static_cast<std::size_t>(keyArea)].http;
}

std::string LiteralKeyName(std::wstring_view text)
{
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                        nullptr, nullptr);
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string name = "Lit_";
    for (unsigned char c : utf8) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += Hex[c >> 4];
            name += Hex[c & 15];
        }
    }
    return name;
}
