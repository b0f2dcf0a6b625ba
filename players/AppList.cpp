// AppList: the answer's elements walked, entry by entry.
#include "players/AppList.h"

#include <winsock2.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "players/XmlReading.h"

namespace {

// Control characters removed, blanks around trimmed, at most `cap`
// characters (a surrogate pair is one).
std::wstring Shown(std::wstring_view text, std::size_t cap)
{
    std::wstring out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < cap; ++i) {
        wchar_t c = text[i];
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
        if (c == L' ' && out.empty()) continue;
        out.push_back(c);
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff)
            out.push_back(text[++i]);
        ++characters;
    }
    while (!out.empty() && std::iswspace(out.back())) out.pop_back();
    return out;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string PathPart(const std::wstring& id)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : Utf8(id)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::string AppIconPath(const std::wstring& id) { return "/query/icon/" + PathPart(id); }
std::string AppLaunchPath(const std::wstring& id) { return "/launch/" + PathPart(id); }

std::optional<std::vector<PlayerApp>> ParseAppList(std::string_view document)
{
    std::vector<PlayerApp> apps;
    std::size_t appCount = 0, inputCount = 0;
    // Each <app> under the root, kept when it has an id of its own and
    // room. Enough of its text is read for a capped name, never more.
    bool read = ReadXmlElements(
        document, L"apps",
        [&](const XmlElement& element) {
            if (element.depth != 1 || element.name != L"app") return;
            std::wstring id = element.Attribute(L"id"), type = element.Attribute(L"type");
            if (id.empty() || id.size() > MaxAppId) return;
            bool input = type == L"tvin";
            if (!input && type != L"appl" && !type.empty()) return;
            if (std::any_of(apps.begin(), apps.end(), [&](const PlayerApp& a) { return a.id == id; })) return;
            std::size_t& count = input ? inputCount : appCount;
            if (count >= (input ? MaxInputs : MaxApps)) return;
            ++count;
            std::wstring name = Shown(element.text, MaxAppName);
            apps.push_back({id, name.empty() ? Shown(id, MaxAppName) : name, input});
        },
        4 * MaxAppName);
    if (!read) return std::nullopt;
    return apps;
}
