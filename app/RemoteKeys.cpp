// RemoteKeys: the keyboard's map onto the remote: the key areas' keys from
// the key table, the player's own keys here.
#include "app/RemoteKeys.h"

#include "skin/RemoteLayout.h"

namespace RemoteKeys {
namespace {

static_assert(RemoteLayout::VirtualKey::Home == VK_HOME && RemoteLayout::VirtualKey::Left == VK_LEFT &&
              RemoteLayout::VirtualKey::Up == VK_UP && RemoteLayout::VirtualKey::Right == VK_RIGHT &&
              RemoteLayout::VirtualKey::Down == VK_DOWN);

struct Entry {
    UINT virtualKey;     // 0: looked up by character
    wchar_t character;   // 0: looked up by virtual key
    Action action;
};

constexpr Action Player(const char* key, const wchar_t* what) { return {Effect::PlayerKey, -1, key, what}; }

// The keys beyond the key areas (those are in the key table).
constexpr Entry Map[] = {
    {0, L'+', Player("VolumeUp", L"Volume up")},
    {0, L'-', Player("VolumeDown", L"Volume down")},
    {0, L'm', Player("VolumeMute", L"Mute")},
    {0, L'M', Player("VolumeMute", L"Mute")},
    {0, L'p', Player("PowerOff", L"Power off")},
    {0, L'P', Player("PowerOn", L"Power on")},
    {0, L's', Player("Search", L"Search")},
    {0, L'S', Player("Search", L"Search")},
    {VK_F2, 0, {Effect::TextEntry, -1, nullptr, L"Text entry"}},
};

bool IsLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }
wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }
wchar_t Lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

// A keyboard key as a person names it.
std::wstring KeyLabel(UINT virtualKey, wchar_t character)
{
    switch (virtualKey) {
    case VK_HOME: return L"Home";
    case VK_LEFT: return L"Left arrow";
    case VK_UP: return L"Up arrow";
    case VK_RIGHT: return L"Right arrow";
    case VK_DOWN: return L"Down arrow";
    case VK_F2: return L"F2";
    }
    switch (character) {
    case L'\b': return L"Backspace";
    case L'\r': return L"Enter";
    case L' ': return L"Space";
    case L',': return L"Comma";
    case L'.': return L"Period";
    }
    if (L'A' <= character && character <= L'Z') return std::wstring(L"Shift+") + character;
    return std::wstring(1, Upper(character));
}

// The key area a keyboard key presses, by virtual key or by character.
Action KeyAreaFor(UINT virtualKey, wchar_t character)
{
    for (int i = 0; i < RemoteLayout::KeyCount; ++i)
        for (const RemoteLayout::KeyboardKey& k : RemoteLayout::KeyTable[i].keys)
            if ((virtualKey && k.virtualKey == virtualKey) || (character && k.character == character))
                return {Effect::KeyArea, i, nullptr, nullptr};
    return {};
}

}  // namespace

Action ForVirtualKey(UINT virtualKey)
{
    if (virtualKey == 0) return {};
    if (Action a = KeyAreaFor(virtualKey, 0); a.effect != Effect::None) return a;
    for (const Entry& e : Map)
        if (e.virtualKey == virtualKey) return e.action;
    return {};
}

Action ForCharacter(wchar_t character, bool shift)
{
    if (character == 0) return {};
    if (IsLetter(character)) character = shift ? Upper(character) : Lower(character);
    if (Action a = KeyAreaFor(0, character); a.effect != Effect::None) return a;
    for (const Entry& e : Map)
        if (e.character == character) return e.action;
    return {};
}

std::wstring KeyboardKeyOf(std::string_view playerKey)
{
    // The first key of the map that sends it: the small letter where both
    // cases do.
    for (const Entry& e : Map)
        if (e.action.effect == Effect::PlayerKey && playerKey == e.action.playerKey)
            return KeyLabel(e.virtualKey, e.character);
    return std::wstring();
}

std::wstring KeysDescription()
{
    std::wstring text;
    auto add = [&](const std::wstring& key, const wchar_t* what) {
        text += (text.empty() ? L"" : L", ") + key + L": " + what;
    };
    // A capital letter with the same meaning as its small one is the same
    // key whatever the Shift state.
    auto sameAsSmall = [](wchar_t c, const Action& a) {
        if (!(L'A' <= c && c <= L'Z')) return false;
        Action small = ForCharacter(Lower(c), false);
        return small.effect == a.effect && small.keyArea == a.keyArea && small.playerKey == a.playerKey;
    };
    for (int i : RemoteLayout::ReadingOrder) {
        std::wstring keys;
        for (const RemoteLayout::KeyboardKey& k : RemoteLayout::KeyTable[i].keys) {
            if (!k.virtualKey && !k.character) continue;
            if (sameAsSmall(k.character, Action{Effect::KeyArea, i, nullptr, nullptr})) continue;
            keys += (keys.empty() ? L"" : L" or ") + KeyLabel(k.virtualKey, k.character);
        }
        if (!keys.empty()) add(keys, RemoteLayout::KeyTable[i].name);
    }
    text += L"; through the player's HTTP interface also ";
    bool first = true;
    for (const Entry& e : Map) {
        if (sameAsSmall(e.character, e.action)) continue;
        text += (first ? L"" : L", ") + KeyLabel(e.virtualKey, e.character) + L": " + e.action.what;
        first = false;
    }
    text += L"; F3: find players; F4: the player's apps; Tab: the address box";
    return text;
}

}  // namespace RemoteKeys
