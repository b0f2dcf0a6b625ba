// RemoteKeys: the keyboard's map onto the remote, one table.
#include "app/RemoteKeys.h"

namespace RemoteKeys {
namespace {

struct Entry {
    UINT virtualKey;     // 0: looked up by character
    wchar_t character;   // 0: looked up by virtual key
    Action action;
};

constexpr Action Area(int index) { return {Effect::KeyArea, index, nullptr, nullptr}; }
constexpr Action Player(const char* key, const wchar_t* what) { return {Effect::PlayerKey, -1, key, what}; }

// Key area indices: 1 home, 2 up, 3 right, 4 down, 5 left, 6 OK (select),
// 7 info, 8 instant replay, 9 rewind (sends back), 10 play/pause, 11 fwd.
// Key area 0 also sends up; the up arrow takes the direction pad's key.
constexpr Entry Map[] = {
    {VK_UP, 0, Area(2)},
    {VK_DOWN, 0, Area(4)},
    {VK_LEFT, 0, Area(5)},
    {VK_RIGHT, 0, Area(3)},
    {VK_HOME, 0, Area(1)},
    {0, L'\r', Area(6)},
    {0, L'\b', Area(9)},
    {0, L' ', Area(10)},
    {0, L',', Area(9)},
    {0, L'.', Area(11)},
    {0, L'i', Area(7)},
    {0, L'I', Area(7)},
    {0, L'*', Area(7)},
    {0, L'r', Area(8)},
    {0, L'R', Area(8)},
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

}  // namespace

Action ForVirtualKey(UINT virtualKey)
{
    if (virtualKey == 0) return {};
    for (const Entry& e : Map)
        if (e.virtualKey == virtualKey) return e.action;
    return {};
}

Action ForCharacter(wchar_t character)
{
    if (character == 0) return {};
    for (const Entry& e : Map)
        if (e.character == character) return e.action;
    return {};
}

}  // namespace RemoteKeys
