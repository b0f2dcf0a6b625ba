// Text for a URL path as a table: what stays, what becomes %XX (UTF-8,
// capital hex digits), and the broken UTF-16 that has no encoding.
#include <gtest/gtest.h>

#include <string>

#include "support/PercentEncoding.h"

namespace {

TEST(PercentEncoding, EachTextAndItsEncoding)
{
    const wchar_t high = 0xD83D, low = 0xDE00;   // the halves of U+1F600
    struct Case {
        const char* what;
        std::wstring text;
        std::string encoded;
    };
    const Case cases[] = {
        {"letters, digits and -._~ stay", L"AZaz09-._~", "AZaz09-._~"},
        {"an id with a dot", L"tvinput.hdmi1", "tvinput.hdmi1"},
        {"reserved and other ASCII", L" !\"#$%&'()*+,/:;=?@[\\]^`{|}",
         "%20%21%22%23%24%25%26%27%28%29%2A%2B%2C%2F%3A%3B%3D%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
        {"control characters and NUL", std::wstring(L"a\0b\x7f", 4), "a%00b%7F"},
        {"two bytes, capital hex", L"\u00e9\u00ff", "%C3%A9%C3%BF"},
        {"three bytes", L"\u20ac", "%E2%82%AC"},
        {"a pair is one character of four bytes", std::wstring{high, low}, "%F0%9F%98%80"},
        {"the empty text", L"", ""},
        {"a lone high half", std::wstring{high}, ""},
        {"a lone low half", std::wstring{low}, ""},
        {"halves the wrong way round", std::wstring{low, high}, ""},
        {"a high half at the end of good text", std::wstring{L'a', L'b', high}, ""},
        {"a low half inside good text", std::wstring{L'a', low, L'b'}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PercentEncoded(c.text), c.encoded);
    }
}

}  // namespace
