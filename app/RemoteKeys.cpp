// RemoteKeys: the keyboard's map onto the remote: the key areas' keys from
// the key table, the player's own keys here.
#include "app/RemoteKeys.h"

#include "support/RemoteLayout.h"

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

Action ForCharacter(wchar_t character)
{
    if (character == 0) return {};
    if (Action a = KeyAreaFor(0, character); a.effect != Effect::None) return a;
    for (const Entry& e : Map)
        if (e.character == character) return e.action;
    return {};
}

}  // namespace RemoteKeys
