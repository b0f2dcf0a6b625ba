// WindowOptions: choices about the window itself that the user makes in the
// surface's right-click menu and that are remembered per user beside the
// other settings (HKEY_CURRENT_USER\Software\Orvanel\Tavelin): for now
// "Always on top", the value "AlwaysOnTop", written as REG_SZ "1" or "0".
#pragma once

#include <windows.h>

namespace WindowOptions {

inline constexpr char AlwaysOnTopValue[] = "AlwaysOnTop";
// The menu command; clear of the players menu's commands.
inline constexpr UINT IdAlwaysOnTop = 900;

// The stored choice as users write it: on for REG_DWORD 1 or the text "1"
// or "true" (any case); off for REG_DWORD 0, "0", "false", nothing stored
// and anything else.
bool LoadAlwaysOnTop();
// The same reading of one value's type and data (`size` bytes; text as
// UTF-16).
bool OnOffFromValue(DWORD type, const void* data, DWORD size);
void SaveAlwaysOnTop(bool on);

// Puts the window above (or back among) the other windows, leaving its
// place and size.
void ApplyAlwaysOnTop(HWND window, bool on);
// Whether the window stands above the others now.
bool IsAlwaysOnTop(HWND window);

// Appends the window's items to a popup menu: "Always on top", checked when
// `alwaysOnTop`.
void AppendItems(HMENU menu, bool alwaysOnTop);

}  // namespace WindowOptions
