// Windows on BaseWindow: a window's messages reach its own object from its
// creation on, none reaches it after WM_NCDESTROY, and the object may go
// first, or inside one of its own messages, without a message reaching
// what is left of it. Real windows, seen and message-only, under Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/BaseWindow.h"

namespace {

constexpr UINT Ping = WM_APP + 1;
constexpr UINT DestroyMe = WM_APP + 2;

// What happened to one window's object, kept outside it so that it can be
// read after the object is gone.
struct Journal {
    std::vector<UINT> messages;       // those that reached HandleMessage
    int gone = 0;                     // calls of OnWindowGone
    bool destroyed = false;           // the object's destructor has run
    bool touchedAfterDestruction = false;
    HWND seenAsSelf = nullptr;        // hwnd() when Ping arrived

    bool Saw(UINT msg) const { return std::find(messages.begin(), messages.end(), msg) != messages.end(); }
};

class Probe : public BaseWindow<Probe> {
public:
    static constexpr wchar_t ClassName[] = L"TavelinBaseWindowProbe";

    explicit Probe(Journal& journal, bool refuseCreate = false) : m_journal(journal), m_refuse(refuseCreate) {}
    ~Probe() { m_journal.destroyed = true; }

    bool MakeSeen(const wchar_t* title)
    {
        return CreateBaseWindow(0, title, WS_OVERLAPPEDWINDOW, RECT{10, 10, 210, 110}, nullptr);
    }
    bool MakeMessageOnly() { return CreateMessageWindow(); }
    bool MakeChild(HWND parent, int id)
    {
        return CreateBaseWindow(0, L"child", WS_CHILD | WS_VISIBLE, RECT{0, 0, 20, 20}, parent, id);
    }

    // Set by a test: what the handler of DestroyMe does with the object.
    std::unique_ptr<Probe>* owner = nullptr;

private:
    friend class BaseWindow<Probe>;

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (m_journal.destroyed) m_journal.touchedAfterDestruction = true;
        m_journal.messages.push_back(msg);
        switch (msg) {
        case WM_CREATE:
            return m_refuse ? -1 : 0;
        case Ping:
            m_journal.seenAsSelf = hwnd();
            return static_cast<LRESULT>(wParam) + 1;
        case DestroyMe:
            // The object goes inside its own message; nothing of it is
            // touched after.
            if (owner) owner->reset();
            return 7;
        }
        return DefWindowProcW(m_hwnd, msg, wParam, lParam);
    }

    void OnWindowGone()
    {
        if (m_journal.destroyed) m_journal.touchedAfterDestruction = true;
        ++m_journal.gone;
    }

    Journal& m_journal;
    bool m_refuse;
};

// A class whose handler destroys the object on WM_DESTROY, as a holder
// told of the window's end might.
class EndsWithItsWindow : public BaseWindow<EndsWithItsWindow> {
public:
    static constexpr wchar_t ClassName[] = L"TavelinBaseWindowEnds";
    explicit EndsWithItsWindow(std::unique_ptr<EndsWithItsWindow>& self) : m_self(self) {}
    bool Make() { return CreateMessageWindow(); }
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_DESTROY) {
            m_self.reset();
            return 0;
        }
        return DefWindowProcW(m_hwnd, msg, wParam, lParam);
    }

private:
    std::unique_ptr<EndsWithItsWindow>& m_self;
};

TEST(BaseWindow, MessagesReachTheirObjectFromCreationOn)
{
    Journal journal;
    Probe probe(journal);
    ASSERT_TRUE(probe.MakeSeen(L"Probe \u00e9\u20ac"));
    HWND hwnd = probe.hwnd();
    ASSERT_NE(hwnd, nullptr);
    // The class is the program's W class, so text keeps every character.
    EXPECT_TRUE(IsWindowUnicode(hwnd));
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::wstring(title), L"Probe \u00e9\u20ac");
    // The object hears its window's creation, the first message included.
    ASSERT_FALSE(journal.messages.empty());
    EXPECT_EQ(journal.messages.front(), static_cast<UINT>(WM_NCCREATE));
    EXPECT_TRUE(journal.Saw(WM_CREATE));

    EXPECT_EQ(SendMessageW(hwnd, Ping, 41, 0), 42);
    EXPECT_EQ(journal.seenAsSelf, hwnd);
    // A second window of the class routes to its own object.
    Journal otherJournal;
    Probe other(otherJournal);
    ASSERT_TRUE(other.MakeMessageOnly());
    EXPECT_NE(other.hwnd(), hwnd);
    EXPECT_EQ(SendMessageW(other.hwnd(), Ping, 1, 0), 2);
    EXPECT_EQ(otherJournal.seenAsSelf, other.hwnd());
    EXPECT_EQ(std::count(journal.messages.begin(), journal.messages.end(), Ping), 1);
    // A posted message arrives through the loop.
    ASSERT_TRUE(PostMessageW(hwnd, Ping, 0, 0));
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(std::count(journal.messages.begin(), journal.messages.end(), Ping), 2);
    // An object has one window: a second is refused, and asking for a
    // message window keeps the one it has.
    EXPECT_FALSE(probe.MakeSeen(L"Again"));
    EXPECT_TRUE(probe.MakeMessageOnly());
    EXPECT_EQ(probe.hwnd(), hwnd);
}

TEST(BaseWindow, NothingReachesTheObjectAfterWmNcDestroy)
{
    Journal journal;
    Probe probe(journal);
    ASSERT_TRUE(probe.MakeSeen(L"Probe"));
    HWND hwnd = probe.hwnd();
    ASSERT_TRUE(DestroyWindow(hwnd));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(probe.hwnd(), nullptr);
    EXPECT_EQ(journal.gone, 1);
    // The window's end is the last message its object saw.
    ASSERT_FALSE(journal.messages.empty());
    EXPECT_EQ(journal.messages.back(), static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(journal.Saw(WM_NCDESTROY));
    std::size_t seen = journal.messages.size();
    EXPECT_EQ(SendMessageW(hwnd, Ping, 1, 0), 0);
    EXPECT_FALSE(PostMessageW(hwnd, Ping, 0, 0));
    EXPECT_EQ(journal.messages.size(), seen);

    // The same object takes a window again.
    ASSERT_TRUE(probe.MakeMessageOnly());
    EXPECT_EQ(SendMessageW(probe.hwnd(), Ping, 1, 0), 2);
}

TEST(BaseWindow, AChildGoesWithItsParent)
{
    Journal parentJournal, childJournal;
    Probe parent(parentJournal);
    Probe child(childJournal);
    ASSERT_TRUE(parent.MakeSeen(L"Parent"));
    ASSERT_TRUE(child.MakeChild(parent.hwnd(), 5));
    EXPECT_EQ(GetDlgCtrlID(child.hwnd()), 5);
    EXPECT_EQ(GetParent(child.hwnd()), parent.hwnd());
    DestroyWindow(parent.hwnd());
    EXPECT_EQ(child.hwnd(), nullptr);
    EXPECT_EQ(childJournal.gone, 1);
    EXPECT_EQ(parentJournal.gone, 1);
}

TEST(BaseWindow, DestroyingTheObjectDestroysItsWindowSilently)
{
    Journal journal;
    HWND hwnd = nullptr;
    {
        Probe probe(journal);
        ASSERT_TRUE(probe.MakeSeen(L"Probe"));
        hwnd = probe.hwnd();
    }
    EXPECT_TRUE(journal.destroyed);
    EXPECT_FALSE(IsWindow(hwnd));
    // The window's end came after the object's: it went to DefWindowProc.
    EXPECT_FALSE(journal.touchedAfterDestruction);
    EXPECT_EQ(journal.gone, 0);
}

TEST(BaseWindow, TheObjectMayBeDestroyedInsideItsOwnMessage)
{
    Journal journal;
    auto probe = std::make_unique<Probe>(journal);
    ASSERT_TRUE(probe->MakeMessageOnly());
    probe->owner = &probe;
    HWND hwnd = probe->hwnd();
    EXPECT_EQ(SendMessageW(hwnd, DestroyMe, 0, 0), 7);
    EXPECT_EQ(probe, nullptr);
    EXPECT_TRUE(journal.destroyed);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(journal.touchedAfterDestruction);

    // And inside its window's WM_DESTROY: the destruction under way ends
    // the window, once.
    std::unique_ptr<EndsWithItsWindow> ends;
    ends = std::make_unique<EndsWithItsWindow>(ends);
    ASSERT_TRUE(ends->Make());
    HWND endsWindow = ends->hwnd();
    EXPECT_TRUE(DestroyWindow(endsWindow));
    EXPECT_EQ(ends, nullptr);
    EXPECT_FALSE(IsWindow(endsWindow));
}

TEST(BaseWindow, AWindowItsCreationRefusesLeavesNoHandle)
{
    Journal journal;
    Probe probe(journal, true);
    EXPECT_FALSE(probe.MakeSeen(L"Refused"));
    EXPECT_EQ(probe.hwnd(), nullptr);
    EXPECT_TRUE(journal.Saw(WM_CREATE));
}

TEST(BaseWindow, AWindowOfTheClassMadeWithoutAnObjectHasNone)
{
    Journal journal;
    Probe probe(journal);
    ASSERT_TRUE(probe.MakeMessageOnly());   // the class is registered
    HWND stray = CreateWindowExW(0, Probe::ClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(stray, nullptr);
    EXPECT_EQ(SendMessageW(stray, Ping, 1, 0), 0);
    EXPECT_TRUE(DestroyWindow(stray));
    EXPECT_EQ(journal.seenAsSelf, nullptr);
    EXPECT_EQ(journal.gone, 0);
}

}  // namespace
