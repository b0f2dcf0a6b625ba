// RegistryRoutines: the registry behind three properties that
// name a key (`hkey`, `KeyRoot`, `Subkey`) and operations on it: create,
// test and delete keys and values, read and write values with type
// conversion, enumerate subkeys and values, and reach another computer's
// registry. Everything goes through the ANSI Reg* functions of advapi32;
// every key an operation opens is closed before it returns, and an object
// holds no open key between calls.
//
// Failures come back through results (a default or empty value, false, a
// status, an empty collection, "" or "Error!"), never by throwing. The one
// exception: a `Value` that cannot be converted to the kind its `DType`
// needs raises the conversion error of Variant (13 type mismatch,
// 6 overflow), and nothing is written.
//
// Choices made here:
// - `hkey` is kept as an HKEY, not a 32-bit integer: on 64-bit Windows a
//   key handle is pointer-sized, and HKEY round-trips both the predefined
//   roots (HKEY_CURRENT_USER is a sign-extended 32-bit value) and opened
//   keys. The default is 0 (no key).
// - A `DType` outside 1, 2, 3, 4 and 7: the setters write nothing and
//   return false.
// - `CreateKey` with `KeyName` omitted creates (or opens) the value key
//   itself, `KeyRoot` + "\" + `Subkey`, and reports like any other call.
// - REG_MULTI_SZ data shorter than 2 bytes reads as if it held no strings:
//   `GetRegistryValue` gives the default (empty), the enumeration "".
// - REG_BINARY data of 0 bytes reads as an empty byte array, and as the
//   text "" in the enumeration.
// - The enumeration grows its data buffer to whatever a value needs, so
//   REG_BINARY data beyond 32768 bytes is listed whole; the value-name
//   buffer grows too (up to the registry's limit) for names of 260
//   characters or more.
// - The enumerations stop at any failure of RegEnumKeyExA/RegEnumValueA,
//   not only at ERROR_NO_MORE_ITEMS.
// - `EnumRegistryValues` gives empty as the value of any type other than
//   REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD and REG_MULTI_SZ.
// - REG_DWORD data shorter than 4 bytes reads with the missing high bytes 0.
// - A query that still fails after growing its buffer (the value grew in
//   between) counts as failed: the reader's starting result comes back.
// - When ExpandEnvironmentStringsA fails, REG_EXPAND_SZ text reads as
//   stored, unexpanded.
// - Order: `SetRegistryValue` opens the key first, so on a
//   missing key it returns false without converting `Value`; the remote
//   writer does not test its open, so it converts (and may raise) first.
// - Text is written with the ANSI byte count of the text (the
//   "length in characters", the same in single-byte code pages).
// - A connection to this machine may be the root handle itself (Wine hands
//   back the root for every local connection): that handle belongs to the
//   caller and is not closed; any other connection handle is.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/Collection.h"
#include "support/Variant.h"

class RegistryRoutines {
public:
    // Registry type codes accepted by the setters (`DType`).
    static constexpr std::int32_t TypeSz = REG_SZ;                 // 1
    static constexpr std::int32_t TypeExpandSz = REG_EXPAND_SZ;    // 2
    static constexpr std::int32_t TypeBinary = REG_BINARY;         // 3
    static constexpr std::int32_t TypeDword = REG_DWORD;           // 4
    static constexpr std::int32_t TypeMultiSz = REG_MULTI_SZ;      // 7

    // Properties; each setter takes `vData`, and no operation changes them.
    HKEY hkey() const noexcept { return m_hkey; }
    void hkey(HKEY vData) noexcept { m_hkey = vData; }
    const std::wstring& KeyRoot() const noexcept { return m_keyRoot; }
    void KeyRoot(const std::wstring& vData) { m_keyRoot = vData; }
    const std::wstring& Subkey() const noexcept { return m_subkey; }
    void Subkey(const std::wstring& vData) { m_subkey = vData; }

    // True when the value key opens for reading.
    bool KeyExists() const;

    // Creates KeyRoot\KeyName (or opens it when it exists, leaving its values
    // alone): "0" on success, "" on failure. Omitted: KeyRoot\Subkey.
    std::wstring CreateKey(const std::optional<Variant>& KeyName = std::nullopt) const;

    // RegDeleteKeyA of KeyRoot\KeyName; its status, 0 for success.
    std::int32_t DeleteKey(const std::wstring& KeyName) const;

    // Deletes a value of the value key; the status, 0 for success.
    std::int32_t DeleteValue(const std::wstring& ValueName) const;

    // The names of the subkeys of `KeyName` under `hkey` (of `hkey` itself
    // when `KeyName` is empty; that handle is not closed), each under its
    // own name.
    Collection<std::wstring> EnumRegistryKeys(HKEY hkey, const std::wstring& KeyName) const;

    // The values of `KeyName` under `hkey` (or of `hkey` itself), each under
    // its name: REG_SZ and REG_EXPAND_SZ (expanded) as text, REG_DWORD as
    // a 32-bit integer, REG_BINARY as hex text "00 0A FF", REG_MULTI_SZ as
    // its strings joined by ",".
    Collection<Variant> EnumRegistryValues(HKEY hkey, const std::wstring& KeyName) const;

    // A value of the value key, converted by its registry type; the default
    // (or empty) when the key, the value or a readable type is missing.
    Variant GetRegistryValue(const std::wstring& ValueName,
                             const std::optional<Variant>& DefaultValue = std::nullopt) const;

    // Writes a value into the existing value key (never creates it); true
    // when the write succeeded.
    bool SetRegistryValue(const std::wstring& ValueName, const Variant& Value, std::int32_t DType) const;

    // As GetRegistryValue (without a default) in `sRemoteComputer`'s
    // registry under the predefined root `hkey`, at `KeyPath` or else the
    // value key; the text "Error!" when the connection fails. An empty
    // computer name means this machine.
    Variant ReadRemoteRegistryValue(const std::wstring& sRemoteComputer, HKEY hkey,
                                    const std::wstring& ValueName,
                                    const std::optional<std::wstring>& KeyPath = std::nullopt) const;

    // As SetRegistryValue in `sRemoteComputer`'s registry; false when the
    // connection, the open or the write fails.
    bool WriteRemoteRegistryValue(const std::wstring& sRemoteComputer, HKEY hkey,
                                  const std::wstring& ValueName, const Variant& Value, std::int32_t DType,
                                  const std::optional<std::wstring>& KeyPath = std::nullopt) const;

    // Cuts `item` before its first NUL (changing the caller's text) and
    // returns it.
    static std::wstring TrimNull(std::wstring& item);

private:
    std::wstring ValueKeyPath() const { return m_keyRoot + L"\\" + m_subkey; }

    HKEY m_hkey = nullptr;
    std::wstring m_keyRoot;
    std::wstring m_subkey;
    // Never filled in (all fields 0): CreateKey passes it, so keys get the
    // default security and handles are not inheritable.
    SECURITY_ATTRIBUTES m_security{};
};
