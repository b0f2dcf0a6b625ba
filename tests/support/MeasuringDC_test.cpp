// The measuring DC gives the same text sizes as the screen's DC, in the
// remote's bold caption fonts and a plain one, at the heights of the
// scales from 100 % to 300 %, and it lasts: the same DC on each call of
// a thread, another on another thread.
#include <gtest/gtest.h>

#include <thread>

#include "support/MeasuringDC.h"

namespace {

SIZE Extent(HDC dc, HFONT font, const wchar_t* text)
{
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    return {r.right - r.left, r.bottom - r.top};
}

TEST(MeasuringDC, SizesTextAsTheScreenDoes)
{
    const wchar_t* texts[] = {L"X", L"Connect", L"Roku Name:", L"255.255.255.255", L"By www.orv.example",
                              L"Status: Wohnzimmer \x00e9t\x00e9 \x0416"};
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    HDC measuring = MeasuringDC();
    ASSERT_NE(measuring, nullptr);
    for (const wchar_t* face : {L"Tahoma", L"Verdana", L""}) {
        for (int weight : {FW_BOLD, FW_NORMAL}) {
            for (int height : {9, 11, 12, 14, 17, 18, 22, 27, 36}) {
                LOGFONTW lf{};
                lf.lfHeight = -height;
                lf.lfWeight = weight;
                lf.lfCharSet = DEFAULT_CHARSET;
                wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
                HFONT font = CreateFontIndirectW(&lf);
                ASSERT_NE(font, nullptr);
                for (const wchar_t* text : texts) {
                    SCOPED_TRACE(testing::Message() << "face '" << face << "' weight " << weight << " height "
                                                    << height << " text " << text);
                    SIZE onScreen = Extent(screen, font, text), measured = Extent(measuring, font, text);
                    EXPECT_EQ(measured.cx, onScreen.cx);
                    EXPECT_EQ(measured.cy, onScreen.cy);
                }
                DeleteObject(font);
            }
        }
    }
    ReleaseDC(nullptr, screen);
}

TEST(MeasuringDC, OnePerThreadForTheThreadsLife)
{
    HDC first = MeasuringDC();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(MeasuringDC(), first);
    HDC other = nullptr;
    std::thread([&] { other = MeasuringDC(); }).join();
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, first);
}

}  // namespace
