// The remote against a loopback player: connecting, the name line, the
// key commands, refusal, a chatty player, and closing during the connect
// wait.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "support/DottedAddress.h"

#include <psapi.h>

namespace {

using namespace apptest;

class Connection : public AppTest {
protected:
    // A window whose address box holds 127.0.0.1 and whose socket goes to
    // `port`; every sound request is recorded.
    std::unique_ptr<FrmMain> Open(std::uint16_t port)
    {
        FrmMain::Seams seams = TestSeams(port);
        seams.playSound = [this](LPCSTR, HMODULE, DWORD) {
            ++m_sounds;
            return TRUE;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNOACTIVATE));
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        return form;
    }

    // Clicks "Connect"; the handler returns once the wait is over.
    void ConnectClick(FrmMain& form)
    {
        Click(Control(form, FrmMain::IdLabel5));
    }

    int m_sounds = 0;
};

TEST_F(Connection, ConnectShowsTheNameStoresTheAddressAndSendsEveryKeyLine)
{
    LoopbackPlayer player("Living>Room >Roku>");
    auto form = Open(player.Port());
    HWND label5 = Control(*form, FrmMain::IdLabel5);
    RECT before{};
    GetWindowRect(label5, &before);

    // Keys before the connection: nothing sent, no sound.
    for (int i = 0; i < FrmMain::ButtonCount; ++i) Click(Control(*form, FrmMain::IdButton0 + i));
    EXPECT_EQ(m_sounds, 0);

    ConnectClick(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    EXPECT_EQ(form->Socket(0).State(), sckConnected);
    EXPECT_EQ(StoredValue("RokuIP"), "127.0.0.1");
    EXPECT_EQ(m_sounds, 1);
    RECT after{};
    GetWindowRect(label5, &after);
    EXPECT_EQ(after.left, before.left);   // resized to its caption from its left and top edge
    EXPECT_EQ(after.top, before.top);
    EXPECT_GT(after.right - after.left, before.right - before.left);

    ASSERT_TRUE(PumpUntil([&] { return !TextOf(*form, FrmMain::IdText2).empty(); }));
    EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"LivingRoom Roku");
    ASSERT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel4) == L"Status: Connected"; }));

    // Each key sends exactly its line; the back arrow (0) and the rewind
    // key (9) both "press back".
    const char* lines[] = {"press back\r\n",    "press home\r\n",   "press up\r\n",
                           "press right\r\n",  "press down\r\n",   "press left\r\n",
                           "press select\r\n", "press info\r\n",   "press instantreplay\r\n",
                           "press back\r\n",   "press pause\r\n",  "press fwd\r\n"};
    // A click sends one line of its own, of 10 to 21 bytes, nothing after it.
    std::string expected;
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(testing::Message() << "Button(" << i << ")");
        const std::size_t before = player.Received().size();
        expected += lines[i];
        Click(Control(*form, FrmMain::IdButton0 + i));
        EXPECT_TRUE(PumpUntil([&] { return player.Received().size() >= expected.size(); }));
        const std::string sent = player.Received().substr(before);
        EXPECT_GE(sent.size(), 10u);
        EXPECT_LE(sent.size(), 21u);
        EXPECT_EQ(sent.find("\r\n"), sent.size() - 2) << testing::PrintToString(sent);
        EXPECT_EQ(player.Received(), expected);
    }
    EXPECT_EQ(m_sounds, 1 + FrmMain::ButtonCount);

    // Disconnect: the caption and name reset, the player sees the close, and
    // keys send nothing more.
    ConnectClick(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"");
    EXPECT_TRUE(PumpUntil([&] { return player.PeerClosed(); }));
    int sounds = m_sounds;
    Click(Control(*form, FrmMain::IdButton0 + 4));
    PumpFor(50);
    EXPECT_EQ(player.Received(), expected);
    EXPECT_EQ(m_sounds, sounds + 0);
    ASSERT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel4) == L"Status: Disconnected"; }));
}

TEST_F(Connection, RefusedConnectShowsTheErrorLineAndStoresNothing)
{
    auto form = Open(UnusedPort());
    StoreValue("RokuIP", "10.1.1.1");
    ConnectClick(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel4), L"Status: Error: 10061 - Connection refused.");
    EXPECT_EQ(StoredValue("RokuIP"), "10.1.1.1");
    // The error line outlives the next ticks while the socket is in error.
    PumpFor(1100);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel4), L"Status: Error: 10061 - Connection refused.");

    // A key while not connected: nothing, no sound.
    int sounds = m_sounds;
    Click(Control(*form, FrmMain::IdButton0));
    EXPECT_EQ(m_sounds, sounds);
}

TEST_F(Connection, LaterDataIsDroppedSoAChattyPlayerCannotGrowMemoryOrStallTheWindow)
{
    // 50 MiB for the memory bound; 256 MiB of sustained chatter also shows
    // that read notifications do not nest inside one another without end
    // (nested, they stalled the window for minutes).
    for (std::uint64_t chatter : {50ull << 20, 256ull << 20}) {
        SCOPED_TRACE(testing::Message() << (chatter >> 20) << " MiB after the name");
        LoopbackPlayer player("Roku>", chatter);
        auto form = Open(player.Port());

        PROCESS_MEMORY_COUNTERS_EX before{};
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&before), sizeof before);

        ConnectClick(*form);
        ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
        ASSERT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdText2) == L"Roku"; }));
        player.StartChatter();
        long largestBuffer = 0;
        auto sample = [&] { largestBuffer = std::max(largestBuffer, form->Socket(0).BytesReceived()); };
        ASSERT_TRUE(PumpUntil([&] { sample(); return player.SentAll(); }, 50000));
        PumpUntil([&] { sample(); return form->Socket(0).BytesReceived() == 0; }, 5000);
        PumpFor(200);

        PROCESS_MEMORY_COUNTERS_EX after{};
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&after), sizeof after);
        EXPECT_TRUE(TextOf(*form, FrmMain::IdText2) == L"Roku");   // the name never changes
        EXPECT_LT(largestBuffer, 4L * 1024 * 1024);
        EXPECT_LT(static_cast<double>(after.PrivateUsage) - static_cast<double>(before.PrivateUsage),
                  16.0 * 1024 * 1024);
    }
}

// Bytes the system holds for the remote's socket that it has not read yet.
u_long Unread(FrmMain& form)
{
    u_long pending = 0;
    ioctlsocket(static_cast<SOCKET>(static_cast<std::uint32_t>(form.Socket(0).SocketHandle())), FIONREAD, &pending);
    return pending;
}

TEST_F(Connection, AFirstTextWithNothingVisibleLeavesTheNameBoxForTheNextText)
{
    const char* firsts[] = {"\r\n", "\r\n>", ">>", " \r\n"};
    for (const char* first : firsts) {
        SCOPED_TRACE(testing::Message() << "first text of " << std::strlen(first) << " bytes");
        LoopbackPlayer player(first);
        auto form = Open(player.Port());
        ConnectClick(*form);
        ASSERT_EQ(form->Socket(0).State(), sckConnected);
        // The first text is read and handled before the next is sent.
        ASSERT_TRUE(PumpUntil([&] { return player.SentAll(); }));
        ASSERT_TRUE(PumpUntil([&] { return Unread(*form) == 0 && form->Socket(0).BytesReceived() == 0; }));
        PumpFor(50);
        EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"");

        ASSERT_TRUE(player.Send("Living Room >Roku\r\n"));
        ASSERT_TRUE(PumpUntil([&] { return !TextOf(*form, FrmMain::IdText2).empty(); }));
        EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"Living Room Roku");
        EXPECT_EQ(SendMessageA(Control(*form, FrmMain::IdText2), EM_GETLINECOUNT, 0, 0), 1);
    }
}

TEST_F(Connection, TheNameLosesItsTrailingLineEndOnly)
{
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"Living Room Roku\r\n", L"Living Room Roku"},
        {"Living Room Roku\n\r\n", L"Living Room Roku"},
        {"Den\r\nRoku>", L"Den\r\nRoku"},   // a line end inside stays
    };
    for (auto [greeting, shown] : cases) {
        SCOPED_TRACE(greeting);
        LoopbackPlayer player(greeting);
        auto form = Open(player.Port());
        ConnectClick(*form);
        ASSERT_TRUE(PumpUntil([&] { return !TextOf(*form, FrmMain::IdText2).empty(); }));
        EXPECT_EQ(TextOf(*form, FrmMain::IdText2), shown);
    }
}

TEST_F(Connection, LeadingZerosConnectToTheDecimalAddressAndTheTypedTextIsStored)
{
    struct Case {
        const wchar_t* typed;
        std::uint32_t listener;   // where the player listens, host byte order
    };
    const Case cases[] = {
        {L"127.000.000.001", 0x7F000001},   // 127.0.0.1
        {L"127.0.0.010", 0x7F00000A},       // 127.0.0.10, not 127.0.0.8
        {L"127.0.0.012", 0x7F00000C},       // 127.0.0.12, not 127.0.0.10
        {L"127.00.01.0100", 0x7F000164},    // 127.0.1.100, not 127.0.1.64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + wcslen(c.typed)));
        ClearSettings();
        LoopbackPlayer player("Roku", 0, c.listener);
        auto form = Open(player.Port());
        ModMain::SetText(Control(*form, FrmMain::IdText1), c.typed);
        ConnectClick(*form);
        EXPECT_EQ(form->Socket(0).State(), sckConnected);
        EXPECT_TRUE(PumpUntil([&] { return player.Accepted(); }, 3000));
        EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
        EXPECT_EQ(TextOf(*form, FrmMain::IdText1), c.typed);
        std::wstring typed = c.typed;
        EXPECT_EQ(StoredValue("RokuIP"), std::string(typed.begin(), typed.end()));
    }
}

TEST_F(Connection, AConnectRefusedAtOnceShowsItsErrorLine)
{
    // The socket's local port is held for this program alone by another
    // socket (on every address, never listening), so the bind before the
    // connect fails inside the Connect call; nothing is sent anywhere.
    WinsockSession ws;
    SOCKET holder = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL exclusive = TRUE;
    setsockopt(holder, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);

    LoopbackPlayer player("Roku");
    auto form = Open(player.Port());
    PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel4) == L"Status: Disconnected"; });
    form->Socket(0).LocalPort(BoundPort(holder));
    ConnectClick(*form);
    const wchar_t* line = L"Status: Error: 10013 - Permission denied.";
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel4), line);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    EXPECT_FALSE(player.Accepted());
    EXPECT_FALSE(StoredValue("RokuIP"));
    // The line stays while the socket stays where the failure left it; the
    // next attempt follows the socket again.
    PumpFor(1100);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel4), line);
    closesocket(holder);
    form->Socket(0).LocalPort(0);
    ConnectClick(*form);
    ASSERT_EQ(form->Socket(0).State(), sckConnected);
    EXPECT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel4) == L"Status: Connected"; }));
}

TEST_F(Connection, ClicksDuringTheUnloadAreIgnored)
{
    // Each click is queued behind the close, so it reaches its control in
    // one of the unload's message pumps.
    struct Case {
        const char* what;
        int id;
        bool connectedFirst;
    };
    const Case cases[] = {
        {"connect label", FrmMain::IdLabel5, false},
        {"publisher link", FrmMain::IdLabel6, false},
        {"link icon", FrmMain::IdImage2, false},
        {"key", FrmMain::IdButton0 + 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int shellCalls = 0;
        LoopbackPlayer player("Roku");
        FrmMain::Seams seams = TestSeams(player.Port());
        seams.playSound = [this](LPCSTR, HMODULE, DWORD) {
            ++m_sounds;
            return TRUE;
        };
        seams.shellExecute = [&](HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) {
            ++shellCalls;
            return reinterpret_cast<HINSTANCE>(33);
        };
        FrmMain form(seams);
        ASSERT_TRUE(form.Show(SW_SHOWNOACTIVATE));
        ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
        if (c.connectedFirst) {
            ConnectClick(form);
            ASSERT_EQ(form.Socket(0).State(), sckConnected);
        }
        int sounds = m_sounds;
        HWND hwnd = form.hwnd();
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
        PostClick(Control(form, c.id));
        ModMain::PumpMessages();
        ASSERT_FALSE(IsWindow(hwnd));
        PumpFor(200);
        EXPECT_EQ(m_sounds, sounds);
        EXPECT_EQ(shellCalls, 0);
        EXPECT_EQ(form.Socket(0).State(), sckClosed);
        EXPECT_EQ(player.Accepted(), c.connectedFirst);
        EXPECT_EQ(player.Received(), "");
        EXPECT_EQ(StoredValue("RokuIP").has_value(), c.connectedFirst);
    }
}

TEST_F(Connection, ClosingTheWindowDuringTheWaitEndsItQuietly)
{
    LoopbackPlayer player("Roku");
    auto form = Open(player.Port());
    HWND hwnd = form->hwnd();
    PostClick(Control(*form, FrmMain::IdLabel5));
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    ModMain::PumpMessages();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(form->hwnd(), nullptr);
    EXPECT_FALSE(StoredValue("RokuIP"));
    EXPECT_NE(form->Socket(0).State(), sckConnected);
}

TEST_F(Connection, ClosingTheWindowClosesTheConnection)
{
    LoopbackPlayer player("Roku");
    auto form = Open(player.Port());
    ConnectClick(*form);
    ASSERT_EQ(form->Socket(0).State(), sckConnected);
    SendMessageA(form->hwnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(form->hwnd(), nullptr);
    EXPECT_EQ(form->Socket(0).State(), sckClosed);
    EXPECT_TRUE(PumpUntil([&] { return player.PeerClosed(); }));
}

}  // namespace
