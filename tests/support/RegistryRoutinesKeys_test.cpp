// RegistryRoutines' keys against the real registry of the test prefix
// (fixture in RegistryScratch.h): creating, testing and deleting keys and
// values, enumeration, the remote connection on this machine, and the
// closing of every key an operation opens.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "RegistryScratch.h"
#include "support/Ansi.h"
#include "support/Handles.h"
#include "support/RaisedError.h"
#include "support/RegistryRoutines.h"

using namespace registrytest;

// The class calls advapi32 through this program's import table; a test
// swaps a slot of it for the length of one scope, to make a call fail that
// Wine never fails, or to count the keys that are opened and closed.
extern "C" LSTATUS(WINAPI* __imp_RegConnectRegistryA)(LPCSTR, HKEY, PHKEY);
// Each slot is declared as a pointer variable so a test can read the function it holds and write
// another in its place; the signatures match the advapi32 functions, since the class calls through
// the slots with those arguments.
extern "C" LSTATUS(WINAPI* __imp_RegOpenKeyExA)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
extern "C" LSTATUS(WINAPI* __imp_RegCreateKeyExA)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM,
                                                 LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
extern "C" LSTATUS(WINAPI* __imp_RegCloseKey)(HKEY);

namespace {

// Puts a replacement function pointer into one import slot for the life of the object. Fn is the
// pointer type, as in the slot. Copying is deleted because each copy would restore the same saved
// pointer, and a late copy could undo a newer swap.
template <typename Fn>
class ScopedImport {
public:
    // Swap runs in the initialiser, so the replacement is in place before the body, and m_saved
    // keeps whatever the slot held before, which may itself be another test's swap.
    ScopedImport(Fn* slot, Fn replacement) : m_slot(slot), m_saved(Swap(slot, replacement)) {}
    // Restoring in the destructor undoes the swap even when an ASSERT leaves the test early.
    ~ScopedImport() { Swap(m_slot, m_saved); }
    ScopedImport(const ScopedImport&) = delete;
    ScopedImport& operator=(const ScopedImport&) = delete;

private:
    // Changes the page's protection to allow the write, exchanges the pointer, then sets the
    // protection back; returns the pointer that was there.
    static Fn Swap(Fn* slot, Fn fn)
    {
        DWORD old = 0;
        VirtualProtect(slot, sizeof(Fn), PAGE_READWRITE, &old);
        Fn previous = std::exchange(*slot, fn);
        // The first call stored the page's earlier protection in old, and that is what is put back
        // here.
        VirtualProtect(slot, sizeof(Fn), old, &old);
        return previous;
    }
    // The slot that the destructor writes back to.
    Fn* m_slot;
    // The pointer the slot held before the swap.
    Fn m_saved;
};

// ----------------------------------------------------- keys and deletions

TEST_F(RegistryRoutinesTest, CreateKeyCreatesOrOpensAndKeepsValues)
{
    // Written straight to the registry with its terminator, so the check below shows that creating
    // an existing key leaves its values alone.
    RawSet("keep", REG_SZ, Raw("me\0", 3));
    // Existing key: "0", values untouched.
    EXPECT_EQ(reg.CreateKey(Variant(L"Values")), L"0");
    EXPECT_EQ(reg.GetRegistryValue(L"keep"), Variant(L"me"));
    // New key, and a name given as a number is taken as text.
    EXPECT_EQ(reg.CreateKey(Variant(L"Fresh")), L"0");
    // KeyExistsRaw looks in the registry itself, not through the class.
    EXPECT_TRUE(KeyExistsRaw(m_base + "\\Fresh"));
    EXPECT_EQ(reg.CreateKey(Variant(7)), L"0");
    EXPECT_TRUE(KeyExistsRaw(m_base + "\\7"));
    // Omitted name: the value key itself.
    RegistryRoutines r = reg;
    // Only the copy's Subkey changes; the fixture's reg still points at Values.
    r.Subkey(L"FromSubkey");
    // With no name, CreateKey makes the key the copy points at: Values\FromSubkey.
    EXPECT_EQ(r.CreateKey(), L"0");
    EXPECT_TRUE(r.KeyExists());
    // Each level with a call of its own, parent first, as the settings module does.
    r.KeyRoot(FromAnsi(m_base));
    // KeyRoot sets the path CreateKey makes its name under, so this makes base\Orvanel.
    EXPECT_EQ(r.CreateKey(Variant(L"Orvanel")), L"0");
    // The root moves down one level, so the next call makes base\Orvanel\Tavelin.
    r.KeyRoot(FromAnsi(m_base) + L"\\Orvanel");
    EXPECT_EQ(r.CreateKey(Variant(L"Tavelin")), L"0");
    // Values now go to Tavelin, relative to the root just set.
    r.Subkey(L"Tavelin");
    // The last argument follows the registry type numbers: 1 is REG_SZ, as the remote test
    // confirms by reading back REG_SZ.
    EXPECT_TRUE(r.SetRegistryValue(L"RokuIP", L"10.0.0.7", 1));
    EXPECT_EQ(r.GetRegistryValue(L"RokuIP"), Variant(L"10.0.0.7"));
}

TEST_F(RegistryRoutinesTest, CreateKeyFailureGivesEmptyText)
{
    // Without a root handle the create cannot succeed, so the result is empty text and not "0".
    RegistryRoutines noRoot;  // hkey 0
    noRoot.KeyRoot(FromAnsi(m_base));
    EXPECT_EQ(noRoot.CreateKey(Variant(L"X")), L"");
    // Key names are limited to 255 characters.
    EXPECT_EQ(reg.CreateKey(Variant(std::wstring(300, L'k'))), L"");
    // The failed create left nothing: the base still has just its one subkey.
    EXPECT_EQ(reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(m_base)).Count(), 1);
}

TEST_F(RegistryRoutinesTest, KeyExistsTestsTheValueKey)
{
    EXPECT_TRUE(reg.KeyExists());
    RegistryRoutines r = reg;
    r.Subkey(L"Absent");
    EXPECT_FALSE(r.KeyExists());
    // With the handle cleared, even the existing Values key is reported absent, so the test
    // depends on the handle and not only on the path.
    r.hkey(nullptr);
    r.Subkey(L"Values");
    EXPECT_FALSE(r.KeyExists());
}

TEST_F(RegistryRoutinesTest, DeleteKeyAndDeleteValueReportTheStatus)
{
    MakeKey(m_base + "\\Gone");
    EXPECT_EQ(reg.DeleteKey(L"Gone"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExistsRaw(m_base + "\\Gone"));
    // A second delete gives ERROR_FILE_NOT_FOUND and not success.
    EXPECT_EQ(reg.DeleteKey(L"Gone"), ERROR_FILE_NOT_FOUND);

    RawSet("v", REG_SZ, Raw("x\0", 2));
    EXPECT_EQ(reg.DeleteValue(L"v"), ERROR_SUCCESS);
    // RawGet gives no value once the value is gone.
    EXPECT_FALSE(RawGet("v"));
    EXPECT_EQ(reg.DeleteValue(L"v"), ERROR_FILE_NOT_FOUND);
    RegistryRoutines r = reg;
    r.Subkey(L"Absent");
    // When the key itself is missing the same status comes back.
    EXPECT_EQ(r.DeleteValue(L"v"), ERROR_FILE_NOT_FOUND);
}

// ------------------------------------------------------------ enumeration

TEST_F(RegistryRoutinesTest, EnumRegistryKeysListsSubkeysByName)
{
    for (const char* name : {"One", "Two", "Three"}) MakeKey(ValuesPath() + "\\" + name);
    // A grandchild, which must not count: only the three direct subkeys are listed.
    MakeKey(ValuesPath() + "\\One\\Nested");
    auto keys = reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(ValuesPath()));
    ASSERT_EQ(keys.Count(), 3);
    // Lookup ignores case: "ONE" finds "One", and Item gives back the stored name, which matches
    // ignoring case.
    for (const wchar_t* name : {L"ONE", L"two", L"Three"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(keys.Exists(name));
        EXPECT_EQ(_wcsicmp(keys.Item(name).c_str(), name), 0);
    }
    // Key and Item by position count from 1 and agree, since each name is stored under itself.
    for (long i = 1; i <= keys.Count(); ++i) EXPECT_EQ(keys.Key(i), keys.Item(i));

    // Empty name: the given handle itself, which stays open.
    UniqueHKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (ValuesPath() + "\\One").c_str(), 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    auto nested = reg.EnumRegistryKeys(key.get(), L"");
    ASSERT_EQ(nested.Count(), 1);
    EXPECT_EQ(nested.Item(1), L"Nested");
    // Querying the handle after the enumeration still succeeds and sees the one subkey.
    DWORD subkeys = 0;
    EXPECT_EQ(RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 1u);
}

TEST_F(RegistryRoutinesTest, EnumRegistryKeysListsKeysThatHaveAClassName)
{
    // A key's class name is no part of its listing: a key that has one must
    // not end the enumeration.
    for (const char* name : {"A", "B", "C"}) {
        // The buffer is writable because RegCreateKeyExA takes the class as LPSTR.
        char keyClass[] = "SomeClass";
        UniqueHKey key;
        // Only B gets a class name, so a listing that stops at B would count one.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (ValuesPath() + "\\" + name).c_str(), 0,
                                  name[0] == 'B' ? keyClass : nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
                  ERROR_SUCCESS);
    }
    auto keys = reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(ValuesPath()));
    ASSERT_EQ(keys.Count(), 3);
    for (const wchar_t* name : {L"A", L"B", L"C"}) EXPECT_TRUE(keys.Exists(name)) << name;
}

TEST_F(RegistryRoutinesTest, EnumRegistryKeysEndsOnAnyFailure)
{
    EXPECT_EQ(reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(m_base + "\\Absent")).Count(), 0);
    // The Values key exists but has no subkeys yet, so an empty list is correct here too.
    EXPECT_EQ(reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(ValuesPath())).Count(), 0);
    // A handle that is no key fails at index 0 with a status other than
    // ERROR_NO_MORE_ITEMS; the loop must still end.
    EXPECT_EQ(reg.EnumRegistryKeys(nullptr, L"").Count(), 0);
    EXPECT_EQ(reg.EnumRegistryKeys(reinterpret_cast<HKEY>(0x5678), L"").Count(), 0);
}

TEST_F(RegistryRoutinesTest, EnumRegistryValuesConvertsEachType)
{
    // Gives REG_EXPAND_SZ a known expansion: "%TAVELIN_REG_TEST%\a" becomes "xyz\a".
    ASSERT_TRUE(SetEnvironmentVariableA("TAVELIN_REG_TEST", "xyz"));
    // Data sizes include terminators. Binary becomes two capital hex digits per byte with spaces,
    // as 05 1F A0. The DWORD bytes FB FF FF FF read little-endian as 0xFFFFFFFB, signed -5.
    // Multi-strings are joined by commas, so an empty first string leaves ",b". A QWORD gives an
    // empty Variant, and the empty name is the key's default value.
    struct Case { const char* name; DWORD type; std::string data; Variant want; } cases[] = {
        {"sz", REG_SZ, Raw("hello\0", 6), Variant(L"hello")},
        {"sz empty", REG_SZ, "", Variant(L"")},
        {"expand", REG_EXPAND_SZ, Raw("%TAVELIN_REG_TEST%\\a\0", 21), Variant(L"xyz\\a")},
        {"expand empty", REG_EXPAND_SZ, "", Variant(L"")},
        {"binary", REG_BINARY, Raw("\x00\x0A\xFF", 3), Variant(L"00 0A FF")},
        {"binary example", REG_BINARY, Raw("\x05\x1F\xA0", 3), Variant(L"05 1F A0")},
        {"binary one", REG_BINARY, Raw("\x7F", 1), Variant(L"7F")},
        {"binary empty", REG_BINARY, "", Variant(L"")},
        {"dword", REG_DWORD, Raw("\xFB\xFF\xFF\xFF", 4), Variant(-5)},
        {"multi", REG_MULTI_SZ, Raw("a\0b\0\0", 5), Variant(L"a,b")},
        {"multi first empty", REG_MULTI_SZ, Raw("\0b\0\0", 4), Variant(L",b")},
        {"multi 1 byte", REG_MULTI_SZ, Raw("\0", 1), Variant(L"")},
        {"multi no bytes", REG_MULTI_SZ, "", Variant(L"")},
        {"qword", REG_QWORD, Raw("\1\0\0\0\0\0\0\0", 8), Variant()},
        {"", REG_SZ, Raw("default value\0", 14), Variant(L"default value")},
    };
    for (auto& c : cases) RawSet(c.name, c.type, c.data);
    auto values = reg.EnumRegistryValues(HKEY_CURRENT_USER, FromAnsi(ValuesPath()));
    // Fifteen cases, the default value included.
    EXPECT_EQ(values.Count(), static_cast<long>(std::size(cases)));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring name = FromAnsi(c.name);
        ASSERT_TRUE(values.Exists(name));
        EXPECT_EQ(values.Item(name), c.want);
        // Kind is checked apart from equality, so -5 must come back as a number and the QWORD as
        // empty.
        EXPECT_EQ(values.Item(name).Kind(), c.want.Kind());
    }
}

TEST_F(RegistryRoutinesTest, EnumRegistryValuesGrowsItsBuffers)
{
    // Data past the 4096-byte first try, binary past the 32768 of the
    // original's 16-bit counter, and a value name of 300 characters.
    std::string text(5000, 'k');
    // 5000 characters and a terminator pass the 4096-byte first try.
    RawSet("text", REG_SZ, text + '\0');
    std::string bytes(40000, '\0');
    // Bytes count 0 to 255 over and over, so any position's hex is known.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
    RawSet("bin", REG_BINARY, bytes);
    std::string longName(300, 'n');
    // A 300-character name, past the usual 255.
    RawSet(longName.c_str(), REG_DWORD, Raw("\x2A\0\0\0", 4));
    RawSet("after", REG_DWORD, Raw("\1\0\0\0", 4));  // a short value after a long one

    auto values = reg.EnumRegistryValues(HKEY_CURRENT_USER, FromAnsi(ValuesPath()));
    // Four values: text, bin, the long name and after.
    ASSERT_EQ(values.Count(), 4);
    EXPECT_EQ(values.Item(L"text"), Variant(FromAnsi(text)));
    std::wstring hex = Text(values.Item(L"bin"));
    // Two digits and a space per byte, less the last space: 40000 × 3 − 1 = 119999.
    ASSERT_EQ(hex.size(), 40000u * 3 - 1);
    EXPECT_EQ(hex.substr(0, 12), L"00 01 02 03 ");
    // Byte 255 starts at 255 × 3 = 765 and reads "FF", then the count wraps to 00 01.
    EXPECT_EQ(hex.substr(255 * 3, 8), L"FF 00 01");
    EXPECT_EQ(hex.substr(hex.size() - 5), L"3E 3F");  // 39999 % 256 = 63
    // 0x2A is 42.
    EXPECT_EQ(values.Item(FromAnsi(longName)), Variant(42));
    EXPECT_EQ(values.Item(L"after"), Variant(1));
}

TEST_F(RegistryRoutinesTest, EnumerationKeepsTheFirstOfNamesThatMeetInAnsi)
{
    // Characters outside the code page all come out as one substitute, so
    // two registry names give one ANSI name; the enumeration must not raise
    // the collection's duplicate-key error.
    UniqueHKey key;
    // Full access, since values and subkeys are written through the W functions on this handle.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, KEY_ALL_ACCESS, key.put()), ERROR_SUCCESS);
    for (const wchar_t* name : {L"\u4E00", L"\u4E01"}) {
        DWORD one = 1;
        // Each name is both a value and a subkey, so both enumerations meet the collision.
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
                  ERROR_SUCCESS);
        UniqueHKey sub;
        ASSERT_EQ(RegCreateKeyExW(key.get(), name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.put(), nullptr),
                  ERROR_SUCCESS);
    }
    const std::wstring path = FromAnsi(ValuesPath());
    // Declared outside so ASSERT_NO_THROW can assign to them.
    Collection<Variant> values;
    Collection<std::wstring> keys;
    ASSERT_NO_THROW(values = reg.EnumRegistryValues(HKEY_CURRENT_USER, path));
    ASSERT_NO_THROW(keys = reg.EnumRegistryKeys(HKEY_CURRENT_USER, path));
    // Only the first of the two colliding names is kept, one in each collection.
    EXPECT_EQ(values.Count(), 1);
    EXPECT_EQ(keys.Count(), 1);
}

TEST_F(RegistryRoutinesTest, EnumRegistryValuesOfTheGivenHandleAndFailures)
{
    RawSet("v", REG_DWORD, Raw("\3\0\0\0", 4));
    UniqueHKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS);
    // An empty path lists the values of the handle given.
    auto values = reg.EnumRegistryValues(key.get(), L"");
    ASSERT_EQ(values.Count(), 1);
    EXPECT_EQ(values.Key(1), L"v");
    EXPECT_EQ(values.Item(1), Variant(3));
    // The handle was not closed.
    DWORD count = 0;
    // count takes the values-count argument; success and a count of 1 show the handle still works.
    EXPECT_EQ(RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 1u);

    EXPECT_EQ(reg.EnumRegistryValues(HKEY_CURRENT_USER, FromAnsi(m_base + "\\Absent")).Count(), 0);
    EXPECT_EQ(reg.EnumRegistryValues(nullptr, L"").Count(), 0);
    // Not an open key, so the listing fails and comes back empty.
    EXPECT_EQ(reg.EnumRegistryValues(reinterpret_cast<HKEY>(0x5678), L"").Count(), 0);
}

// ---------------------------------------------------- remote (this machine)

TEST_F(RegistryRoutinesTest, RemoteReadAndWriteOnThisMachine)
{
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // The length is in characters, which for a char buffer equals its size.
    DWORD len = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &len));
    const std::wstring path = FromAnsi(ValuesPath());
    // Three ways of naming this machine: empty, the bare name, and the name with leading
    // backslashes; each must reach the same registry.
    for (std::wstring name : {std::wstring(), FromAnsi(computer), L"\\\\" + FromAnsi(computer)}) {
        SCOPED_TRACE(testing::Message() << "computer '" << ToAnsi(name) << "'");
        // With a KeyPath.
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", L"10.0.0.7", 1, path));
        EXPECT_EQ(RawGet("ip"), std::make_pair(DWORD{REG_SZ}, Raw("10.0.0.7\0", 9)));
        EXPECT_EQ(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", path), Variant(L"10.0.0.7"));
        // Without one: the value key of the properties.
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"n", -7, 4));
        EXPECT_EQ(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"n"), Variant(-7));
        // Type 3 is REG_BINARY; the bytes come back as a ByteArray.
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"b", ByteArray{0, 10, 255}, 3));
        EXPECT_EQ(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"b"), Variant(ByteArray{0, 10, 255}));
        // Missing value or path: empty, no default.
        EXPECT_TRUE(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"absent").IsEmpty());
        EXPECT_TRUE(
            reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", FromAnsi(m_base + "\\Absent")).IsEmpty());
        EXPECT_FALSE(
            reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", L"x", 1, FromAnsi(m_base + "\\Absent")));
        // The failed write opens the key without creating it, so the missing path stays missing.
        EXPECT_FALSE(KeyExistsRaw(m_base + "\\Absent"));
    }
}

// Wine connects to this machine for any root, so a failing connection is
// made by swapping RegConnectRegistryA in the import table.
struct FakeConnect {
    // The computer name the last refused call was given.
    static inline std::string lastComputer;
    // Whether that name was a null pointer.
    static inline bool nullName = false;
    // The handle NewHandle last gave out.
    static inline HKEY handed = nullptr;

    // Records what it was given and fails as an unreachable machine would.
    static LSTATUS WINAPI Refuse(LPCSTR computer, HKEY, PHKEY)
    {
        nullName = computer == nullptr;
        lastComputer = computer ? computer : "";
        return ERROR_BAD_NETPATH;
    }
    // Connects to HKEY_CURRENT_USER with a new handle of its own.
    static LSTATUS WINAPI NewHandle(LPCSTR, HKEY, PHKEY out)
    {
        // RegOpenCurrentUser gives a handle of its own, unlike the predefined HKEY_CURRENT_USER,
        // so the test can see whether the class closes it.
        LSTATUS s = RegOpenCurrentUser(KEY_ALL_ACCESS, out);
        handed = *out;
        return s;
    }
};

TEST_F(RegistryRoutinesTest, RemoteConnectionFailureGivesErrorTextOrFalse)
{
    ScopedImport swap(&__imp_RegConnectRegistryA, &FakeConnect::Refuse);
    // A failed connection makes the read give the text "Error!" and not an empty Variant.
    EXPECT_EQ(reg.ReadRemoteRegistryValue(L"TAVELIN-NOWHERE", HKEY_LOCAL_MACHINE, L"v", FromAnsi(ValuesPath())),
              Variant(L"Error!"));
    // The name is passed on as ANSI text, unchanged.
    EXPECT_EQ(FakeConnect::lastComputer, "TAVELIN-NOWHERE");
    EXPECT_FALSE(
        reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v", L"x", 1, FromAnsi(ValuesPath())));
    EXPECT_TRUE(FakeConnect::nullName);  // an empty name is passed as NULL: this machine
    // The refused write stored nothing.
    EXPECT_FALSE(RawGet("v"));
}

TEST_F(RegistryRoutinesTest, RemoteConnectionHandleIsClosedButTheCallersRootIsNot)
{
    {
        // The inner scope undoes the swap before the second half, which uses the real connection.
        ScopedImport swap(&__imp_RegConnectRegistryA, &FakeConnect::NewHandle);
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v", 5, 4));
        ASSERT_NE(FakeConnect::handed, nullptr);
        ASSERT_NE(FakeConnect::handed, HKEY_CURRENT_USER);
        // The connection handle is invalid after the write: the class closed it.
        EXPECT_EQ(RegQueryInfoKeyA(FakeConnect::handed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        // The read connects again with a new handle and closes that one too.
        EXPECT_EQ(reg.ReadRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v"), Variant(5));
        EXPECT_EQ(RegQueryInfoKeyA(FakeConnect::handed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
    }
    // Wine's local connection hands back the root itself; an opened key given
    // as the root stays open for its owner.
    UniqueHKey root;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, m_base.c_str(), 0, KEY_ALL_ACCESS, root.put()), ERROR_SUCCESS);
    // The path is relative to the opened root: base\Values.
    EXPECT_EQ(reg.ReadRemoteRegistryValue(L"", root.get(), L"v", L"Values"), Variant(5));
    EXPECT_TRUE(reg.WriteRemoteRegistryValue(L"", root.get(), L"w", L"x", 1, L"Values"));
    // The caller's root still works after both calls.
    EXPECT_EQ(RegQueryInfoKeyA(root.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

// ------------------------------------------------------- keys are closed

// Counts the keys that the Reg* functions hand out and RegCloseKey takes
// back, while in scope.
class KeyLedger {
public:
    // Swaps all four slots at once; the counts are static, so they are cleared for each new
    // ledger.
    KeyLedger()
        : m_open(&__imp_RegOpenKeyExA, &Open), m_create(&__imp_RegCreateKeyExA, &Create),
          m_connect(&__imp_RegConnectRegistryA, &Connect), m_close(&__imp_RegCloseKey, &Close)
    {
        live.clear();
        handedOut = 0;
    }
    // Handles given out and not yet closed.
    static inline std::set<HKEY> live;
    // How many handles were given out in all; it never goes down.
    static inline int handedOut = 0;

private:
    static void Got(HKEY h)
    {
        live.insert(h);
        ++handedOut;
    }
    // Forwards to the real function and records the key only when the open succeeds.
    static LSTATUS WINAPI Open(HKEY root, LPCSTR path, DWORD options, REGSAM sam, PHKEY out)
    {
        LSTATUS s = realOpen(root, path, options, sam, out);
        if (s == ERROR_SUCCESS) Got(*out);
        return s;
    }
    static LSTATUS WINAPI Create(HKEY root, LPCSTR path, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                                 LPSECURITY_ATTRIBUTES sa, PHKEY out, LPDWORD disposition)
    {
        LSTATUS s = realCreate(root, path, reserved, cls, options, sam, sa, out, disposition);
        if (s == ERROR_SUCCESS) Got(*out);
        return s;
    }
    // Wine's connection to this machine is the root itself: nothing new.
    static LSTATUS WINAPI Connect(LPCSTR computer, HKEY root, PHKEY out)
    {
        LSTATUS s = realConnect(computer, root, out);
        // A handle equal to the root is not recorded, since the class must leave the caller's root
        // open.
        if (s == ERROR_SUCCESS && *out != root) Got(*out);
        return s;
    }
    // Erasing a handle that was never recorded does nothing, so closing keys opened outside the
    // ledger does not upset the count.
    static LSTATUS WINAPI Close(HKEY h)
    {
        live.erase(h);
        return realClose(h);
    }

    // Read from the slots at static initialisation, before any ledger swaps them, so the hooks
    // call the real functions and not themselves.
    static inline auto realOpen = __imp_RegOpenKeyExA;
    static inline auto realCreate = __imp_RegCreateKeyExA;
    static inline auto realConnect = __imp_RegConnectRegistryA;
    static inline auto realClose = __imp_RegCloseKey;

    // Built in this order and destroyed in reverse, each restoring its own slot.
    ScopedImport<decltype(__imp_RegOpenKeyExA)> m_open;
    ScopedImport<decltype(__imp_RegCreateKeyExA)> m_create;
    ScopedImport<decltype(__imp_RegConnectRegistryA)> m_connect;
    ScopedImport<decltype(__imp_RegCloseKey)> m_close;
};

TEST_F(RegistryRoutinesTest, EveryKeyAnOperationOpensIsClosedOnEveryPath)
{
    RawSet("sz", REG_SZ, Raw("x\0", 2));
    // A 3000-byte value, so reading it needs more than a small first buffer.
    RawSet("long", REG_SZ, std::string(2999, 'l') + '\0');
    // One subkey, so listing the keys of Values finds exactly one.
    MakeKey(ValuesPath() + "\\Sub");
    RegistryRoutines missingKey = reg;
    missingKey.Subkey(L"Absent");
    const std::wstring values = FromAnsi(ValuesPath());
    // EXPECT_THROW catches the raise, so the case returns and the ledger can still check the keys
    // after a failed call.
    auto raises = [](const std::function<void()>& f) {
        EXPECT_THROW(f(), RaisedError);
    };

    // The cases run in order and rely on it: DeleteValue removes sz before its missing case, so at
    // EnumRegistryValues only "long" is left, a count of 1; SetRegistryValue writes n = 1, which
    // ReadRemote then reads. When opens is true at least one key must be handed out; when false
    // the open fails and only the count of open keys is checked.
    struct Case { const char* name; std::function<void()> run; bool opens; } cases[] = {
        {"KeyExists", [&] { EXPECT_TRUE(reg.KeyExists()); }, true},
        {"KeyExists missing", [&] { EXPECT_FALSE(missingKey.KeyExists()); }, false},
        {"CreateKey new", [&] { EXPECT_EQ(reg.CreateKey(Variant(L"New")), L"0"); }, true},
        {"CreateKey existing", [&] { EXPECT_EQ(reg.CreateKey(Variant(L"Values")), L"0"); }, true},
        {"CreateKey failing", [&] { EXPECT_EQ(reg.CreateKey(Variant(std::wstring(300, L'k'))), L""); }, false},
        {"DeleteValue", [&] { EXPECT_EQ(reg.DeleteValue(L"sz"), 0); }, true},
        {"DeleteValue missing value", [&] { EXPECT_EQ(reg.DeleteValue(L"sz"), ERROR_FILE_NOT_FOUND); }, true},
        {"DeleteValue missing key", [&] { EXPECT_NE(missingKey.DeleteValue(L"sz"), 0); }, false},
        {"EnumRegistryKeys", [&] { EXPECT_EQ(reg.EnumRegistryKeys(HKEY_CURRENT_USER, values).Count(), 1); }, true},
        {"EnumRegistryKeys missing",
         [&] { EXPECT_EQ(reg.EnumRegistryKeys(HKEY_CURRENT_USER, values + L"\\Absent").Count(), 0); }, false},
        {"EnumRegistryValues", [&] { EXPECT_EQ(reg.EnumRegistryValues(HKEY_CURRENT_USER, values).Count(), 1); },
         true},
        {"GetRegistryValue", [&] { EXPECT_EQ(reg.GetRegistryValue(L"long").ToText().size(), 2999u); }, true},
        {"GetRegistryValue missing value", [&] { EXPECT_TRUE(reg.GetRegistryValue(L"none").IsEmpty()); }, true},
        {"GetRegistryValue missing key", [&] { EXPECT_TRUE(missingKey.GetRegistryValue(L"sz").IsEmpty()); },
         false},
        {"SetRegistryValue", [&] { EXPECT_TRUE(reg.SetRegistryValue(L"n", 1, 4)); }, true},
        {"SetRegistryValue other type", [&] { EXPECT_FALSE(reg.SetRegistryValue(L"n", 1, 9)); }, true},
        {"SetRegistryValue raising", [&] { raises([&] { reg.SetRegistryValue(L"n", L"x", 4); }); }, true},
        {"SetRegistryValue missing key", [&] { EXPECT_FALSE(missingKey.SetRegistryValue(L"n", 1, 4)); }, false},
        {"ReadRemote", [&] { EXPECT_EQ(reg.ReadRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"n"), Variant(1)); },
         true},
        {"ReadRemote missing key",
         [&] { EXPECT_TRUE(missingKey.ReadRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"n").IsEmpty()); }, false},
        {"WriteRemote", [&] { EXPECT_TRUE(reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"n", 2, 4)); },
         true},
        {"WriteRemote raising",
         [&] { raises([&] { reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"n", L"x", 4); }); }, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new ledger for each case, so its swaps and counts cover just that call and end with
        // the iteration.
        KeyLedger ledger;
        c.run();
        // Every key the call opened must be closed by the time it returns, raise or not.
        EXPECT_TRUE(KeyLedger::live.empty()) << KeyLedger::live.size() << " keys left open";
        if (c.opens) {
            EXPECT_GT(KeyLedger::handedOut, 0);
        }
    }
}

}  // namespace
