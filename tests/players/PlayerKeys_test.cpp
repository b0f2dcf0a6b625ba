// The key names of the HTTP interface, for each key area of the window, and
// the names of typed characters.
#include <gtest/gtest.h>

#include "app/FrmMain.h"
#include "players/PlayerKeys.h"

namespace {

TEST(PlayerKeys, EveryKeyAreaHasItsName)
{
    // The back arrow goes back and the rewind key rewinds, though both send
    // "press back" over the line.
    const char* names[FrmMain::ButtonCount] = {"Back",   "Home", "Up",            "Right", "Down", "Left",
                                               "Select", "Info", "InstantReplay", "Rev",   "Play", "Fwd"};
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(HttpKeyName(i), names[i]);
    }
    for (int other : {-1, FrmMain::ButtonCount}) EXPECT_EQ(HttpKeyName(other), "") << other;
}

TEST(PlayerKeys, TypedCharactersArePercentEncodedUtf8)
{
    struct Case {
        std::wstring text;
        std::string name;
    };
    const Case cases[] = {
        {L"a", "Lit_a"},          {L"Z", "Lit_Z"},           {L"7", "Lit_7"},
        {L"-", "Lit_-"},          {L"~", "Lit_~"},           {L" ", "Lit_%20"},
        {L"&", "Lit_%26"},        {L"/", "Lit_%2F"},         {L"%", "Lit_%25"},
        {L"?", "Lit_%3F"},        {L"+", "Lit_%2B"},         {L"\u00e9", "Lit_%C3%A9"},
        {L"\u20ac", "Lit_%E2%82%AC"}, {L"\U0001F600", "Lit_%F0%9F%98%80"},
        {L"", ""},                {std::wstring(1, wchar_t(0xD800)), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LiteralKeyName(c.text), c.name);
    }
}

}  // namespace
