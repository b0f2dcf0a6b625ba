// WindowOptions: the remembered window choices and their menu items.
#include "app/WindowOptions.h"

namespace WindowOptions {
namespace {
constexpr char SettingsKey[] = "Software\\Orvanel\\Tavelin";
}

bool LoadAlwaysOnTop()
{
    char data[8] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, SettingsKey, AlwaysOnTopValue, RRF_RT_ANY, &type, data, &size) !=
        ERROR_SUCCESS)
        return false;
    return type == REG_SZ && data[0] == '1' && data[1] == '\0';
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

void AppendItems(HMENU menu, bool alwaysOnTop)
{
    if (!menu) return;
    AppendMenuW(menu, MF_STRING | (alwaysOnTop ? MF_CHECKED : MF_UNCHECKED), IdAlwaysOnTop, L"Always on top");
}

}  // namespace WindowOptions
