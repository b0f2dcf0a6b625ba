// The fixture of the RegistryRoutines tests, on the real registry of the
// test prefix. Each test works under its own scratch key
// HKCU\Software\TavelinTests\<suite>.<test>.<process id>, made in SetUp and
// deleted with everything under it in TearDown. The fixture reads and
// writes raw bytes with the Reg* functions directly, so the class is
// checked against what the registry really holds.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "support/Ansi.h"
#include "support/Handles.h"
#include "support/RegistryRoutines.h"

namespace registrytest {

inline std::string Raw(const char* s, size_t n) { return std::string(s, n); }

class RegistryRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_base = std::string("Software\\TavelinTests\\") + info->test_suite_name() + "." + info->name() + "." +
                 std::to_string(GetCurrentProcessId());
        RemoveScratch();
        UniqueHKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        reg.hkey(HKEY_CURRENT_USER);
        reg.KeyRoot(FromAnsi(m_base));
        reg.Subkey(L"Values");
    }

    void TearDown() override
    {
        RemoveScratch();
        EXPECT_FALSE(KeyExistsRaw(m_base));
        // Fails, harmlessly, while another test's scratch key is still there.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\TavelinTests");
    }

    void RemoveScratch()
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, m_base.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, m_base.c_str());
    }

    std::string ValuesPath() const { return m_base + "\\Values"; }

    static bool KeyExistsRaw(const std::string& path)
    {
        UniqueHKey key;
        return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    void MakeKey(const std::string& path)
    {
        UniqueHKey key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
    }

    // Stores exactly these bytes under the value key.
    void RawSet(const char* name, DWORD type, const std::string& bytes)
    {
        UniqueHKey key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, KEY_WRITE, key.put()), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key.get(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                 static_cast<DWORD>(bytes.size())),
                  ERROR_SUCCESS);
    }

    // The type and bytes stored under the value key, or nothing.
    std::optional<std::pair<DWORD, std::string>> RawGet(const char* name)
    {
        UniqueHKey key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
            return std::nullopt;
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        std::string data(size, '\0');
        if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        data.resize(size);
        return std::make_pair(type, data);
    }

    std::string m_base;
    RegistryRoutines reg;
};

inline std::wstring Text(const Variant& v)
{
    const auto* s = v.Get<std::wstring>();
    return s ? *s : L"<not text>";
}

}  // namespace registrytest

// Readable failure messages: the kind and the value.
inline void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "kind " << v.Kind();
    if (v.Kind() == KindByteArray) {
        *os << " bytes " << v.ToBytes().size();
    } else {
        std::wstring t = v.ToText();
        for (auto& c : t)
            if (c == L'\0') c = L'|';
        *os << " \"" << ToAnsi(t) << "\"";
    }
}
