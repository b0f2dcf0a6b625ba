// RegistryRoutines against the real registry of the test prefix.
// Each test works under its own scratch key
// HKCU\Software\TavelinTests\<suite>.<test>.<process id>, made in SetUp and
// deleted with everything under it in TearDown. The fixture reads and
// writes raw bytes with the Reg* functions directly, so the class is
// checked against what the registry really holds.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/Ansi.h"
#include "support/Handles.h"
#include "support/RaisedError.h"
#include "support/RegistryRoutines.h"

// The class calls advapi32 through this program's import table; a test
// swaps a slot of it for the length of one scope, to make a call fail that
// Wine never fails, or to count the keys that are opened and closed.
extern "C" LSTATUS(WINAPI* __imp_RegConnectRegistryA)(LPCSTR, HKEY, PHKEY);
// The slots are declared with the exact signatures of the ANSI functions, so any replacement
// swapped in must match them.
extern "C" LSTATUS(WINAPI* __imp_RegOpenKeyExA)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
extern "C" LSTATUS(WINAPI* __imp_RegCreateKeyExA)(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM,
                                                 LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
extern "C" LSTATUS(WINAPI* __imp_RegCloseKey)(HKEY);

namespace {

// Taking an explicit length keeps embedded and trailing NULs; a plain literal would stop at the
// first NUL.
std::string Raw(const char* s, size_t n) { return std::string(s, n); }

// ScopedImport swaps one import slot to a replacement when it is built and puts the saved function
// back when it is destroyed. Copying is deleted, so the restore happens exactly once.
template <typename Fn>
class ScopedImport {
public:
    ScopedImport(Fn* slot, Fn replacement) : m_slot(slot), m_saved(Swap(slot, replacement)) {}
    ~ScopedImport() { Swap(m_slot, m_saved); }
    ScopedImport(const ScopedImport&) = delete;
    ScopedImport& operator=(const ScopedImport&) = delete;

private:
    // Swap makes the slot's page writable, exchanges the pointer, and then sets the page back to
    // its previous protection. It returns the function that was in the slot.
    static Fn Swap(Fn* slot, Fn fn)
    {
        DWORD old = 0;
        VirtualProtect(slot, sizeof(Fn), PAGE_READWRITE, &old);
        Fn previous = std::exchange(*slot, fn);
        // old receives the temporary protection while it hands back the saved one.
        VirtualProtect(slot, sizeof(Fn), old, &old);
        return previous;
    }
    Fn* m_slot;
    Fn m_saved;
};

// Each test gets a fresh scratch key, and reg points at its Values subkey through the same root,
// key root and subkey that the class's callers set.
class RegistryRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The key name joins the suite, the test and the process id, so separate tests and
        // separate processes never share a key.
        m_base = std::string("Software\\TavelinTests\\") + info->test_suite_name() + "." + info->name() + "." +
                 std::to_string(GetCurrentProcessId());
        // Anything left under the same name by an earlier run is cleared before the key is
        // created.
        RemoveScratch();
        UniqueHKey key;
        // One call creates both the scratch key and its Values subkey. The handle closes when key
        // leaves scope.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  key.put(), nullptr),
                  ERROR_SUCCESS);
        // reg's value key is then HKEY_CURRENT_USER\<base>\Values, the same key that ValuesPath
        // gives the raw helpers.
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
        // Neither status is checked, because on a first run there is nothing to delete.
        RegDeleteTreeA(HKEY_CURRENT_USER, m_base.c_str());
        RegDeleteKeyA(HKEY_CURRENT_USER, m_base.c_str());
    }

    std::string ValuesPath() const { return m_base + "\\Values"; }

    static bool KeyExistsRaw(const std::string& path)
    {
        UniqueHKey key;
        // The handle is opened only to see whether the path exists, and it closes with key.
        return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
    }

    void MakeKey(const std::string& path)
    {
        UniqueHKey key;
        // An ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on after a failed MakeKey.
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(),
                                  nullptr),
                  ERROR_SUCCESS);
    }

    // Stores exactly these bytes under the value key.
    void RawSet(const char* name, DWORD type, const std::string& bytes)
    {
        UniqueHKey key;
        // The name goes through the ANSI function, so the table's char names are stored as given.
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
        // The first query passes no buffer and only learns the type and size.
        if (RegQueryValueExA(key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
        std::string data(size, '\0');
        if (RegQueryValueExA(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        // The second query reports how many bytes it actually wrote, and the resize keeps only
        // those.
        data.resize(size);
        return std::make_pair(type, data);
    }

    // m_base is a path below HKEY_CURRENT_USER and does not include the root's name.
    std::string m_base;
    RegistryRoutines reg;
};

}  // namespace

// Readable failure messages: the kind and the value.
static void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "kind " << v.Kind();
    // Byte arrays print only their length. Text prints with each NUL shown as '|' so inner NULs
    // stay visible.
    if (v.Kind() == KindByteArray) {
        *os << " bytes " << v.ToBytes().size();
    } else {
        std::wstring t = v.ToText();
        for (auto& c : t)
            if (c == L'\0') c = L'|';
        *os << " \"" << ToAnsi(t) << "\"";
    }
}

namespace {

// When the variant holds no wide string, the result is "<not text>", so a comparison fails with a
// readable message instead of dereferencing null.
std::wstring Text(const Variant& v)
{
    const auto* s = v.Get<std::wstring>();
    return s ? *s : L"<not text>";
}

// ---------------------------------------------------------------- TrimNull

TEST(RegistryRoutinesTrimNull, CutsTheCallersTextAtItsFirstNul)
{
    // Each input is copied into item, so the checks see both the returned text and the text left
    // in the argument. The 40000-character case puts the NUL past any 16-bit length.
    struct Case { std::wstring in, want; } cases[] = {
        {L"abc", L"abc"},
        {L"", L""},
        {std::wstring(L"\0abc", 4), L""},
        {std::wstring(L"ab\0cd\0", 6), L"ab"},
        {std::wstring(40000, L'x') + L'\0' + L'y', std::wstring(40000, L'x')},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "length " << c.in.size());
        std::wstring item = c.in;
        EXPECT_EQ(RegistryRoutines::TrimNull(item), c.want);
        // The argument is cut in place too: "\0abc" leaves an empty string behind.
        EXPECT_EQ(item, c.want);
    }
}

// -------------------------------------------------------- GetRegistryValue

TEST_F(RegistryRoutinesTest, MissingValueOrKeyGivesTheDefaultUnchangedOrEmpty)
{
    // "present" makes the key non-empty, so the miss is of one value among others.
    RawSet("present", REG_SZ, Raw("x\0", 2));
    // One default per kind, because a miss must return the default with its kind unchanged.
    const Variant defaults[] = {Variant(), Variant(42), Variant(L"fallback"), Variant(ByteArray{1, 2}),
                                Variant(2.5), Variant(true)};
    for (bool keyMissing : {false, true}) {
        // The copy can be pointed at "NoSuchKey" without touching the fixture's reg.
        RegistryRoutines r = reg;
        if (keyMissing) r.Subkey(L"NoSuchKey");
        for (const auto& d : defaults) {
            SCOPED_TRACE(testing::Message() << "key missing " << keyMissing << ", default kind " << d.Kind());
            EXPECT_EQ(r.GetRegistryValue(L"absent", d), d);
            EXPECT_EQ(r.GetRegistryValue(L"absent", d).Kind(), d.Kind());
        }
        // With no default argument, a miss yields an empty variant whose text is "".
        Variant none = r.GetRegistryValue(L"absent");
        EXPECT_TRUE(none.IsEmpty());
        EXPECT_EQ(none.ToText(), L"");
    }
}

TEST_F(RegistryRoutinesTest, ReadsEachStoredTypeByItsRegistryType)
{
    // "default" in want marks data the reader turns down: empty REG_SZ, a list that is empty or
    // starts with an empty string, and REG_QWORD or REG_NONE. Little-endian DWORDs give -5 from FB
    // FF FF FF and 0x0201 from just 01 02.
    struct Case { const char* name; DWORD type; std::string data; Variant want; } cases[] = {
        {"sz", REG_SZ, Raw("hello\0", 6), Variant(L"hello")},
        {"sz lone nul", REG_SZ, Raw("\0", 1), Variant(L"")},            // empty text, not the default
        {"sz no bytes", REG_SZ, "", Variant(L"default")},               // size 0: the default
        {"sz inner nul", REG_SZ, Raw("a\0b\0", 4), Variant(std::wstring(L"a\0b", 3))},
        {"dword", REG_DWORD, Raw("\xFB\xFF\xFF\xFF", 4), Variant(-5)},
        {"dword max", REG_DWORD, Raw("\xFF\xFF\xFF\x7F", 4), Variant(0x7FFFFFFF)},
        {"dword short", REG_DWORD, Raw("\x01\x02", 2), Variant(0x0201)},
        {"binary", REG_BINARY, Raw("\x00\x0A\xFF", 3), Variant(ByteArray{0, 10, 255})},
        {"binary empty", REG_BINARY, "", Variant(ByteArray{})},
        {"multi", REG_MULTI_SZ, Raw("a\0bc\0\0", 6), Variant(std::wstring(L"a\0bc", 4))},
        {"multi one", REG_MULTI_SZ, Raw("only\0\0", 6), Variant(L"only")},
        {"multi first empty", REG_MULTI_SZ, Raw("\0b\0\0", 4), Variant(L"default")},
        {"multi 1 byte", REG_MULTI_SZ, Raw("\0", 1), Variant(L"default")},
        {"multi no bytes", REG_MULTI_SZ, "", Variant(L"default")},
        {"qword", REG_QWORD, Raw("\1\0\0\0\0\0\0\0", 8), Variant(L"default")},
        {"none", REG_NONE, "abc", Variant(L"default")},
    };
    // All values are written first, then each is read from the full key.
    for (auto& c : cases) RawSet(c.name, c.type, c.data);
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Variant got = reg.GetRegistryValue(FromAnsi(c.name), Variant(L"default"));
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(got.Kind(), c.want.Kind());
    }
}

TEST_F(RegistryRoutinesTest, ExpandSzIsExpandedWithTheEnvironment)
{
    // The variable lives in this process's environment, where the expansion looks.
    ASSERT_TRUE(SetEnvironmentVariableA("TAVELIN_REG_TEST", "C:\\Tav"));
    // The length 44 covers the literal's 18 + 5 + 21 characters, and the NUL is added after.
    RawSet("path", REG_EXPAND_SZ, std::string("%TAVELIN_REG_TEST%\\bin;%TAVELIN_NO_SUCH_VAR%", 44) + '\0');
    RawSet("empty", REG_EXPAND_SZ, "");
    // Text is used so that a result that is not text fails with "<not text>" instead of a kind
    // mismatch.
    EXPECT_EQ(Text(reg.GetRegistryValue(L"path")), L"C:\\Tav\\bin;%TAVELIN_NO_SUCH_VAR%");
    EXPECT_EQ(reg.GetRegistryValue(L"empty", Variant(7)), Variant(7));
}

TEST_F(RegistryRoutinesTest, LongValuesAreReadWholeAfterErrorMoreData)
{
    // 3000 bytes: 2999 characters and the NUL, past the first 1024-byte try.
    std::string text;
    // A repeating a-to-z run shows any lost or doubled chunk of the 2999 characters.
    for (int i = 0; i < 2999; ++i) text += static_cast<char>('a' + i % 26);
    RawSet("long", REG_SZ, text + '\0');
    EXPECT_EQ(reg.GetRegistryValue(L"long"), Variant(FromAnsi(text)));

    std::string bytes(100000, '\0');
    // The bytes follow i * 7 modulo 256, so the 100000 bytes hold every value, NULs included.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    RawSet("big", REG_BINARY, bytes);
    EXPECT_EQ(reg.GetRegistryValue(L"big"), Variant(ByteArray(bytes.begin(), bytes.end())));

    // Exactly the first buffer's size needs no second call, and one more does.
    for (size_t n : {1023u, 1024u, 1025u}) {
        SCOPED_TRACE(n);
        // For n = 1025 there are 1024 letters plus the NUL, one byte past n = 1024.
        RawSet("edge", REG_SZ, std::string(n - 1, 'q') + '\0');
        EXPECT_EQ(reg.GetRegistryValue(L"edge"), Variant(std::wstring(n - 1, L'q')));
    }
}

// -------------------------------------------------------- SetRegistryValue

TEST_F(RegistryRoutinesTest, TextIsStoredWithOneNulAndReadsBackExactly)
{
    ASSERT_TRUE(reg.SetRegistryValue(L"RokuIP", L"10.0.0.7", RegistryRoutines::TypeSz));
    auto raw = RawGet("RokuIP");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->first, DWORD{REG_SZ});
    // The stored form is the eight characters with exactly one NUL.
    EXPECT_EQ(raw->second, Raw("10.0.0.7\0", 9));
    Variant back = reg.GetRegistryValue(L"RokuIP");
    EXPECT_EQ(back, Variant(L"10.0.0.7"));
    // Back to 8 characters, because reading drops the NUL.
    EXPECT_EQ(Text(back).size(), 8u);
}

TEST_F(RegistryRoutinesTest, SettersConvertTheValueForEachType)
{
    // wantType and wantData give the raw stored form, and readBack gives what the reader makes of
    // it. Two worked examples: 2.5 as a DWORD is expected to store 2, and the text "305419896"
    // stores 78 56 34 12, which is 0x12345678 in little-endian order.
    struct Case {
        const char* name; Variant value; std::int32_t dType; DWORD wantType; std::string wantData; Variant readBack;
    } cases[] = {
        {"sz number", Variant(1234), 1, REG_SZ, Raw("1234\0", 5), Variant(L"1234")},
        {"sz negative", Variant(L"-450"), 1, REG_SZ, Raw("-450\0", 5), Variant(L"-450")},
        {"sz currency", Variant(Variant::Currency{12345}), 1, REG_SZ, Raw("1.2345\0", 7), Variant(L"1.2345")},
        {"sz lone nul", Variant(std::wstring(1, L'\0')), 1, REG_SZ, Raw("\0", 1), Variant(L"")},
        {"expand", Variant(L"%NOPE_TAVELIN%"), 2, REG_EXPAND_SZ, Raw("%NOPE_TAVELIN%\0", 15),
         Variant(L"%NOPE_TAVELIN%")},
        // The text goes as it is: the caller writes the closing NUL of the
        // list, and the system adds the last string's own only when the
        // text does not already end in a NUL.
        {"multi", Variant(std::wstring(L"a\0b\0\0", 5)), 7, REG_MULTI_SZ, Raw("a\0b\0\0", 5),
         Variant(std::wstring(L"a\0b", 3))},
        {"multi unclosed", Variant(std::wstring(L"a\0b", 3)), 7, REG_MULTI_SZ, Raw("a\0b\0", 4),
         Variant(std::wstring(L"a\0", 2))},
        {"dword", Variant(-5), 4, REG_DWORD, Raw("\xFB\xFF\xFF\xFF", 4), Variant(-5)},
        {"dword text", Variant(L"305419896"), 4, REG_DWORD, Raw("\x78\x56\x34\x12", 4), Variant(0x12345678)},
        {"dword rounds", Variant(2.5), 4, REG_DWORD, Raw("\2\0\0\0", 4), Variant(2)},
        {"binary", Variant(ByteArray{0, 10, 255}), 3, REG_BINARY, Raw("\x00\x0A\xFF", 3),
         Variant(ByteArray{0, 10, 255})},
        {"binary text", Variant(L"AB"), 3, REG_BINARY, "AB", Variant(ByteArray{'A', 'B'})},
        {"binary empty", Variant(ByteArray{}), 3, REG_BINARY, "", Variant(ByteArray{})},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed write stops the test before RawGet reports a missing value.
        ASSERT_TRUE(reg.SetRegistryValue(FromAnsi(c.name), c.value, c.dType));
        auto raw = RawGet(c.name);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->first, c.wantType);
        EXPECT_EQ(raw->second, c.wantData);
        EXPECT_EQ(reg.GetRegistryValue(FromAnsi(c.name)), c.readBack);
    }
}

TEST_F(RegistryRoutinesTest, SettingOverwritesTheValueAndItsType)
{
    ASSERT_TRUE(reg.SetRegistryValue(L"v", L"first", 1));
    // Writing 9 as DType 4 turns the REG_SZ value into a REG_DWORD.
    ASSERT_TRUE(reg.SetRegistryValue(L"v", 9, 4));
    EXPECT_EQ(reg.GetRegistryValue(L"v"), Variant(9));
}

TEST_F(RegistryRoutinesTest, SetOnAMissingKeyFailsAndCreatesNothing)
{
    // The copy is aimed at a subkey that does not exist.
    RegistryRoutines r = reg;
    r.Subkey(L"Missing");
    EXPECT_FALSE(r.SetRegistryValue(L"v", L"x", 1));
    // The failed write must leave no key behind, so SetRegistryValue only opens and never creates.
    EXPECT_FALSE(KeyExistsRaw(m_base + "\\Missing"));
    // A value that cannot convert is not even looked at when the key fails.
    EXPECT_FALSE(r.SetRegistryValue(L"v", L"not a number", 4));
}

TEST_F(RegistryRoutinesTest, TypesOutsideTheTableWriteNothingAndGiveFalse)
{
    // Values next to and between the accepted DTypes, plus two far outside, must all give false
    // and write nothing.
    for (std::int32_t dType : {0, 5, 6, 8, 11, -1, 1000}) {
        SCOPED_TRACE(dType);
        EXPECT_FALSE(reg.SetRegistryValue(L"v", L"1", dType));
        EXPECT_FALSE(RawGet("v"));
        // This uses the same path as reg's value key, so one RawGet covers both writes.
        EXPECT_FALSE(reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v", L"1", dType, FromAnsi(ValuesPath())));
        EXPECT_FALSE(RawGet("v"));
    }
}

TEST_F(RegistryRoutinesTest, UnconvertibleValueRaisesAndWritesNothing)
{
    RawSet("v", REG_SZ, Raw("kept\0", 5));
    // "3000000000" exceeds the 32-bit signed maximum of 2147483647, which gives Overflow. The
    // other cases cannot become their type at all, which gives TypeMismatch.
    struct Case { Variant value; std::int32_t dType; long number; } cases[] = {
        {Variant(L"not a number"), 4, RuntimeError::TypeMismatch},
        {Variant(ByteArray{1, 2}), 4, RuntimeError::TypeMismatch},
        {Variant(L"3000000000"), 4, RuntimeError::Overflow},
        {Variant(12), 3, RuntimeError::TypeMismatch},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DType " << c.dType << ", kind " << c.value.Kind());
        try {
            // Only a RaisedError counts as passing, so any return at all is reported as a failure.
            reg.SetRegistryValue(L"v", c.value, c.dType);
            ADD_FAILURE() << "no error";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), c.number);
        }
        try {
            reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v", c.value, c.dType, FromAnsi(ValuesPath()));
            ADD_FAILURE() << "no error from the remote write";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), c.number);
        }
        // The old value and its type must still be there after each raised error.
        EXPECT_EQ(RawGet("v"), std::make_pair(DWORD{REG_SZ}, Raw("kept\0", 5)));
    }
}

TEST_F(RegistryRoutinesTest, TextCrossesInTheAnsiCodePage)
{
    // Skipped rather than failed on other code pages, since the bytes below hold only for 1252.
    if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
    ASSERT_TRUE(reg.SetRegistryValue(L"v", L"caf\u00E9 \u20AC", 1));
    // "café €" is six characters, and with the NUL that makes seven single bytes.
    EXPECT_EQ(RawGet("v")->second, Raw("caf\xE9 \x80\0", 7));
    EXPECT_EQ(reg.GetRegistryValue(L"v"), Variant(L"caf\u00E9 \u20AC"));
}

// ----------------------------------------------------- keys and deletions

TEST_F(RegistryRoutinesTest, CreateKeyCreatesOrOpensAndKeepsValues)
{
    // "keep" shows that opening an existing key through CreateKey leaves its values alone.
    RawSet("keep", REG_SZ, Raw("me\0", 3));
    // Existing key: "0", values untouched.
    EXPECT_EQ(reg.CreateKey(Variant(L"Values")), L"0");
    EXPECT_EQ(reg.GetRegistryValue(L"keep"), Variant(L"me"));
    // New key, and a name given as a number is taken as text.
    EXPECT_EQ(reg.CreateKey(Variant(L"Fresh")), L"0");
    EXPECT_TRUE(KeyExistsRaw(m_base + "\\Fresh"));
    // The number 7 creates a key named "7".
    EXPECT_EQ(reg.CreateKey(Variant(7)), L"0");
    EXPECT_TRUE(KeyExistsRaw(m_base + "\\7"));
    // Omitted name: the value key itself.
    RegistryRoutines r = reg;
    r.Subkey(L"FromSubkey");
    // With no name, CreateKey creates the Subkey under KeyRoot, which KeyExists then finds.
    EXPECT_EQ(r.CreateKey(), L"0");
    EXPECT_TRUE(r.KeyExists());
    // Each level with a call of its own, parent first, as the settings module does.
    r.KeyRoot(FromAnsi(m_base));
    EXPECT_EQ(r.CreateKey(Variant(L"Orvanel")), L"0");
    r.KeyRoot(FromAnsi(m_base) + L"\\Orvanel");
    EXPECT_EQ(r.CreateKey(Variant(L"Tavelin")), L"0");
    r.Subkey(L"Tavelin");
    EXPECT_TRUE(r.SetRegistryValue(L"RokuIP", L"10.0.0.7", 1));
    EXPECT_EQ(r.GetRegistryValue(L"RokuIP"), Variant(L"10.0.0.7"));
}

TEST_F(RegistryRoutinesTest, CreateKeyFailureGivesEmptyText)
{
    // A default-built object has a null root, so CreateKey fails and gives empty text instead of
    // "0".
    RegistryRoutines noRoot;  // hkey 0
    noRoot.KeyRoot(FromAnsi(m_base));
    EXPECT_EQ(noRoot.CreateKey(Variant(L"X")), L"");
    // Key names are limited to 255 characters.
    EXPECT_EQ(reg.CreateKey(Variant(std::wstring(300, L'k'))), L"");
    // The scratch base still holds only Values: neither failed call left a key behind.
    EXPECT_EQ(reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(m_base)).Count(), 1);
}

TEST_F(RegistryRoutinesTest, KeyExistsTestsTheValueKey)
{
    EXPECT_TRUE(reg.KeyExists());
    RegistryRoutines r = reg;
    r.Subkey(L"Absent");
    EXPECT_FALSE(r.KeyExists());
    // Without a root, the same Values path that exists under HKEY_CURRENT_USER is not found.
    r.hkey(nullptr);
    r.Subkey(L"Values");
    EXPECT_FALSE(r.KeyExists());
}

TEST_F(RegistryRoutinesTest, DeleteKeyAndDeleteValueReportTheStatus)
{
    MakeKey(m_base + "\\Gone");
    // DeleteKey and DeleteValue return the raw status: ERROR_SUCCESS (0), or ERROR_FILE_NOT_FOUND
    // for something absent.
    EXPECT_EQ(reg.DeleteKey(L"Gone"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExistsRaw(m_base + "\\Gone"));
    EXPECT_EQ(reg.DeleteKey(L"Gone"), ERROR_FILE_NOT_FOUND);

    RawSet("v", REG_SZ, Raw("x\0", 2));
    EXPECT_EQ(reg.DeleteValue(L"v"), ERROR_SUCCESS);
    EXPECT_FALSE(RawGet("v"));
    EXPECT_EQ(reg.DeleteValue(L"v"), ERROR_FILE_NOT_FOUND);
    RegistryRoutines r = reg;
    r.Subkey(L"Absent");
    // A missing key gives the same status as a missing value in an existing key.
    EXPECT_EQ(r.DeleteValue(L"v"), ERROR_FILE_NOT_FOUND);
}

// ------------------------------------------------------------ enumeration

TEST_F(RegistryRoutinesTest, EnumRegistryKeysListsSubkeysByName)
{
    for (const char* name : {"One", "Two", "Three"}) MakeKey(ValuesPath() + "\\" + name);
    // Only direct children are listed, so the grandchild Nested leaves the count at 3.
    MakeKey(ValuesPath() + "\\One\\Nested");
    auto keys = reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(ValuesPath()));
    ASSERT_EQ(keys.Count(), 3);
    // Lookups ignore case: "ONE" and "two" find the keys stored as "One" and "Two", and Item gives
    // the name back.
    for (const wchar_t* name : {L"ONE", L"two", L"Three"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(keys.Exists(name));
        EXPECT_EQ(_wcsicmp(keys.Item(name).c_str(), name), 0);
    }
    // Indexes run from 1 to Count, and both the key and the item at an index are the subkey's
    // name.
    for (long i = 1; i <= keys.Count(); ++i) EXPECT_EQ(keys.Key(i), keys.Item(i));

    // Empty name: the given handle itself, which stays open.
    UniqueHKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, (ValuesPath() + "\\One").c_str(), 0, KEY_READ, key.put()),
              ERROR_SUCCESS);
    auto nested = reg.EnumRegistryKeys(key.get(), L"");
    ASSERT_EQ(nested.Count(), 1);
    EXPECT_EQ(nested.Item(1), L"Nested");
    DWORD subkeys = 0;
    // RegQueryInfoKeyA succeeding shows the enumeration left the caller's handle open, and it
    // still sees exactly one subkey.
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
        char keyClass[] = "SomeClass";
        UniqueHKey key;
        // Only B gets a class name, so it sits between two keys that have none.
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
    // The value key exists but has no subkeys, which gives an empty collection.
    EXPECT_EQ(reg.EnumRegistryKeys(HKEY_CURRENT_USER, FromAnsi(ValuesPath())).Count(), 0);
    // A handle that is no key fails at index 0 with a status other than
    // ERROR_NO_MORE_ITEMS; the loop must still end.
    EXPECT_EQ(reg.EnumRegistryKeys(nullptr, L"").Count(), 0);
    EXPECT_EQ(reg.EnumRegistryKeys(reinterpret_cast<HKEY>(0x5678), L"").Count(), 0);
}

TEST_F(RegistryRoutinesTest, EnumRegistryValuesConvertsEachType)
{
    // Set in this process so that the enumeration's expansion sees "xyz".
    ASSERT_TRUE(SetEnvironmentVariableA("TAVELIN_REG_TEST", "xyz"));
    // Enumeration converts differently from GetRegistryValue. Binary becomes uppercase hex pairs
    // joined by single spaces, lists are joined with commas (keeping a leading empty string as
    // ",b"), empty data becomes empty text, and REG_QWORD gives an empty variant. The name "" is
    // the key's default value, listed like any other.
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
    // Every case is counted, the unnamed default value included, for 15 in all.
    EXPECT_EQ(values.Count(), static_cast<long>(std::size(cases)));
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring name = FromAnsi(c.name);
        ASSERT_TRUE(values.Exists(name));
        EXPECT_EQ(values.Item(name), c.want);
        // A DWORD stays a number, while binary and lists come back as text.
        EXPECT_EQ(values.Item(name).Kind(), c.want.Kind());
    }
}

TEST_F(RegistryRoutinesTest, EnumRegistryValuesGrowsItsBuffers)
{
    // Data past the 4096-byte first try, binary past the 32768 of the
    // original's 16-bit counter, and a value name of 300 characters.
    std::string text(5000, 'k');
    RawSet("text", REG_SZ, text + '\0');
    std::string bytes(40000, '\0');
    // Each byte is its index modulo 256, so positions in the hex text can be predicted.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 256);
    RawSet("bin", REG_BINARY, bytes);
    std::string longName(300, 'n');
    // The name is 300 characters long, and 2A 00 00 00 reads as 42.
    RawSet(longName.c_str(), REG_DWORD, Raw("\x2A\0\0\0", 4));
    RawSet("after", REG_DWORD, Raw("\1\0\0\0", 4));  // a short value after a long one

    auto values = reg.EnumRegistryValues(HKEY_CURRENT_USER, FromAnsi(ValuesPath()));
    ASSERT_EQ(values.Count(), 4);
    EXPECT_EQ(values.Item(L"text"), Variant(FromAnsi(text)));
    std::wstring hex = Text(values.Item(L"bin"));
    // Each byte takes three characters (two hex digits and a space), less the space after the last
    // byte: 40000 * 3 - 1 = 119999.
    ASSERT_EQ(hex.size(), 40000u * 3 - 1);
    EXPECT_EQ(hex.substr(0, 12), L"00 01 02 03 ");
    // Byte 255 begins at 255 * 3 = 765 and is FF, and the byte after it wraps to 00.
    EXPECT_EQ(hex.substr(255 * 3, 8), L"FF 00 01");
    EXPECT_EQ(hex.substr(hex.size() - 5), L"3E 3F");  // 39999 % 256 = 63
    EXPECT_EQ(values.Item(FromAnsi(longName)), Variant(42));
    EXPECT_EQ(values.Item(L"after"), Variant(1));
}

TEST_F(RegistryRoutinesTest, EnumerationKeepsTheFirstOfNamesThatMeetInAnsi)
{
    // Characters outside the code page all come out as one substitute, so
    // two registry names give one ANSI name; the enumeration must not raise
    // the collection's duplicate-key error.
    UniqueHKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, KEY_ALL_ACCESS, key.put()), ERROR_SUCCESS);
    // Each name is used for a DWORD value and for a subkey, through the wide functions, which can
    // tell the two names apart.
    for (const wchar_t* name : {L"\u4E00", L"\u4E01"}) {
        DWORD one = 1;
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
                  ERROR_SUCCESS);
        UniqueHKey sub;
        ASSERT_EQ(RegCreateKeyExW(key.get(), name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, sub.put(), nullptr),
                  ERROR_SUCCESS);
    }
    const std::wstring path = FromAnsi(ValuesPath());
    Collection<Variant> values;
    Collection<std::wstring> keys;
    // The assignment sits inside ASSERT_NO_THROW, so a raised duplicate-key error fails the test
    // cleanly instead of escaping it.
    ASSERT_NO_THROW(values = reg.EnumRegistryValues(HKEY_CURRENT_USER, path));
    ASSERT_NO_THROW(keys = reg.EnumRegistryKeys(HKEY_CURRENT_USER, path));
    // One entry each: the second name meets the first and is dropped.
    EXPECT_EQ(values.Count(), 1);
    EXPECT_EQ(keys.Count(), 1);
}

TEST_F(RegistryRoutinesTest, EnumRegistryValuesOfTheGivenHandleAndFailures)
{
    RawSet("v", REG_DWORD, Raw("\3\0\0\0", 4));
    UniqueHKey key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ValuesPath().c_str(), 0, KEY_READ, key.put()), ERROR_SUCCESS);
    // An empty path enumerates the given handle directly.
    auto values = reg.EnumRegistryValues(key.get(), L"");
    ASSERT_EQ(values.Count(), 1);
    EXPECT_EQ(values.Key(1), L"v");
    EXPECT_EQ(values.Item(1), Variant(3));
    // The handle was not closed.
    DWORD count = 0;
    // The query still succeeding, and still seeing one value, shows the handle was left open.
    EXPECT_EQ(RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(count, 1u);

    EXPECT_EQ(reg.EnumRegistryValues(HKEY_CURRENT_USER, FromAnsi(m_base + "\\Absent")).Count(), 0);
    EXPECT_EQ(reg.EnumRegistryValues(nullptr, L"").Count(), 0);
    EXPECT_EQ(reg.EnumRegistryValues(reinterpret_cast<HKEY>(0x5678), L"").Count(), 0);
}

// ---------------------------------------------------- remote (this machine)

TEST_F(RegistryRoutinesTest, RemoteReadAndWriteOnThisMachine)
{
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // len counts characters; for char the array holds MAX_COMPUTERNAME_LENGTH + 1, room for the
    // name and its NUL.
    DWORD len = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &len));
    const std::wstring path = FromAnsi(ValuesPath());
    // Three spellings of this machine are tried: empty, the bare name, and the name with a leading
    // double backslash. Each must reach the same registry.
    for (std::wstring name : {std::wstring(), FromAnsi(computer), L"\\\\" + FromAnsi(computer)}) {
        SCOPED_TRACE(testing::Message() << "computer '" << ToAnsi(name) << "'");
        // With a KeyPath.
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", L"10.0.0.7", 1, path));
        // The remote write stores the same nine bytes that SetRegistryValue stores for REG_SZ.
        EXPECT_EQ(RawGet("ip"), std::make_pair(DWORD{REG_SZ}, Raw("10.0.0.7\0", 9)));
        EXPECT_EQ(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", path), Variant(L"10.0.0.7"));
        // Without one: the value key of the properties.
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"n", -7, 4));
        EXPECT_EQ(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"n"), Variant(-7));
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"b", ByteArray{0, 10, 255}, 3));
        EXPECT_EQ(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"b"), Variant(ByteArray{0, 10, 255}));
        // Missing value or path: empty, no default.
        EXPECT_TRUE(reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"absent").IsEmpty());
        EXPECT_TRUE(
            reg.ReadRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", FromAnsi(m_base + "\\Absent")).IsEmpty());
        EXPECT_FALSE(
            reg.WriteRemoteRegistryValue(name, HKEY_CURRENT_USER, L"ip", L"x", 1, FromAnsi(m_base + "\\Absent")));
        // A failed remote write must not create the path it was given.
        EXPECT_FALSE(KeyExistsRaw(m_base + "\\Absent"));
    }
}

// Wine connects to this machine for any root, so a failing connection is
// made by swapping RegConnectRegistryA in the import table.
struct FakeConnect {
    // lastComputer and nullName record the name Refuse was called with, and handed keeps the
    // handle NewHandle gave out so a test can check afterwards that it was closed.
    static inline std::string lastComputer;
    static inline bool nullName = false;
    static inline HKEY handed = nullptr;

    static LSTATUS WINAPI Refuse(LPCSTR computer, HKEY, PHKEY)
    {
        nullName = computer == nullptr;
        lastComputer = computer ? computer : "";
        // The call fails without connecting, as an unreachable machine would.
        return ERROR_BAD_NETPATH;
    }
    // Connects to HKEY_CURRENT_USER with a new handle of its own.
    static LSTATUS WINAPI NewHandle(LPCSTR, HKEY, PHKEY out)
    {
        // RegOpenCurrentUser returns a fresh handle, distinct from the predefined
        // HKEY_CURRENT_USER, so its closing can be observed.
        LSTATUS s = RegOpenCurrentUser(KEY_ALL_ACCESS, out);
        handed = *out;
        return s;
    }
};

TEST_F(RegistryRoutinesTest, RemoteConnectionFailureGivesErrorTextOrFalse)
{
    ScopedImport swap(&__imp_RegConnectRegistryA, &FakeConnect::Refuse);
    // A failed connection makes a read return the text "Error!", while a write returns false
    // (below).
    EXPECT_EQ(reg.ReadRemoteRegistryValue(L"TAVELIN-NOWHERE", HKEY_LOCAL_MACHINE, L"v", FromAnsi(ValuesPath())),
              Variant(L"Error!"));
    // The wide name reaches the connect function as the same ANSI text.
    EXPECT_EQ(FakeConnect::lastComputer, "TAVELIN-NOWHERE");
    EXPECT_FALSE(
        reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v", L"x", 1, FromAnsi(ValuesPath())));
    EXPECT_TRUE(FakeConnect::nullName);  // an empty name is passed as NULL: this machine
    EXPECT_FALSE(RawGet("v"));
}

TEST_F(RegistryRoutinesTest, RemoteConnectionHandleIsClosedButTheCallersRootIsNot)
{
    {
        // The inner block puts the real connect function back before the caller-root checks below.
        ScopedImport swap(&__imp_RegConnectRegistryA, &FakeConnect::NewHandle);
        ASSERT_TRUE(reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v", 5, 4));
        ASSERT_NE(FakeConnect::handed, nullptr);
        ASSERT_NE(FakeConnect::handed, HKEY_CURRENT_USER);
        // ERROR_INVALID_HANDLE shows the write closed the connection's handle once it was done.
        EXPECT_EQ(RegQueryInfoKeyA(FakeConnect::handed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
        // The read connects again, gets another fresh handle, and closes it too.
        EXPECT_EQ(reg.ReadRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v"), Variant(5));
        EXPECT_EQ(RegQueryInfoKeyA(FakeConnect::handed, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr),
                  ERROR_INVALID_HANDLE);
    }
    // Wine's local connection hands back the root itself; an opened key given
    // as the root stays open for its owner.
    UniqueHKey root;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, m_base.c_str(), 0, KEY_ALL_ACCESS, root.put()), ERROR_SUCCESS);
    // "Values" is relative to the opened base, so this reaches the value key where 5 was written
    // above.
    EXPECT_EQ(reg.ReadRemoteRegistryValue(L"", root.get(), L"v", L"Values"), Variant(5));
    EXPECT_TRUE(reg.WriteRemoteRegistryValue(L"", root.get(), L"w", L"x", 1, L"Values"));
    // The caller's root still answers queries, so neither call closed it.
    EXPECT_EQ(RegQueryInfoKeyA(root.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
}

// ------------------------------------------------------- keys are closed

// Counts the keys that the Reg* functions hand out and RegCloseKey takes
// back, while in scope.
class KeyLedger {
public:
    // The swaps are made in the order the members are declared and undone in reverse when the
    // ledger is destroyed. The static counters are cleared for each new ledger.
    KeyLedger()
        : m_open(&__imp_RegOpenKeyExA, &Open), m_create(&__imp_RegCreateKeyExA, &Create),
          m_connect(&__imp_RegConnectRegistryA, &Connect), m_close(&__imp_RegCloseKey, &Close)
    {
        live.clear();
        handedOut = 0;
    }
    // live holds handles handed out and not yet closed, and handedOut counts every handle handed
    // out.
    static inline std::set<HKEY> live;
    static inline int handedOut = 0;

private:
    static void Got(HKEY h)
    {
        live.insert(h);
        ++handedOut;
    }
    static LSTATUS WINAPI Open(HKEY root, LPCSTR path, DWORD options, REGSAM sam, PHKEY out)
    {
        // Open and Create forward to the real function and record the key only on success.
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
        if (s == ERROR_SUCCESS && *out != root) Got(*out);
        return s;
    }
    static LSTATUS WINAPI Close(HKEY h)
    {
        // The handle is forgotten whether or not this ledger recorded it, and then really closed.
        live.erase(h);
        return realClose(h);
    }

    // These hold the real functions, read from the slots before any ledger swaps them, so the
    // replacements never call themselves.
    static inline auto realOpen = __imp_RegOpenKeyExA;
    static inline auto realCreate = __imp_RegCreateKeyExA;
    static inline auto realConnect = __imp_RegConnectRegistryA;
    static inline auto realClose = __imp_RegCloseKey;

    ScopedImport<decltype(__imp_RegOpenKeyExA)> m_open;
    ScopedImport<decltype(__imp_RegCreateKeyExA)> m_create;
    ScopedImport<decltype(__imp_RegConnectRegistryA)> m_connect;
    ScopedImport<decltype(__imp_RegCloseKey)> m_close;
};

TEST_F(RegistryRoutinesTest, EveryKeyAnOperationOpensIsClosedOnEveryPath)
{
    RawSet("sz", REG_SZ, Raw("x\0", 2));
    // 2999 characters, the same size the long-value test uses to go past the first read buffer.
    RawSet("long", REG_SZ, std::string(2999, 'l') + '\0');
    MakeKey(ValuesPath() + "\\Sub");
    RegistryRoutines missingKey = reg;
    missingKey.Subkey(L"Absent");
    const std::wstring values = FromAnsi(ValuesPath());
    // Wrapping EXPECT_THROW in a lambda lets a case expect a RaisedError and still be checked for
    // open keys afterwards.
    auto raises = [](const std::function<void()>& f) {
        EXPECT_THROW(f(), RaisedError);
    };

    // The cases run in order and share state. DeleteValue removes "sz" for the next case;
    // EnumRegistryValues then finds only "long"; SetRegistryValue writes the n = 1 that ReadRemote
    // reads; and EnumRegistryKeys sees only Sub, since CreateKey made New under the base. DType 9
    // is refused, yet that case still expects a key to be opened.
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
        // A fresh ledger for each case limits its swaps to this one run and starts its counts at
        // zero.
        KeyLedger ledger;
        c.run();
        // An empty live set means every key handed out during the run was closed, on the raising
        // paths as well.
        EXPECT_TRUE(KeyLedger::live.empty()) << KeyLedger::live.size() << " keys left open";
        if (c.opens) {
            // A positive count keeps an empty live set from passing just because nothing was
            // counted. Cases marked false assert nothing about the count.
            EXPECT_GT(KeyLedger::handedOut, 0);
        }
    }
}

}  // namespace
