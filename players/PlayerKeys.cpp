// PlayerKeys: the key table of the HTTP interface beside the line names.
#include "players/PlayerKeys.h"

#include <windows.h>

namespace {

struct KeyName {
    std::wstring_view line;   // after "press "
    const char* http;
};

constexpr KeyName KeyNames[] = {
    {L"up", "Up"},         {L"home", "Home"},     {L"right", "Right"},
    {L"down", "Down"},     {L"left", "Left"},     {L"select", "Select"},
    {L"info", "Info"},     {L"instantreplay", "InstantReplay"},
    {L"back", "Back"},     {L"pause", "Play"},    {L"fwd", "Fwd"},
};

constexpr std::wstring_view LinePrefix = L"press ";

}  // namespace

std::string HttpKeyName(std::wstring_view command)
{
    if (command.substr(0, LinePrefix.size()) != LinePrefix) return std::string();
    command.remove_prefix(LinePrefix.size());
    for (const KeyName& k : KeyNames)
        if (k.line == command) return k.http;
    return std::string();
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
