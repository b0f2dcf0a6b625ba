// WindowOptions: the remembered window choices and their menu items.
#include "app/WindowOptions.h"

#include <cwctype>
#include <string>

namespace WindowOptions {
namespace {
constexpr char SettingsKey[] = "Software\\Orvanel\\Tavelin";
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
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
    wchar_t data[16] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    LONG status = RegQueryValueExW(key, L"AlwaysOnTop", nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    // A longer value than any of the accepted ones is off.
    if (status != ERROR_SUCCESS) return false;
    return OnOffFromValue(type, data, size);
}

void SaveAlwaysOnTop(bool on)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const char* text = on ? "1" : "0";
    RegSetValueExA(key, AlwaysOnTopValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 2);
    RegCloseKey(key);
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
