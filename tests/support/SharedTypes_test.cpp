/*
 * Checks the shared support types only through their public calls: keyed Collection lookup and its
 * errors, the Variant kind numbers, numeric and text conversion, and the Windows-1252 round trip
 * of the Ansi helpers. Failures are checked by catching RaisedError and comparing its Number().
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "support/Ansi.h"
#include "support/Collection.h"
#include "support/Variant.h"

TEST(Collection, FindsByKeyIgnoringCaseAndByPositionInInsertionOrder)
{
    Collection<int> c;
    c.Add(L"Alpha", 1);
    c.Add(L"beta", 2);
    EXPECT_EQ(c.Item(L"ALPHA"), 1);
    EXPECT_EQ(c.Item(L"Beta"), 2);
    // Positions are 1-based: the second item added is at position 2.
    EXPECT_EQ(c.Item(2), 2);
    // The key keeps the case it was added with, even though lookups ignore case.
    EXPECT_EQ(c.Key(1), L"Alpha");
}

TEST(Collection, DuplicateKeyRaises457AndLeavesItUnchanged)
{
    Collection<int> c;
    c.Add(L"key", 1);
    try {
        // "KEY" differs from "key" only in case, so it counts as a duplicate.
        c.Add(L"KEY", 2);
        FAIL() << "no error";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), 457);
    }
    // The failed Add must leave neither a second entry nor a replaced value.
    EXPECT_EQ(c.Count(), 1);
    EXPECT_EQ(c.Item(1), 1);
}

TEST(Collection, MissingKeyOrPositionRaises)
{
    Collection<int> c;
    c.Add(L"a", 1);
    EXPECT_THROW(c.Item(L"b"), RaisedError);
    // With one item, both 0 and 2 are out of range.
    EXPECT_THROW(c.Item(0), RaisedError);
    EXPECT_THROW(c.Item(2), RaisedError);
}

TEST(Variant, KindNumbers)
{
    EXPECT_EQ(Variant().Kind(), 0);
    EXPECT_EQ(Variant(std::int16_t{1}).Kind(), 2);
    EXPECT_EQ(Variant(1).Kind(), 3);
    EXPECT_EQ(Variant(1.0f).Kind(), 4);
    EXPECT_EQ(Variant(1.0).Kind(), 5);
    EXPECT_EQ(Variant(Variant::Currency{1}).Kind(), 6);
    EXPECT_EQ(Variant(Variant::Date{1}).Kind(), 7);
    EXPECT_EQ(Variant(L"x").Kind(), 8);
    EXPECT_EQ(Variant(true).Kind(), 11);
    EXPECT_EQ(Variant(std::uint8_t{1}).Kind(), 17);
    EXPECT_EQ(Variant(ByteArray{1}).Kind(), 8209);
}

TEST(Variant, ToLongRoundsHalfToEven)
{
    struct Case { const wchar_t* text; std::int32_t want; } cases[] = {
        {L"0.5", 0}, {L"1.5", 2}, {L"2.5", 2}, {L"-2.5", -2}, {L"-3.5", -4},
        {L"2.4999", 2}, {L" 1,234 ", 1234}, {L"1e3", 1000}, {L"-0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text);
        EXPECT_EQ(Variant(c.text).ToLong(), c.want);
    }
    EXPECT_EQ(Variant(2.5).ToLong(), 2);
    // Currency holds the value times 10000, so 35000 is 3.5, which rounds to the even 4.
    EXPECT_EQ(Variant(Variant::Currency{35000}).ToLong(), 4);
}

TEST(Variant, ConversionErrors)
{
    for (const wchar_t* text : {L"", L"abc", L"12abc", L"1.2.3", L"e5", L"--1"}) {
        SCOPED_TRACE(testing::Message() << text);
        try {
            (void)Variant(text).ToLong();
            FAIL() << "converted";
        } catch (const RaisedError& e) {
            EXPECT_EQ(e.Number(), 13);
        }
    }
    try {
        (void)Variant(L"3000000000").ToLong();
        FAIL() << "converted";
    } catch (const RaisedError& e) {
        EXPECT_EQ(e.Number(), 6);
    }
    EXPECT_THROW((void)Variant(ByteArray{1}).ToLong(), RaisedError);
}

TEST(Variant, ToText)
{
    EXPECT_EQ(Variant().ToText(), L"");
    EXPECT_EQ(Variant(-12).ToText(), L"-12");
    EXPECT_EQ(Variant(2.5).ToText(), L"2.5");
    EXPECT_EQ(Variant(true).ToText(), L"True");
    EXPECT_EQ(Variant(ByteArray{'o', 'k'}).ToText(), L"ok");
}

TEST(Variant, CurrencyToTextIsTheExactDecimal)
{
    // The scaled integer written out: no binary rounding noise, at most four
    // places, no trailing zeros.
    struct Case { std::int64_t scaled; const wchar_t* want; } cases[] = {
        {12345, L"1.2345"}, {-12345, L"-1.2345"}, {10000, L"1"}, {15000, L"1.5"}, {123450, L"12.345"},
        {0, L"0"}, {1, L"0.0001"}, {-1, L"-0.0001"}, {-9000, L"-0.9"}, {1000000, L"100"},
        {INT64_MAX, L"922337203685477.5807"}, {INT64_MIN, L"-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scaled);
        EXPECT_EQ(Variant(Variant::Currency{c.scaled}).ToText(), c.want);
    }
}

TEST(Ansi, RoundTripsWindows1252)
{
    std::wstring text = L"caf\u00e9 \u20ac";
    std::string bytes = ToAnsi(text);
    // The euro sign maps to a byte unrelated to its code point, so this checks a real code-page
    // mapping, not truncation.
    EXPECT_EQ(bytes, "caf\xe9 \x80");
    EXPECT_EQ(FromAnsi(bytes), text);
}
