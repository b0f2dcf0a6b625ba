// The keyboard's map onto the remote, as one table: each key either acts
// as a key area (checked by the area's index and the line it sends), is an
// HTTP-only player key, opens text entry, or means nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>

#include "app/FrmMain.h"
#include "app/RemoteKeys.h"

namespace {

using RemoteKeys::Effect;

struct Case {
    UINT virtualKey;      // 0: the character is looked up
    wchar_t character;
    Effect effect;
    const char* result;   // KeyArea: the command sent; PlayerKey: the HTTP key name
    int keyArea = -1;     // KeyArea: the area pressed
};

const Case Cases[] = {
    {VK_UP, 0, Effect::KeyArea, "press up", 2},
    {VK_DOWN, 0, Effect::KeyArea, "press down", 4},
    {VK_LEFT, 0, Effect::KeyArea, "press left", 5},
    {VK_RIGHT, 0, Effect::KeyArea, "press right", 3},
    {VK_HOME, 0, Effect::KeyArea, "press home", 1},
    {0, L'\r', Effect::KeyArea, "press select", 6},
    {0, L'\b', Effect::KeyArea, "press back", 0},
    {0, L' ', Effect::KeyArea, "press pause", 10},
    {0, L',', Effect::KeyArea, "press back", 9},
    {0, L'.', Effect::KeyArea, "press fwd", 11},
    {0, L'i', Effect::KeyArea, "press info", 7},
    {0, L'I', Effect::KeyArea, "press info", 7},
    {0, L'*', Effect::KeyArea, "press info", 7},
    {0, L'r', Effect::KeyArea, "press instantreplay", 8},
    {0, L'R', Effect::KeyArea, "press instantreplay", 8},
    {0, L'+', Effect::PlayerKey, "VolumeUp"},
    {0, L'-', Effect::PlayerKey, "VolumeDown"},
    {0, L'm', Effect::PlayerKey, "VolumeMute"},
    {0, L'M', Effect::PlayerKey, "VolumeMute"},
    {0, L'p', Effect::PlayerKey, "PowerOff"},
    {0, L'P', Effect::PlayerKey, "PowerOn"},
    {0, L's', Effect::PlayerKey, "Search"},
    {0, L'S', Effect::PlayerKey, "Search"},
    {VK_F2, 0, Effect::TextEntry, ""},
    // Nothing else: F3 belongs to finding players, Tab moves the focus,
    // Esc, letters and digits without a key, and the characters the
    // virtual keys above would also type when looked up the other way.
    {VK_F3, 0, Effect::None, ""},
    {VK_TAB, 0, Effect::None, ""},
    {VK_ESCAPE, 0, Effect::None, ""},
    {VK_RETURN, 0, Effect::None, ""},
    {VK_SPACE, 0, Effect::None, ""},
    {'I', 0, Effect::None, ""},
    {0, L'\t', Effect::None, ""},
    {0, L'\x1b', Effect::None, ""},
    {0, L'x', Effect::None, ""},
    {0, L'5', Effect::None, ""},
    {0, L'&', Effect::None, ""},   // the up arrow's virtual key as a character
    {0, 0, Effect::None, ""},
};

TEST(RemoteKeys, EachKeyMapsToItsKeyAreaPlayerKeyOrNothing)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(testing::Message() << "virtual key " << c.virtualKey << ", character " << int(c.character));
        RemoteKeys::Action a = c.virtualKey ? RemoteKeys::ForVirtualKey(c.virtualKey)
                                            : RemoteKeys::ForCharacter(c.character, std::iswupper(c.character));
        EXPECT_EQ(a.effect, c.effect);
        switch (c.effect) {
        case Effect::KeyArea: {
            EXPECT_EQ(a.keyArea, c.keyArea);
            const wchar_t* command = FrmMain::KeyCommand(a.keyArea);
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(std::wstring(command), std::wstring(c.result, c.result + std::strlen(c.result)));
            break;
        }
        case Effect::PlayerKey:
            ASSERT_NE(a.playerKey, nullptr);
            EXPECT_STREQ(a.playerKey, c.result);
            EXPECT_NE(a.what, nullptr);
            break;
        case Effect::TextEntry:
            EXPECT_NE(a.what, nullptr);
            break;
        case Effect::None:
            EXPECT_EQ(a.keyArea, -1);
            break;
        }
    }
}

// With Caps Lock on, a letter types the other case; the key and Shift
// decide all the same.
TEST(RemoteKeys, CapsLockChangesNoLetter)
{
    struct Typed {
        wchar_t asTyped;      // what the letter key typed with the lock on
        bool shift;
        const char* playerKey;
        int keyArea;
    };
    const Typed cases[] = {
        {L'P', false, "PowerOff", -1}, {L'p', true, "PowerOn", -1}, {L'M', false, "VolumeMute", -1},
        {L'S', false, "Search", -1},   {L'I', false, nullptr, 7},    {L'r', true, nullptr, 8},
    };
    for (const Typed& c : cases) {
        SCOPED_TRACE(testing::Message() << char(c.asTyped) << (c.shift ? " with Shift" : ""));
        RemoteKeys::Action a = RemoteKeys::ForCharacter(c.asTyped, c.shift);
        if (c.playerKey) {
            ASSERT_EQ(a.effect, Effect::PlayerKey);
            EXPECT_STREQ(a.playerKey, c.playerKey);
        } else {
            EXPECT_EQ(a.effect, Effect::KeyArea);
            EXPECT_EQ(a.keyArea, c.keyArea);
        }
    }
}

}  // namespace
