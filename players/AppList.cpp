// AppList: the answer's elements walked, entry by entry.
#include "players/AppList.h"

#include <algorithm>
#include <cwctype>

#include "players/XmlReading.h"
#include "support/PercentEncoding.h"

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

}  // namespace

// An id without an encoding has no path: nothing is fetched or launched.
std::string AppIconPath(const std::wstring& id)
{
    std::string part = PercentEncoded(id);
    return part.empty() ? std::string() : "/query/icon/" + part;
}

std::string AppLaunchPath(const std::wstring& id)
{
    std::string part = PercentEncoded(id);
    return part.empty() ? std::string() : "/launch/" + part;
}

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
            if (id.empty() || id.size() > MaxAppId || PercentEncoded(id).empty()) return;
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
