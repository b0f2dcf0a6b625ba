// The players menu as the system would show it: its items read from the
// real HMENU the window hands to its menu seam.
#pragma once

#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/FrmMain.h"
#include "app/WindowOptions.h"
#include "support/Ansi.h"

namespace apptest {

struct ShownItem {
    UINT id;
    std::wstring text;
    bool enabled;
    bool operator==(const ShownItem&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShownItem& item)
{
    return out << item.id << " \"" << ToAnsi(item.text) << "\"" << (item.enabled ? "" : " (disabled)");
}

// The players part of the menu: the window's own items after it (a
// separator and "Always on top", tested with the window's options) are left
// out.
inline std::vector<ShownItem> ReadMenu(HMENU menu)
{
    std::vector<ShownItem> items;
    int count = GetMenuItemCount(menu);
    if (count >= 2 && GetMenuItemID(menu, count - 1) == WindowOptions::IdAlwaysOnTop) count -= 2;
    for (int i = 0; i < count; ++i) {
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 255, MF_BYPOSITION);
        UINT id = GetMenuItemID(menu, i);
        if (state & MF_SEPARATOR) items.push_back({0, L"-", false});
        else items.push_back({id, text, !(state & (MF_GRAYED | MF_DISABLED))});
    }
    return items;
}

}  // namespace apptest
