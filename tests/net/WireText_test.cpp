// Text to and from connection bytes in pieces: whatever the piece size, the
// result is that of one conversion of the whole, so no piece boundary
// splits a character.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/WireText.h"
#include "support/Ansi.h"

TEST(WireText, PiecesGiveWhatOneConversionGives)
{
    // Every byte value, and for the multi-byte code pages their sequences:
    // Shift-JIS double-byte characters and UTF-8 of two to four bytes.
    std::string text8;
    for (int b = 1; b < 256; ++b) text8 += static_cast<char>(b);
    const std::string utf8 = "press up\r\n\xC3\xA9\xF0\x9F\x98\x80x\xE2\x82\xAC\xF0\x9F\x98\x80 end";
    const std::string shiftJis = "a\x82\xA0\x82\xA2b\x88\x9F\x88\xA0\x81\x40cd\x82\xA0";
    const std::wstring text = L"press up\r\n\u00e9\U0001F600x\U0001F600\U0001F600 \u20ac \u3042\u4e9c end";
    struct Case {
        unsigned codePage;
        std::string bytes;
    } cases[] = {{0, text8}, {65001, utf8}, {932, shiftJis}, {932, text8}};

    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        const std::wstring wholeText = WireText::FromBytes(bytes, c.bytes.size(), WireText::DefaultPiece, c.codePage);
        const std::vector<std::uint8_t> wholeBytes = WireText::ToBytes(text, WireText::DefaultPiece, c.codePage);
        ASSERT_FALSE(wholeText.empty());
        for (std::size_t piece : {2, 3, 4, 5, 6, 7, 64}) {
            SCOPED_TRACE(piece);
            EXPECT_EQ(WireText::FromBytes(bytes, c.bytes.size(), piece, c.codePage), wholeText);
            EXPECT_EQ(WireText::ToBytes(text, piece, c.codePage), wholeBytes);
        }
    }
    EXPECT_EQ(WireText::FromBytes(nullptr, 0), L"");
    EXPECT_TRUE(WireText::ToBytes(L"").empty());
    // The ANSI code page is the program's own conversion.
    EXPECT_EQ(WireText::FromBytes(reinterpret_cast<const std::uint8_t*>(text8.data()), text8.size(), 3),
              FromAnsi(text8));
}
