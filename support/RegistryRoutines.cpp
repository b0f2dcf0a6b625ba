// RegistryRoutines. Keys are held in UniqueHKey so that each one
// an operation opens is closed on every way out, a raised conversion error
// included. Text crosses the registry in the ANSI code page.
#include "support/RegistryRoutines.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "support/Ansi.h"
#include "support/Handles.h"

namespace {

constexpr DWORD QueryBufferSize = 1024;      // first try of GetRegistryValue
constexpr DWORD EnumNameChars = 260;         // first try of the enumerations
constexpr DWORD EnumDataSize = 4096;
constexpr DWORD MaxValueNameBytes = 32768;   // 16383 characters of up to 2 bytes, and the NUL
constexpr DWORD MaxKeyNameBytes = 1024;      // 255 characters of up to 2 bytes, and more
constexpr int EnumRetries = 4;               // a value may grow between two calls

std::string_view Bytes(const ByteArray& data, size_t count)
{
    return std::string_view(reinterpret_cast<const char*>(data.data()), count);
}

// The first 4 bytes, least significant first; bytes past `size` read as 0.
std::int32_t DwordOf(const ByteArray& data, DWORD size)
{
    std::uint32_t v = 0;
    for (DWORD i = 0; i < 4 && i < size && i < data.size(); ++i) v |= std::uint32_t{data[i]} << (8 * i);
    return static_cast<std::int32_t>(v);
}

// ExpandEnvironmentStringsA of an ANSI text; the text as it is when the
// call fails. The source is taken as a C string, so it ends at a NUL.
std::string Expand(const std::string& text)
{
    DWORD need = ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
    if (need == 0) return text;
    std::string out(need, '\0');
    DWORD got = ExpandEnvironmentStringsA(text.c_str(), out.data(), need);
    if (got == 0 || got > need) return text;
    // The ANSI count may overstate for multi-byte code pages: cut at the NUL.
    out.resize(std::strlen(out.c_str()));
    return out;
}

std::wstring HexBytes(const ByteArray& data, DWORD size)
{
    static constexpr wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring out;
    if (size == 0) return out;
    out.reserve(size_t{size} * 3 - 1);
    for (DWORD i = 0; i < size; ++i) {
        if (i) out += L' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// Steps 3 to 7 of GetRegistryValue on an open key: `result` is the starting
// value and comes back unchanged when the value is missing or unreadable.
Variant QueryValue(HKEY key, const std::wstring& valueName, Variant result)
{
    const std::string name = ToAnsi(valueName);
    ByteArray data(QueryBufferSize);
    DWORD type = 0;
    DWORD size = QueryBufferSize;
    LONG status = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
        data.assign(size, 0);
        type = 0;
        status = RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
    }
    // Any failure, ERROR_FILE_NOT_FOUND or a second ERROR_MORE_DATA, leaves
    // the result: nothing relies on any other output of a failed call.
    if (status != ERROR_SUCCESS) return result;

    switch (type) {
    case REG_DWORD:
        return Variant(DwordOf(data, size));
    case REG_SZ:
        // The stored terminator is dropped; a lone NUL gives the empty text.
        if (size != 0) return Variant(FromAnsi(Bytes(data, size - 1)));
        return result;
    case REG_EXPAND_SZ:
        if (size != 0) return Variant(FromAnsi(Expand(std::string(Bytes(data, size - 1)))));
        return result;
    case REG_BINARY:
        return Variant(ByteArray(data.begin(), data.begin() + size));
    case REG_MULTI_SZ: {
        // Without its two closing NULs; shorter data holds no string at all.
        if (size < 2) return result;
        std::wstring text = FromAnsi(Bytes(data, size - 2));
        std::wstring first = text;
        if (!RegistryRoutines::TrimNull(first).empty()) return Variant(std::move(text));
        return result;
    }
    default:
        return result;
    }
}

// Steps 2 to 4 of SetRegistryValue on an open key, or on none when the
// open failed (the write then fails). The value is converted first, so a
// conversion error reaches the caller before anything is written.
bool WriteValue(HKEY key, const std::wstring& valueName, const Variant& value, std::int32_t dType)
{
    ByteArray bytes;
    size_t count = 0;
    switch (dType) {
    case REG_DWORD: {
        const std::uint32_t v = static_cast<std::uint32_t>(value.ToLong());
        bytes = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
        count = 4;
        break;
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
        // The count leaves the terminator out, but the byte after the text
        // is a NUL, and the system then stores the terminator too (when the
        // text does not already end in one).
        const std::string text = ToAnsi(value.ToText());
        bytes.assign(text.begin(), text.end());
        count = bytes.size();
        bytes.push_back(0);
        break;
    }
    case REG_BINARY:
        bytes = value.ToBytes();
        count = bytes.size();
        break;
    default:
        return false;  // a type outside the table: nothing is written
    }
    if (!key) return false;
    return RegSetValueExA(key, ToAnsi(valueName).c_str(), 0, static_cast<DWORD>(dType), bytes.data(),
                          static_cast<DWORD>(count)) == ERROR_SUCCESS;
}

// A registry connection. Connecting to this machine may hand back the root
// handle itself (Wine does so for every root): that handle is the caller's
// and is not closed here; any other handle it gives is owned and closed.
class Connection {
public:
    // RegConnectRegistryA, with NULL for an empty name: that is this machine.
    LONG Open(const std::wstring& computer, HKEY root)
    {
        const std::string name = ToAnsi(computer);
        HKEY h = nullptr;
        LONG status = RegConnectRegistryA(name.empty() ? nullptr : name.c_str(), root, &h);
        if (status != ERROR_SUCCESS) return status;
        m_key = h;
        if (h != root) m_owned.reset(h);
        return status;
    }
    HKEY get() const noexcept { return m_key; }

private:
    UniqueHKey m_owned;
    HKEY m_key = nullptr;
};

// The key an enumeration reads: `hkey` itself for an empty name, else its
// subkey `KeyName` opened for reading into `opened`. False when that fails.
bool OpenToEnumerate(HKEY hkey, const std::wstring& KeyName, UniqueHKey& opened, HKEY& key)
{
    if (KeyName.empty()) {
        key = hkey;
        return true;
    }
    if (RegOpenKeyExA(hkey, ToAnsi(KeyName).c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS) return false;
    key = opened.get();
    return true;
}

}  // namespace

bool RegistryRoutines::KeyExists() const
{
    UniqueHKey key;
    return RegOpenKeyExA(m_hkey, ToAnsi(ValueKeyPath()).c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

std::wstring RegistryRoutines::CreateKey(const std::optional<Variant>& KeyName) const
{
    const std::wstring name = KeyName ? KeyName->ToText() : m_subkey;
    const std::string path = ToAnsi(m_keyRoot + L"\\" + name);
    SECURITY_ATTRIBUTES security = m_security;
    char noClass[] = "";
    UniqueHKey key;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExA(m_hkey, path.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  &security, key.put(), &disposition);
    if (status != ERROR_SUCCESS) return std::wstring();
    return std::to_wstring(status);
}

std::int32_t RegistryRoutines::DeleteKey(const std::wstring& KeyName) const
{
    return RegDeleteKeyA(m_hkey, ToAnsi(m_keyRoot + L"\\" + KeyName).c_str());
}

std::int32_t RegistryRoutines::DeleteValue(const std::wstring& ValueName) const
{
    UniqueHKey key;
    LONG status = RegOpenKeyExA(m_hkey, ToAnsi(ValueKeyPath()).c_str(), 0, KEY_ALL_ACCESS, key.put());
    if (status != ERROR_SUCCESS) return status;
    return RegDeleteValueA(key.get(), ToAnsi(ValueName).c_str());
}

Collection<std::wstring> RegistryRoutines::EnumRegistryKeys(HKEY hkey, const std::wstring& KeyName) const
{
    Collection<std::wstring> result;
    UniqueHKey opened;
    HKEY key = nullptr;
    if (!OpenToEnumerate(hkey, KeyName, opened, key)) return result;
    std::vector<char> name(EnumNameChars);
    for (DWORD index = 0;;) {
        DWORD nameLen = static_cast<DWORD>(name.size());
        // The class is not asked for: a key that has one would answer
        // ERROR_MORE_DATA for it, which reads like a short name buffer.
        FILETIME lastWrite;
        LONG status = RegEnumKeyExA(key, index, name.data(), &nameLen, nullptr, nullptr, nullptr, &lastWrite);
        if (status == ERROR_MORE_DATA && name.size() < MaxKeyNameBytes) {
            // 255 characters may take more than 260 bytes in a multi-byte
            // code page: once more, with room for any key name.
            name.resize(MaxKeyNameBytes);
            continue;
        }
        // Any failure ends the loop, not only ERROR_NO_MORE_ITEMS: a bad
        // handle or a lost key would otherwise fail at every index forever.
        if (status != ERROR_SUCCESS) break;
        std::wstring text = FromAnsi(std::string_view(name.data(), nameLen));
        TrimNull(text);
        // Two names can meet in one ANSI text (characters outside the code
        // page): the first is kept, as Add would raise for the second.
        if (!result.Exists(text)) result.Add(text, text);
        ++index;
    }
    return result;
}

Collection<Variant> RegistryRoutines::EnumRegistryValues(HKEY hkey, const std::wstring& KeyName) const
{
    Collection<Variant> result;
    UniqueHKey opened;
    HKEY key = nullptr;
    if (!OpenToEnumerate(hkey, KeyName, opened, key)) return result;
    std::vector<char> name(EnumNameChars);
    ByteArray data(EnumDataSize);
    for (DWORD index = 0;; ++index) {
        DWORD nameLen = 0, type = 0, size = 0;
        LONG status = ERROR_MORE_DATA;
        for (int attempt = 0; attempt < EnumRetries && status == ERROR_MORE_DATA; ++attempt) {
            nameLen = static_cast<DWORD>(name.size());
            size = static_cast<DWORD>(data.size());
            type = 0;
            status = RegEnumValueA(key, index, name.data(), &nameLen, nullptr, &type, data.data(), &size);
            if (status == ERROR_MORE_DATA) {
                // Either buffer may be the short one: the data reports its
                // size; a name of 260 characters or more needs the long buffer.
                if (size > data.size()) data.resize(size);
                else name.resize(MaxValueNameBytes);
            }
        }
        if (status != ERROR_SUCCESS) break;

        std::wstring valueName = FromAnsi(std::string_view(name.data(), nameLen));
        Variant value;
        switch (type) {
        case REG_SZ:
            value = size != 0 ? FromAnsi(Bytes(data, size - 1)) : std::wstring();
            break;
        case REG_EXPAND_SZ:
            if (size != 0) {
                std::wstring text = FromAnsi(Expand(std::string(Bytes(data, size - 1))));
                value = TrimNull(text);
            } else {
                value = std::wstring();
            }
            break;
        case REG_BINARY:
            value = HexBytes(data, size);
            break;
        case REG_DWORD:
            value = DwordOf(data, size);
            break;
        case REG_MULTI_SZ: {
            std::wstring text = size >= 2 ? FromAnsi(Bytes(data, size - 2)) : std::wstring();
            for (auto& c : text)
                if (c == L'\0') c = L',';
            value = std::move(text);
            break;
        }
        default:
            break;  // other types: empty
        }
        if (!result.Exists(valueName)) result.Add(valueName, std::move(value));  // see EnumRegistryKeys
    }
    return result;
}

Variant RegistryRoutines::GetRegistryValue(const std::wstring& ValueName,
                                           const std::optional<Variant>& DefaultValue) const
{
    Variant result = DefaultValue.value_or(Variant());
    UniqueHKey key;
    if (RegOpenKeyExA(m_hkey, ToAnsi(ValueKeyPath()).c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return result;
    return QueryValue(key.get(), ValueName, std::move(result));
}

bool RegistryRoutines::SetRegistryValue(const std::wstring& ValueName, const Variant& Value,
                                        std::int32_t DType) const
{
    // Opens, never creates: a missing key makes the call fail.
    UniqueHKey key;
    if (RegOpenKeyExA(m_hkey, ToAnsi(ValueKeyPath()).c_str(), 0, KEY_WRITE, key.put()) != ERROR_SUCCESS)
        return false;
    return WriteValue(key.get(), ValueName, Value, DType);
}

Variant RegistryRoutines::ReadRemoteRegistryValue(const std::wstring& sRemoteComputer, HKEY hkey,
                                                  const std::wstring& ValueName,
                                                  const std::optional<std::wstring>& KeyPath) const
{
    const std::string path = ToAnsi(KeyPath ? *KeyPath : ValueKeyPath());
    Connection connection;
    if (connection.Open(sRemoteComputer, hkey) != ERROR_SUCCESS) return Variant(L"Error!");
    // A failed open makes the query fail, which leaves the empty result.
    UniqueHKey key;
    if (RegOpenKeyExA(connection.get(), path.c_str(), 0, KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS)
        return Variant();
    return QueryValue(key.get(), ValueName, Variant());
}

bool RegistryRoutines::WriteRemoteRegistryValue(const std::wstring& sRemoteComputer, HKEY hkey,
                                                const std::wstring& ValueName, const Variant& Value,
                                                std::int32_t DType, const std::optional<std::wstring>& KeyPath) const
{
    const std::string path = ToAnsi(KeyPath ? *KeyPath : ValueKeyPath());
    Connection connection;
    if (connection.Open(sRemoteComputer, hkey) != ERROR_SUCCESS) return false;
    // Status not tested: a failed open leaves no key, and
    // the write then fails after the value has been converted.
    UniqueHKey key;
    RegOpenKeyExA(connection.get(), path.c_str(), 0, KEY_ALL_ACCESS, key.put());
    return WriteValue(key.get(), ValueName, Value, DType);
}

std::wstring RegistryRoutines::TrimNull(std::wstring& item)
{
    const auto pos = item.find(L'\0');
    if (pos != std::wstring::npos) item.erase(pos);
    return item;
}
