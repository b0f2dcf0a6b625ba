// Tables of cases for the delimited-field routines, with the
// worked example, the edge cases and the failures at the limits of
// the 8- and 16-bit widths.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/RaisedError.h"
#include "support/TextHandling.h"

using namespace TextHandling;

namespace {

// Runs f and returns the number of the RaisedError it raised, or 0.
long RaisedNumber(const std::function<void()>& f)
{
    // Only RaisedError is caught, so any other exception leaves the test. The 0 returned when
    // nothing is raised cannot be told apart from a raised number 0.
    try {
        f();
    } catch (const RaisedError& e) {
        return e.Number();
    }
    return 0;
}

// The dots sit at 1-based positions 4, 8 and 10 of the 12 characters, so the field starts are 1,
// 5, 9 and 11, and 13 (length + 1) stands for "no further dot".
const wchar_t* const Address = L"192.168.1.25";

}  // namespace

TEST(TextHandling, WorkedExample)
{
    // Three dots give four fields; every later table reuses these numbers.
    EXPECT_EQ(FieldCount(Address, L"."), 4);
    // "192.168.1." is 10 characters: the caret after the third dot is 10.
    EXPECT_EQ(FieldIndexAt(Address, 10, L"."), 3);
    EXPECT_EQ(GetField(Address, 3, L"."), L"25");
    EXPECT_EQ(GetField(Address, 9, L"."), L"25");
    // Caret 3 lies before the first dot, which is at position 4, so it is still in field 0.
    EXPECT_EQ(FieldIndexAt(Address, 3, L"."), 0);
    EXPECT_EQ(GetField(Address, 0, L"."), L"192");
}

TEST(TextHandling, CountFieldsByChar)
{
    // Only a delimiter of exactly one character is counted. The result is occurrences + 1, so an
    // empty text still has one field.
    struct Case { const wchar_t* text; const wchar_t* delimiter; int want; } cases[] = {
        {L"", L".", 1},
        {L"...", L".", 4},
        {Address, L".", 4},
        {L"a b c", L" ", 3},
        {L"a b c", L"", 1},         // no replacement here: "" equals no character
        {L"a..b", L"..", 1},        // a longer delimiter never equals one character
        {L"aAa", L"a", 3},          // exact comparison
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' delimiter '" << c.delimiter << "'");
        EXPECT_EQ(CountFieldsByChar(c.text, c.delimiter), c.want);
    }
}

TEST(TextHandling, FieldCount)
{
    // Unlike CountFieldsByChar, an empty delimiter is read as a space here. "one two  three" has
    // three spaces, so the double space leaves an empty field and the count is 4.
    struct Case { const wchar_t* text; const wchar_t* delimiter; int want; } cases[] = {
        {L"", L".", 1},
        {L"...", L".", 4},
        {Address, L".", 4},
        {L"192.", L".", 2},
        {L"one two  three", L"", 4},   // empty delimiter: a space
        {L"one two", L" ", 2},
        {L"a.b", L"..", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' delimiter '" << c.delimiter << "'");
        EXPECT_EQ(FieldCount(c.text, c.delimiter), c.want);
    }
}

TEST(TextHandling, FindNthDelimiter)
{
    // Results are 1-based positions. A zero or negative n, or an n beyond the last occurrence,
    // gives length + 1; for Address that is 13.
    struct Case { const wchar_t* text; const wchar_t* delimiter; int n; int want; } cases[] = {
        {Address, L".", 1, 4},
        {Address, L".", 2, 8},
        {Address, L".", 3, 10},
        {Address, L".", 4, 13},      // fewer occurrences: length + 1
        {L"1.2.3", L".", 3, 6},      // the third dot of a text with two dots
        {Address, L".", 0, 13},
        {Address, L".", -1, 13},
        {L"", L".", 1, 1},
        {L"aaaa", L"aa", 2, 2},      // occurrences overlap
        {L"aaaa", L"aa", 3, 3},
        {L"aaaa", L"aa", 4, 5},
        {L"xAx", L"a", 1, 4},        // exact comparison
        {L"ab", L"abc", 1, 3},       // a delimiter longer than the text
        {L"ab", L"", 2, 2},          // no replacement: "" occurs at every start
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' delimiter '" << c.delimiter << "' n " << c.n);
        EXPECT_EQ(FindNthDelimiter(c.text, c.delimiter, static_cast<std::int16_t>(c.n)), c.want);
    }
}

TEST(TextHandling, FindDelimiterBackward)
{
    // The result is the 1-based start of the last match that begins at or before position, or 0 if
    // none does. "xab" at position 2 still finds "ab" at 2, although the match runs past the
    // position.
    struct Case { const wchar_t* text; int position; const wchar_t* delimiter; int want; } cases[] = {
        {Address, 0, L".", 0},
        {Address, -5, L".", 0},
        {Address, 3, L".", 0},
        {Address, 4, L".", 4},
        {Address, 7, L".", 4},
        {Address, 10, L".", 10},
        {Address, 12, L".", 10},
        {Address, 100, L".", 10},    // beyond the end
        {L"a b", 3, L"", 2},         // empty delimiter: a space
        {L"xABxab", 6, L"Ab", 5},    // ignoring case
        {L"xABx", 4, L"aB", 2},
        {L"xab", 3, L"ab", 2},
        {L"xab", 2, L"ab", 2},
        {L"xab", 1, L"ab", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' position " << c.position << " delimiter '"
                                        << c.delimiter << "'");
        EXPECT_EQ(FindDelimiterBackward(c.text, c.position, c.delimiter), c.want);
    }
}

TEST(TextHandling, CountCharUpTo)
{
    // Counts, ignoring case, how often the character at the 1-based position occurs in the text up
    // to that position. At 12 that character is '5', which occurs once; at 10 it is the third dot,
    // so 3.
    struct Case { const wchar_t* text; int position; int want; } cases[] = {
        {Address, 0, 0},
        {Address, -1, 0},
        {Address, 4, 1},
        {Address, 8, 2},
        {Address, 10, 3},
        {Address, 12, 1},            // "5" once
        {L"a.b.", 100, 2},           // beyond the end: the last character
        {L"", 3, 0},
        {L"aAbA", 4, 3},             // ignoring case
        {L"ÄxäÄ", 3, 2},             // letters beyond ASCII too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' position " << c.position);
        EXPECT_EQ(CountCharUpTo(c.text, c.position), c.want);
    }
}

TEST(TextHandling, FieldIndexAt)
{
    // Caret is the count of characters before it. Every row equals CountCharUpTo applied to
    // FindDelimiterBackward's result: caret 12 finds the dot at 10, and 10 dots-up-to gives 3.
    struct Case { const wchar_t* text; int caret; const wchar_t* delimiter; int want; } cases[] = {
        {Address, 0, L".", 0},
        {Address, 3, L".", 0},
        {Address, 4, L".", 1},
        {Address, 7, L".", 1},
        {Address, 8, L".", 2},
        {Address, 9, L".", 2},
        {Address, 10, L".", 3},
        {Address, 12, L".", 3},
        {L"...", 3, L".", 3},
        {L"", 0, L".", 0},
        {L"a b c", 4, L"", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' caret " << c.caret);
        EXPECT_EQ(FieldIndexAt(c.text, c.caret, c.delimiter), c.want);
    }
}

TEST(TextHandling, GetField)
{
    // An index past the last field is clamped to the last one, so 9 on Address gives field 3, and
    // 3 on "192" gives field 0. An empty text has a single empty field at any index.
    struct Case { const wchar_t* text; int index; const wchar_t* delimiter; const wchar_t* want; } cases[] = {
        {Address, 0, L".", L"192"},
        {Address, 1, L".", L"168"},
        {Address, 2, L".", L"1"},
        {Address, 3, L".", L"25"},
        {Address, 9, L".", L"25"},
        {L"192.", 1, L".", L""},     // a text that ends with a dot after one number
        {L"192.", 0, L".", L"192"},
        {L"", 0, L".", L""},
        {L"", 5, L".", L""},
        {L"...", 2, L".", L""},
        {L"192", 0, L".", L"192"},
        {L"192", 3, L".", L"192"},
        {L"one two three", 1, L"", L"two"},
        {L"a..b", 1, L"..", L"a"},   // FieldCount is 1 for a longer delimiter: clamped to 0
        {L"a..b", 0, L"..", L"a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text '" << c.text << "' index " << c.index);
        EXPECT_EQ(GetField(c.text, static_cast<std::int16_t>(c.index), c.delimiter), c.want);
    }
}

TEST(TextHandling, RoutinesNotCalledByTheProgram)
{
    EXPECT_EQ(LastField(Address, L"."), L"25");
    EXPECT_EQ(LastField(L"192.", L"."), L"");
    EXPECT_EQ(LastField(L"a b", L""), L"b");

    // With start true the result is the field's 1-based start; with false it is its length. Index
    // 1 of Address starts at 5 and is 3 long; "1.." has an empty field 1 starting at 3.
    struct Bound { const wchar_t* text; int index; bool start; int want; } bounds[] = {
        {Address, 0, true, 1},   {Address, 0, false, 3},
        {Address, 1, true, 5},   {Address, 1, false, 3},
        {Address, 2, true, 9},   {Address, 2, false, 1},
        {Address, 3, true, 11},  {Address, 3, false, 2},
        {Address, 7, true, 11},  {Address, 7, false, 2},   // clamped
        {L"", 0, true, 1},       {L"", 0, false, 0},
        {L"1..", 1, true, 3},    {L"1..", 1, false, 0},
    };
    for (const auto& b : bounds) {
        SCOPED_TRACE(testing::Message() << "text '" << b.text << "' index " << b.index << " start " << b.start);
        EXPECT_EQ(FieldBound(b.text, static_cast<std::int16_t>(b.index), b.start, L"."), b.want);
    }

    // Matches whole fields only and ignores case, so "16" misses "168" and "beta" finds "BETA".
    // The empty field between the two dots counts as a field.
    EXPECT_TRUE(HasField(Address, L"168", L"."));
    EXPECT_FALSE(HasField(Address, L"16", L"."));
    EXPECT_TRUE(HasField(L"Alpha.BETA", L"beta", L"."));
    EXPECT_TRUE(HasField(L"a..b", L"", L"."));
    EXPECT_TRUE(HasField(L"x y", L"Y", L""));

    // An index past the last field appends the delimiter and the new field. For an empty text,
    // index 1 first keeps the empty field 0, which gives ".x".
    struct Set { const wchar_t* text; int index; const wchar_t* field; const wchar_t* want; } sets[] = {
        {Address, 0, L"10", L"10.168.1.25"},
        {Address, 2, L"0", L"192.168.0.25"},
        {Address, 3, L"", L"192.168.1."},
        {Address, 4, L"7", L"192.168.1.25.7"},   // beyond the last: appended
        {Address, 90, L"7", L"192.168.1.25.7"},
        {L"", 0, L"x", L"x"},
        {L"", 1, L"x", L".x"},
    };
    for (const auto& s : sets) {
        SCOPED_TRACE(testing::Message() << "text '" << s.text << "' index " << s.index);
        EXPECT_EQ(SetField(s.text, static_cast<std::int16_t>(s.index), s.field, L"."), s.want);
    }
    EXPECT_EQ(SetField(L"a b c", 1, L"X", L""), L"a X c");

    // Fields are matched ignoring case, so "B" and "b" are both replaced; text without a matching
    // field comes back unchanged.
    EXPECT_EQ(ReplaceFields(L"a.B.c.b", L"b", L"x", L"."), L"a.x.c.x");
    EXPECT_EQ(ReplaceFields(Address, L"9", L"x", L"."), Address);
    EXPECT_EQ(ReplaceFields(L"one two one", L"ONE", L"1", L""), L"1 two 1");
}

TEST(TextHandling, FieldCountFailsAbove255Fields)
{
    // n delimiters make n + 1 fields, so 255 dots give the first count that no longer fits 8 bits.
    const std::wstring fields255(254, L'.');   // 255 fields
    const std::wstring fields256(255, L'.');   // 256 fields
    EXPECT_EQ(FieldCount(fields255, L"."), 255);
    EXPECT_EQ(CountFieldsByChar(fields256, L"."), 256);   // still fits 16 bits

    struct Case { const char* name; std::function<void()> call; } failing[] = {
        {"FieldCount", [&] { FieldCount(fields256, L"."); }},
        {"GetField", [&] { GetField(fields256, 0, L"."); }},
        {"LastField", [&] { LastField(fields256, L"."); }},
        {"FieldBound", [&] { FieldBound(fields256, 0, true, L"."); }},
        {"HasField", [&] { HasField(fields256, L"x", L"."); }},
        {"SetField", [&] { SetField(fields256, 0, L"x", L"."); }},
        {"ReplaceFields", [&] { ReplaceFields(fields256, L"x", L"y", L"."); }},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        // Each routine listed above counts fields in 8 bits and raises 6 on 256 fields, even when
        // the index asked for is 0.
        EXPECT_EQ(RaisedNumber(c.call), 6);
    }
    // 255 fields still work: index 254 is the empty field after the last dot.
    EXPECT_EQ(GetField(fields255, 254, L"."), L"");
}

TEST(TextHandling, SixteenBitRoutinesFailForTextsAbove32767Characters)
{
    // 32767 is the longest text these routines accept; one more character makes every 16-bit
    // routine raise 6.
    const std::wstring longest(32767, L'x');
    const std::wstring tooLong(32768, L'x');
    std::wstring longAddress = tooLong;
    // Index 3 is 1-based position 4, the position that the 32-bit checks below expect.
    longAddress[3] = L'.';

    EXPECT_EQ(CountFieldsByChar(longest, L"."), 1);
    // Every character is a match, so the 32767th occurrence starts at 32767; a miss would have to
    // return 32768, which is why the not-found case below fails.
    EXPECT_EQ(FindNthDelimiter(longest, L"x", 32767), 32767);

    struct Case { const char* name; std::function<void()> call; } failing[] = {
        {"CountFieldsByChar", [&] { CountFieldsByChar(tooLong, L"."); }},
        {"FindNthDelimiter", [&] { FindNthDelimiter(longAddress, L".", 1); }},
        {"FieldCount", [&] { FieldCount(longAddress, L"."); }},
        {"GetField", [&] { GetField(longAddress, 0, L"."); }},
        // Results that do not fit 16 bits: 32768 fields, or length + 1.
        {"CountFieldsByChar all delimiters", [&] { CountFieldsByChar(std::wstring(32767, L'.'), L"."); }},
        {"FindNthDelimiter not found", [&] { FindNthDelimiter(longest, L".", 1); }},
    };
    for (const auto& c : failing) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RaisedNumber(c.call), 6);
    }

    // The 32-bit routines have no such limit.
    EXPECT_EQ(FindDelimiterBackward(longAddress, 40000, L"."), 4);
    // Position 4 holds the dot, the only one, so the count is 1.
    EXPECT_EQ(CountCharUpTo(longAddress, 4), 1);
    // Caret 32768 is past the 16-bit range, yet the backward search finds the dot at 4 and yields
    // field 1.
    EXPECT_EQ(FieldIndexAt(longAddress, 32768, L"."), 1);
}

TEST(TextHandling, NegativeIndexIsAnInvalidCall)
{
    // A negative index raises 5 rather than being clamped, unlike an index past the end.
    EXPECT_EQ(RaisedNumber([] { GetField(Address, -1, L"."); }), 5);
    EXPECT_EQ(RaisedNumber([] { FieldBound(Address, -1, true, L"."); }), 5);
    EXPECT_EQ(RaisedNumber([] { SetField(Address, -1, L"x", L"."); }), 5);
}
