// RemoteCommands: looking commands up by key and by menu item.
#include "app/RemoteCommands.h"

namespace RemoteCommands {

Command ForKey(UINT msg, WPARAM key, bool shiftDown, unsigned where)
{
    // Shift+F10 arrives as WM_SYSKEYDOWN, so an entry's systemKey has to match the message's kind.
    const bool system = msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP;
    if (!system && msg != WM_KEYDOWN && msg != WM_KEYUP) return Command::None;
    for (const Entry& e : Table)
        if (e.virtualKey == key && e.systemKey == system && (!e.shift || shiftDown) && (e.where & where))
            return e.command;
    return Command::None;
}

std::wstring MenuItemText(Command command)
{
    for (const Entry& e : Table)
        if (e.command == command && e.menuText) return std::wstring(e.menuText) + L"\t" + e.keyName;
    return {};
}

}  // namespace RemoteCommands
