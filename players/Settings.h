// Settings: the remote's per-user settings key,
// HKEY_CURRENT_USER\Software\Orvanel\Tavelin, named here once, and the
// plain reads and writes of its values that everything but the settings
// store's own routines (ModMain) uses. Every key opened here is owned and
// closed on every path. No routine reports a failure: a value that cannot
// be read reads as missing, a write that fails is dropped.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Settings {

// The key's parent under HKEY_CURRENT_USER, and its own name there.
inline constexpr wchar_t ParentKey[] = L"Software\\Orvanel";
inline constexpr wchar_t OwnKey[] = L"Tavelin";
// Both joined: the key's path under HKEY_CURRENT_USER.
std::wstring KeyPath();

// One REG_SZ value as UTF-16 ("" when missing or of another type). Values
// hold text of any script; a value an ANSI call wrote reads back the same,
// since the registry keeps every REG_SZ as UTF-16.
std::wstring ReadText(const std::wstring& name);

// A value of any type as stored, for readers of their own formats; at most
// `maxBytes` bytes, a longer value reading as missing.
struct StoredValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};
std::optional<StoredValue> ReadValue(const std::wstring& name, DWORD maxBytes);

// Several REG_SZ values written at once (the key is created when absent);
// an empty text removes its value.
void WriteTexts(const std::vector<std::pair<std::wstring, std::wstring>>& values);

}  // namespace Settings
