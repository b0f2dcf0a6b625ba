// RemoteCommands: the window's own commands (finding players, the apps
// menu, the players menu), each defined once: the keyboard keys that give
// it, where those keys work, and the text of its menu item. The surface's
// keyboard, the address box, the context-menu keys and the menus all look
// their commands up here, and the window runs every command through one
// routine. The player's keys (F2's text entry, P and Shift+P, volume...)
// are the keyboard map's (RemoteKeys), beside the key areas' keys.
#pragma once

#include <windows.h>

#include <string>

namespace RemoteCommands {

enum class Command { None, FindPlayers, OpenApps, PlayersMenu };

// Where a command's key works: on the remote's surface, in the address box.
enum Where : unsigned { Surface = 1, AddressBox = 2 };

struct Entry {
    Command command;
    UINT virtualKey;
    bool shift;                 // with Shift held (and only then)
    bool systemKey;             // arrives as a system key (F10)
    unsigned where;
    const wchar_t* keyName;     // as a person names the key
    const wchar_t* menuText;    // its menu item's text; null: no item
};

inline constexpr Entry Table[] = {
    {Command::FindPlayers, VK_F3, false, false, Surface | AddressBox, L"F3", L"Find players"},
    {Command::OpenApps, VK_F4, false, false, Surface | AddressBox, L"F4", L"Apps"},
    // The context-menu keys open the players menu below the address box.
    {Command::PlayersMenu, VK_APPS, false, false, Surface | AddressBox, L"Menu key", nullptr},
    {Command::PlayersMenu, VK_F10, true, true, Surface | AddressBox, L"Shift+F10", nullptr},
};

// The command a key message gives at `where` (key down and key up alike,
// so a command's key up is its own too); None for any other key.
Command ForKey(UINT msg, WPARAM key, bool shiftDown, unsigned where);
inline bool IsKeyDown(UINT msg) { return msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN; }

// A command's menu item: its text and its first key ("Find players\tF3").
std::wstring MenuItemText(Command command);

}  // namespace RemoteCommands
