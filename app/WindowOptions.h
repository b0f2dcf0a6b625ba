// WindowOptions: choices about the window itself that the user makes in the
// surface's right-click menu and that are remembered per user beside the
// other settings (HKEY_CURRENT_USER\Software\Orvanel\Tavelin): for now
// "Always on top", the REG_SZ value "AlwaysOnTop", "1" when on.
#pragma once

#include <windows.h>

namespace WindowOptions {

inline constexpr char AlwaysOnTopValue[] = "AlwaysOnTop";
// The menu command; clear of the players menu's commands.
inline constexpr UINT IdAlwaysOnTop = 900;

// The stored choice; off when nothing (or anything but "1") is stored.
bool LoadAlwaysOnTop();
void SaveAlwaysOnTop(bool on);

// Puts the window above (or back among) the other windows, leaving its
// place and size.
void ApplyAlwaysOnTop(HWND window, bool on);

// Appends the window's items to a popup menu: "Always on top", checked when
// `alwaysOnTop`.
void AppendItems(HMENU menu, bool alwaysOnTop);

}  // namespace WindowOptions
