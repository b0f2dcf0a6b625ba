// The player session without a window: which way it reaches a player, what
// a key becomes on each way, keys of the player's own in each mode, and
// what a refusing player leaves in the status line.
#include <gtest/gtest.h>

#include "app/AppTestSupport.h"
#include "players/PlayerSession.h"
#include "net/SocketArray.h"
#include "players/HttpPeer.h"

namespace {

using namespace apptest;

const std::string Document = "<device-info><user-device-name>Den</user-device-name></device-info>";

bool IsDeviceInfo(const std::string& request) { return request.rfind("GET /query/device-info ", 0) == 0; }

class Session : public testing::Test {
protected:
    // A session whose line port is `linePort` and whose HTTP port is
    // `httpPort`, on a socket control of its own.
    void Open(std::uint16_t linePort, std::uint16_t httpPort)
    {
        PlayerSession::Options options;
        options.linePort = std::to_wstring(linePort);
        options.http.port = httpPort;
        options.http.limits.timeoutMs = 2000;
        session = std::make_unique<PlayerSession>(sockets.Load(0), options);
        session->StatusChanged = [this](const std::wstring& status) { statuses.push_back(status); };
        sockets.Events.Error = [this](std::int16_t, std::int16_t number, std::wstring&, long, const std::wstring&,
                                      const std::wstring&, long, bool&) { session->LineError(number); };
    }

    // What the connect label does: the line first, waiting while it
    // connects, then HTTP behind a refusal.
    bool Connect()
    {
        session->Close();
        bool refused = !session->ConnectLine(L"127.000.0.1");
        while (!refused && sockets(0).State() == sckConnecting) {
            Sleep(10);
            ModMain::PumpMessages();
        }
        if (session->Connected()) return true;
        return session->ConnectThroughHttp(L"127.0.0.1", [] {
            Sleep(5);
            ModMain::PumpMessages();
            return true;
        });
    }

    WinsockSession winsock;
    SocketArray sockets;
    std::unique_ptr<PlayerSession> session;
    std::vector<std::wstring> statuses;
};

TEST_F(Session, APlayerOnTheLinePortIsReachedThroughTheLine)
{
    LoopbackPlayer player("Roku");
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{Ok()}; });
    Open(player.Port(), peer.Port());
    ASSERT_TRUE(Connect());
    EXPECT_FALSE(session->TakesKeyNames());
    // The back arrow and the rewind key both go back over the line.
    for (int key : {0, 9, 2}) session->SendKey(key);
    ASSERT_TRUE(PumpUntil([&] { return player.Received().size() >= 34; }));
    EXPECT_EQ(player.Received(), "press back\r\npress back\r\npress up\r\n");
    EXPECT_EQ(session->SendKeyName("VolumeUp"), PlayerSession::NamedKey::NotInThisMode);
    EXPECT_TRUE(session->StatusFollowsSocket());
    EXPECT_EQ(peer.RequestCount(), 0u);

    session->Close();
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(session->SendKeyName("VolumeUp"), PlayerSession::NamedKey::NotConnected);
    EXPECT_TRUE(PumpUntil([&] { return player.PeerClosed(); }));
}

TEST_F(Session, ARefusedLinePortFallsBackToHttp)
{
    HttpPeer peer([](const std::string& request, int) {
        return HttpPeer::Reply{IsDeviceInfo(request) ? Answer(200, "OK", Document) : Ok()};
    });
    Open(UnusedPort(), peer.Port());
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(session->TakesKeyNames());
    EXPECT_EQ(session->Name(), L"Den");
    EXPECT_FALSE(session->StatusFollowsSocket());
    EXPECT_EQ(statuses.back(), L"Status: Connected");
    session->SendKey(0);
    session->SendKey(9);
    EXPECT_EQ(session->SendKeyName("Lit_%C3%A9"), PlayerSession::NamedKey::Sent);
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 4; }));
    auto requests = peer.Requests();
    EXPECT_EQ(requests[1].rfind("POST /keypress/Back ", 0), 0u);
    EXPECT_EQ(requests[2].rfind("POST /keypress/Rev ", 0), 0u);
    EXPECT_EQ(requests[3].rfind("POST /keypress/Lit_%C3%A9 ", 0), 0u);

    // Closed, the line is the way again, and it is not connected.
    session->Close();
    EXPECT_FALSE(session->Connected());
    EXPECT_TRUE(session->StatusFollowsSocket());
}

TEST_F(Session, APlayerRefusingControlSaysSoAndNothingElseIsTried)
{
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{Answer(403, "Forbidden")}; });
    Open(UnusedPort(), peer.Port());
    EXPECT_FALSE(Connect());
    EXPECT_FALSE(session->Connected());
    EXPECT_EQ(statuses.back(), HttpPlayerLink::RefusedStatus);
    EXPECT_EQ(session->SendKeyName("Home"), PlayerSession::NamedKey::NotConnected);
}

TEST_F(Session, AnUnansweredLineAttemptIsNotRetriedThroughHttp)
{
    // The line attempt ends in an error other than a refusal: a name that
    // does not resolve.
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{Answer(200, "OK", Document)}; });
    Open(UnusedPort(), peer.Port());
    session->Close();
    ASSERT_TRUE(session->ConnectLine(std::wstring(70, L'x') + L".invalid"));
    ASSERT_TRUE(PumpUntil([&] { return !session->Waiting(); }));
    EXPECT_FALSE(session->ConnectThroughHttp(L"127.0.0.1", [] { return true; }));
    EXPECT_EQ(peer.RequestCount(), 0u);
}

}  // namespace
