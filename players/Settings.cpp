// Settings: the remote's per-user settings key and its plain values.
#include "players/Settings.h"

#include "support/Handles.h"

namespace Settings {

namespace {

// Opens the settings key with query access only; an empty handle means the key could not be
// opened, and ReadValue reads that as missing.
UniqueHKey OpenForReading()
{
    UniqueHKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return UniqueHKey();
    return key;
}

}  // namespace

std::wstring KeyPath()
{
    return std::wstring(ParentKey) + L"\\" + OwnKey;
}

std::wstring ReadText(const std::wstring& name)
{
    std::wstring text(1024, L'\0');
    // One character is held back from the 1024-character buffer so there is always room for a
    // terminator; a longer value fails and reads as "".
    DWORD size = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    DWORD type = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, KeyPath().c_str(), name.c_str(), RRF_RT_REG_SZ, &type, text.data(), &size) !=
        ERROR_SUCCESS)
        return {};
    // The size comes back in bytes and includes the terminator: "abc" gives 8 bytes, so at most 4
    // characters are scanned and the length is 3.
    text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
    return text;
}

std::optional<StoredValue> ReadValue(const std::wstring& name, DWORD maxBytes)
{
    UniqueHKey key = OpenForReading();
    if (!key) return std::nullopt;
    StoredValue value;
    value.data.resize(maxBytes);
    DWORD size = maxBytes;
    // On return, size holds the bytes actually stored; a value larger than maxBytes fails here and
    // reads as missing.
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &value.type, value.data.data(), &size) != ERROR_SUCCESS)
        return std::nullopt;
    value.data.resize(size);
    return value;
}

void WriteTexts(const std::vector<std::pair<std::wstring, std::wstring>>& values)
{
    UniqueHKey key;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    // Each value's write or delete is tried on its own, and its failure is ignored.
    for (const auto& [name, text] : values) {
        // An empty text is no value: a REG_SZ of no characters confuses
        // other readers.
        if (text.empty())
            RegDeleteValueW(key.get(), name.c_str());
        else
            RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                           static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
}

}  // namespace Settings
