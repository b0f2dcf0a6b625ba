// RegistryRoutines' values against the real registry of the test prefix
// (fixture in RegistryScratch.h): TrimNull, reading each stored type, and
// writing each type with its conversions.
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

namespace {

// ---------------------------------------------------------------- TrimNull

TEST(RegistryRoutinesTrimNull, CutsTheCallersTextAtItsFirstNul)
{
    // Each case is copied into item before the call, so the two checks see both what TrimNull
    // returns and what it leaves in its argument. The last case puts the first NUL 40000
    // characters in, past any 16-bit length.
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
        // TrimNull is expected to cut its argument in place as well as return the cut text:
        // "ab\0cd\0" becomes "ab" in both places.
        EXPECT_EQ(item, c.want);
    }
}

// -------------------------------------------------------- GetRegistryValue

TEST_F(RegistryRoutinesTest, MissingValueOrKeyGivesTheDefaultUnchangedOrEmpty)
{
    // The key holds one other value, so "absent" is missing from a key that has values rather than
    // from an empty key.
    RawSet("present", REG_SZ, Raw("x\0", 2));
    // There is one default of each kind (empty, number, text, bytes, floating point and boolean),
    // because a read that misses must hand back the same kind it was given.
    const Variant defaults[] = {Variant(), Variant(42), Variant(L"fallback"), Variant(ByteArray{1, 2}),
                                Variant(2.5), Variant(true)};
    for (bool keyMissing : {false, true}) {
        // The copy is pointed at a missing subkey, which leaves the fixture's reg unchanged.
        RegistryRoutines r = reg;
        if (keyMissing) r.Subkey(L"NoSuchKey");
        for (const auto& d : defaults) {
            SCOPED_TRACE(testing::Message() << "key missing " << keyMissing << ", default kind " << d.Kind());
            EXPECT_EQ(r.GetRegistryValue(L"absent", d), d);
            // The kind is checked on its own as well as the value.
            EXPECT_EQ(r.GetRegistryValue(L"absent", d).Kind(), d.Kind());
        }
        // With no default given, a miss gives an empty variant, and its text is the empty string.
        Variant none = r.GetRegistryValue(L"absent");
        EXPECT_TRUE(none.IsEmpty());
        EXPECT_EQ(none.ToText(), L"");
    }
}

TEST_F(RegistryRoutinesTest, ReadsEachStoredTypeByItsRegistryType)
{
    // Each case is read with "default" as the fallback, so a want of "default" marks stored data
    // the reader rejects: zero bytes of REG_SZ, a list whose first string is empty or missing, and
    // types it does not read, such as REG_QWORD and REG_NONE.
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
    // Every value is stored before any is read, so each read happens in a key that holds all the
    // cases.
    for (auto& c : cases) RawSet(c.name, c.type, c.data);
    // REG_DWORD bytes are read little-endian, so FB FF FF FF is -5 and the two bytes 01 02 give
    // 0x0201. REG_SZ "a\0b\0" keeps its inner NUL and loses only the last one, unlike TrimNull.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Case names are ANSI in the table, but the class takes wide names, hence FromAnsi.
        Variant got = reg.GetRegistryValue(FromAnsi(c.name), Variant(L"default"));
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(got.Kind(), c.want.Kind());
    }
}

TEST_F(RegistryRoutinesTest, ExpandSzIsExpandedWithTheEnvironment)
{
    // The variable is set in this process, so the expansion done by GetRegistryValue can see it.
    ASSERT_TRUE(SetEnvironmentVariableA("TAVELIN_REG_TEST", "C:\\Tav"));
    // The explicit length 44 takes the whole literal (18 + 5 + 21 characters) without its
    // terminator, and the NUL is appended on its own.
    RawSet("path", REG_EXPAND_SZ, std::string("%TAVELIN_REG_TEST%\\bin;%TAVELIN_NO_SUCH_VAR%", 44) + '\0');
    RawSet("empty", REG_EXPAND_SZ, "");
    // The known variable is replaced, and the unknown one is left exactly as written, percent
    // signs included.
    EXPECT_EQ(Text(reg.GetRegistryValue(L"path")), L"C:\\Tav\\bin;%TAVELIN_NO_SUCH_VAR%");
    // Zero bytes of REG_EXPAND_SZ give back the caller's default, as zero bytes of REG_SZ do.
    EXPECT_EQ(reg.GetRegistryValue(L"empty", Variant(7)), Variant(7));
}

TEST_F(RegistryRoutinesTest, LongValuesAreReadWholeAfterErrorMoreData)
{
    // 3000 bytes: 2999 characters and the NUL, past the first 1024-byte try.
    std::string text;
    // The letters cycle from a to z, so a read that dropped or repeated a chunk would not match.
    for (int i = 0; i < 2999; ++i) text += static_cast<char>('a' + i % 26);
    RawSet("long", REG_SZ, text + '\0');
    EXPECT_EQ(reg.GetRegistryValue(L"long"), Variant(FromAnsi(text)));

    std::string bytes(100000, '\0');
    // The char cast wraps i * 7 modulo 256, which spreads byte values over all 100000 bytes,
    // including NULs that a text read would cut at.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    RawSet("big", REG_BINARY, bytes);
    EXPECT_EQ(reg.GetRegistryValue(L"big"), Variant(ByteArray(bytes.begin(), bytes.end())));

    // Exactly the first buffer's size needs no second call, and one more does.
    for (size_t n : {1023u, 1024u, 1025u}) {
        SCOPED_TRACE(n);
        // n counts the stored bytes: n - 1 letters and the NUL. So n = 1024 stores 1023 letters in
        // exactly 1024 bytes.
        RawSet("edge", REG_SZ, std::string(n - 1, 'q') + '\0');
        EXPECT_EQ(reg.GetRegistryValue(L"edge"), Variant(std::wstring(n - 1, L'q')));
    }
}

// -------------------------------------------------------- SetRegistryValue

TEST_F(RegistryRoutinesTest, TextIsStoredWithOneNulAndReadsBackExactly)
{
    // The constant TypeSz is expected to store REG_SZ, just like the literal DType 1 used in the
    // other tests.
    ASSERT_TRUE(reg.SetRegistryValue(L"RokuIP", L"10.0.0.7", RegistryRoutines::TypeSz));
    auto raw = RawGet("RokuIP");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->first, DWORD{REG_SZ});
    // Eight characters and one NUL make nine bytes, with no second NUL added.
    EXPECT_EQ(raw->second, Raw("10.0.0.7\0", 9));
    Variant back = reg.GetRegistryValue(L"RokuIP");
    EXPECT_EQ(back, Variant(L"10.0.0.7"));
    // The read drops the stored NUL, so the text is back to 8 characters.
    EXPECT_EQ(Text(back).size(), 8u);
}

TEST_F(RegistryRoutinesTest, SettersConvertTheValueForEachType)
{
    // DTypes 1, 2, 3, 4 and 7 are expected to store REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD
    // and REG_MULTI_SZ. readBack is what GetRegistryValue makes of the stored bytes, which is not
    // always the value written. For example, Currency 12345 is written as "1.2345", and 305419896
    // (0x12345678) is stored as 78 56 34 12.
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
        // A failed write ends the test here, so the raw checks never run against a value that was
        // not written.
        ASSERT_TRUE(reg.SetRegistryValue(FromAnsi(c.name), c.value, c.dType));
        auto raw = RawGet(c.name);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->first, c.wantType);
        EXPECT_EQ(raw->second, c.wantData);
        // The unclosed list "a\0b" is stored as "a\0b\0" yet reads back as "a\0", so reading does
        // not simply undo writing.
        EXPECT_EQ(reg.GetRegistryValue(FromAnsi(c.name)), c.readBack);
    }
}

TEST_F(RegistryRoutinesTest, SettingOverwritesTheValueAndItsType)
{
    // The second write replaces both the data and its type, REG_SZ becoming REG_DWORD, and the
    // read follows the new type.
    ASSERT_TRUE(reg.SetRegistryValue(L"v", L"first", 1));
    ASSERT_TRUE(reg.SetRegistryValue(L"v", 9, 4));
    EXPECT_EQ(reg.GetRegistryValue(L"v"), Variant(9));
}

TEST_F(RegistryRoutinesTest, SetOnAMissingKeyFailsAndCreatesNothing)
{
    // This works on a copy, so pointing it at a missing subkey leaves reg intact.
    RegistryRoutines r = reg;
    r.Subkey(L"Missing");
    EXPECT_FALSE(r.SetRegistryValue(L"v", L"x", 1));
    // SetRegistryValue must not create the key it writes to, unlike CreateKey.
    EXPECT_FALSE(KeyExistsRaw(m_base + "\\Missing"));
    // A value that cannot convert is not even looked at when the key fails.
    EXPECT_FALSE(r.SetRegistryValue(L"v", L"not a number", 4));
}

TEST_F(RegistryRoutinesTest, TypesOutsideTheTableWriteNothingAndGiveFalse)
{
    // None of these DTypes may write anything: 0, 5, 6, 8 and 11 lie between or beside the
    // accepted 1, 2, 3, 4 and 7, while -1 and 1000 are far outside.
    for (std::int32_t dType : {0, 5, 6, 8, 11, -1, 1000}) {
        SCOPED_TRACE(dType);
        EXPECT_FALSE(reg.SetRegistryValue(L"v", L"1", dType));
        EXPECT_FALSE(RawGet("v"));
        // The remote write is given the value key's own path, so RawGet checks the same place
        // after both calls.
        EXPECT_FALSE(reg.WriteRemoteRegistryValue(L"", HKEY_CURRENT_USER, L"v", L"1", dType, FromAnsi(ValuesPath())));
        EXPECT_FALSE(RawGet("v"));
    }
}

TEST_F(RegistryRoutinesTest, UnconvertibleValueRaisesAndWritesNothing)
{
    RawSet("v", REG_SZ, Raw("kept\0", 5));
    // Text that is not a number, and bytes, cannot become a REG_DWORD. 3000000000 is above
    // 2147483647, the largest 32-bit signed value, so it overflows. A number cannot become
    // REG_BINARY, although text can.
    struct Case { Variant value; std::int32_t dType; long number; } cases[] = {
        {Variant(L"not a number"), 4, RuntimeError::TypeMismatch},
        {Variant(ByteArray{1, 2}), 4, RuntimeError::TypeMismatch},
        {Variant(L"3000000000"), 4, RuntimeError::Overflow},
        {Variant(12), 3, RuntimeError::TypeMismatch},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DType " << c.dType << ", kind " << c.value.Kind());
        // The result is ignored: reaching the next line at all means nothing was raised.
        try {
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
        // The stored REG_SZ "kept" must survive every failed conversion, both its type and its
        // bytes.
        EXPECT_EQ(RawGet("v"), std::make_pair(DWORD{REG_SZ}, Raw("kept\0", 5)));
    }
}

TEST_F(RegistryRoutinesTest, TextCrossesInTheAnsiCodePage)
{
    // The expected bytes hold only in code page 1252, so on any other code page the test is
    // skipped rather than failed.
    if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
    ASSERT_TRUE(reg.SetRegistryValue(L"v", L"caf\u00E9 \u20AC", 1));
    // Six characters and the NUL make seven bytes, because é and € are one byte each in this code
    // page.
    EXPECT_EQ(RawGet("v")->second, Raw("caf\xE9 \x80\0", 7));
    EXPECT_EQ(reg.GetRegistryValue(L"v"), Variant(L"caf\u00E9 \u20AC"));
}

}  // namespace
