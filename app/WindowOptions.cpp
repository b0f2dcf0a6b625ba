// WindowOptions: the remembered window choices and their menu items.
#include "app/WindowOptions.h"

#include <cwctype>
#include <string>

#include "players/Settings.h"

namespace WindowOptions {
namespace {
constexpr wchar_t AlwaysOnTopName[] = L"AlwaysOnTop";
static_assert(sizeof AlwaysOnTopName / sizeof(wchar_t) == sizeof AlwaysOnTopValue);
}

bool OnOffFromValue(DWORD type, const void* data, DWORD size)
{
    if (type == REG_DWORD) {
        if (size != sizeof(DWORD)) return false;
        DWORD number = *static_cast<const DWORD*>(data);
        return number == 1;
    }
    if (type != REG_SZ) return false;
    // The text up to its first NUL (a value written without one ends with
    // its data), compared without regard to case.
    const auto* chars = static_cast<const wchar_t*>(data);
    std::wstring text(chars, wcsnlen(chars, size / sizeof(wchar_t)));
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text == L"1" || text == L"true";
}

bool LoadAlwaysOnTop()
{
    // A longer value than any of the accepted ones is off.
    const auto value = Settings::ReadValue(AlwaysOnTopName, 16 * sizeof(wchar_t));
    return value && OnOffFromValue(value->type, value->data.data(), static_cast<DWORD>(value->data.size()));
}

void SaveAlwaysOnTop(bool on)
{
    Settings::WriteTexts({{AlwaysOnTopName, on ? L"1" : L"0"}});
}

void ApplyAlwaysOnTop(HWND window, bool on)
{
    if (!window) return;
    SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

bool IsAlwaysOnTop(HWND window)
{
    return window && (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

void AppendItems(HMENU menu, bool alwaysOnTop)
{
    if (!menu) return;
    AppendMenuW(menu, MF_STRING | (alwaysOnTop ? MF_CHECKED : MF_UNCHECKED), IdAlwaysOnTop, L"Always on top");
}

}  // namespace WindowOptions
