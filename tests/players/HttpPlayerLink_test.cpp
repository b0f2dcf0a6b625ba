// The HTTP link against loopback players: what its status lines say at
// connect and for each key, for a player with full control, one in Limited
// mode and one with control by apps switched off (the simulated player's
// core in a thread), one that acts on a key and closes without answering,
// and a silent one whose waiting keys are dropped rather than sent late.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "PlayerCore.h"
#include "players/HttpPeer.h"
#include "players/AppIcon.h"
#include "players/AppList.h"
#include "players/HttpPlayerLink.h"

namespace {

using apptest::Answer;
using apptest::HttpPeer;
using apptest::Ok;
using apptest::PumpFor;
using apptest::PumpUntil;

// The simulated player on 127.0.0.1, HTTP only, on a port the system picks.
class RunningPlayer {
public:
    explicit RunningPlayer(PlayerOptions options)
    {
        options.port = 0;
        options.httpPort = 0;
        options.httpOnly = true;
        options.name = "Den";
        m_player = std::make_unique<Player>(options, [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
        std::string error;
        EXPECT_TRUE(m_player->Listen(error)) << error;
        m_thread = std::thread([this] { m_player->Run(); });
    }
    ~RunningPlayer()
    {
        m_player->Stop();
        m_thread.join();
    }
    std::uint16_t Port() const { return m_player->HttpPort(); }
    bool Reported(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }

private:
    ::WinsockSession m_winsock;
    std::unique_ptr<Player> m_player;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

const std::string NamedDocument = "<device-info><user-device-name>Den</user-device-name></device-info>";

bool IsDeviceInfo(const std::string& request) { return request.rfind("GET /query/device-info ", 0) == 0; }

class Link : public testing::Test {
protected:
    // A link to 127.0.0.1:`port`; every status line it gives is kept.
    void Open(std::uint16_t port, unsigned timeoutMs = 5000)
    {
        HttpPlayerLink::Options options;
        options.port = port;
        options.limits.timeoutMs = timeoutMs;
        link = std::make_unique<HttpPlayerLink>(options);
        link->StatusChanged = [this](const std::wstring& status) { statuses.push_back(status); };
    }
    // Connects and waits for the attempt to end.
    void ConnectLink()
    {
        link->Connect(L"127.0.0.1");
        ASSERT_TRUE(PumpUntil([&] { return link->State() != PlayerLink::LinkState::Connecting; }));
    }
    bool WaitForStatuses(std::size_t count) { return PumpUntil([&] { return statuses.size() >= count; }, 15000); }

    apptest::WinsockSession m_winsock;
    std::unique_ptr<HttpPlayerLink> link;
    std::vector<std::wstring> statuses;
};

TEST(LinkStatus, EachAnswerToAKeyHasItsLine)
{
    auto outcome = [](int status, std::string body = "", std::string reason = "") {
        HttpOutcome o;
        o.status = status;
        o.body = std::move(body);
        o.reason = std::move(reason);
        return o;
    };
    auto failure = [](long error, std::wstring description, std::size_t dropped) {
        HttpOutcome o;
        o.error = error;
        o.description = std::move(description);
        o.dropped = dropped;
        return o;
    };
    const std::pair<HttpOutcome, std::wstring> cases[] = {
        {outcome(200), L"Status: Connected"},
        {outcome(204), L"Status: Connected"},
        {outcome(403, "", "Forbidden"), HttpPlayerLink::LimitedStatus},
        {outcome(403, HttpPlayerLink::LimitedAnswer, "Forbidden"), HttpPlayerLink::LimitedStatus},
        {outcome(400, HttpPlayerLink::LimitedAnswer, "Bad Request"), HttpPlayerLink::LimitedStatus},
        {outcome(400, std::string(HttpPlayerLink::LimitedAnswer) + "\r\n", "Bad Request"),
         HttpPlayerLink::LimitedStatus},
        {outcome(400, "Something else.", "Bad Request"), L"Status: Error: 400 - Bad Request"},
        {outcome(500, "", "Internal Server Error"), L"Status: Error: 500 - Internal Server Error"},
        {failure(10060, L"Connection timed out.", 0), L"Status: Error: 10060 - Connection timed out."},
        {failure(10060, L"Connection timed out.", 1),
         L"Status: Error: 10060 - Connection timed out. 1 waiting key dropped."},
        {failure(10061, L"Connection refused.", 10),
         L"Status: Error: 10061 - Connection refused. 10 waiting keys dropped."},
        {failure(HttpFault::Dropped, HttpFault::Description(HttpFault::Dropped), 0), HttpPlayerLink::DroppedStatus},
    };
    for (const auto& [o, line] : cases) {
        SCOPED_TRACE(o.status);
        EXPECT_EQ(HttpPlayerLink::StatusLine(o), line);
    }
}

TEST_F(Link, APlayerWithFullControlSaysConnected)
{
    RunningPlayer player({});
    Open(player.Port());
    ConnectLink();
    EXPECT_EQ(link->State(), PlayerLink::LinkState::Connected);
    EXPECT_EQ(link->Name(), L"Den");
    EXPECT_EQ(statuses, (std::vector<std::wstring>{HttpPlayerLink::ConnectedStatus}));
    link->SendKey(2);
    ASSERT_TRUE(WaitForStatuses(2));
    EXPECT_EQ(statuses[1], HttpPlayerLink::ConnectedStatus);
    EXPECT_TRUE(player.Reported("received: POST /keypress/Up"));
}

TEST_F(Link, APlayerInLimitedModeSaysSoAtConnectAndAtARefusedKey)
{
    PlayerOptions options;
    options.limited = true;
    RunningPlayer player(options);
    Open(player.Port());
    ConnectLink();
    // Connected, with its name, and the line says what to do at once.
    EXPECT_EQ(link->State(), PlayerLink::LinkState::Connected);
    EXPECT_EQ(link->Name(), L"Den");
    EXPECT_EQ(statuses, (std::vector<std::wstring>{HttpPlayerLink::LimitedStatus}));
    link->SendKey(6);
    ASSERT_TRUE(WaitForStatuses(2));
    EXPECT_EQ(statuses[1], HttpPlayerLink::LimitedStatus);
    EXPECT_TRUE(player.Reported("received: POST /keypress/Select"));
    EXPECT_EQ(link->State(), PlayerLink::LinkState::Connected);
}

TEST_F(Link, APlayerWithControlSwitchedOffIsNotConnected)
{
    PlayerOptions options;
    options.disabled = true;
    RunningPlayer player(options);
    Open(player.Port());
    ConnectLink();
    EXPECT_EQ(link->State(), PlayerLink::LinkState::Closed);
    EXPECT_EQ(link->Name(), L"");
    EXPECT_EQ(link->ConnectResult().status, 401);
    EXPECT_EQ(statuses, (std::vector<std::wstring>{HttpPlayerLink::DisabledStatus}));
    // No key goes out.
    link->SendKey(2);
    PumpFor(100);
    EXPECT_FALSE(player.Reported("received: POST /keypress/Up"));
}

TEST_F(Link, AKeyThePlayerActedOnBeforeClosingArrivesOnce)
{
    HttpPeer peer([](const std::string& request, int) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        return HttpPeer::Reply{"", true};   // takes the key, closes without a word
    });
    Open(peer.Port());
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    link->SendKey(1);
    ASSERT_TRUE(WaitForStatuses(2));
    EXPECT_EQ(statuses[1], L"Status: Error: 40151 - The player's answer was cut off.");
    PumpFor(300);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].rfind("POST /keypress/Home ", 0), 0u);
    EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(Link, ASilentPlayerThatRecoversGetsNoneOfTheKeysThatWaited)
{
    // The first key is taken but not answered for six seconds; ten more
    // wait behind it. At the time-out (five seconds) the ten are dropped and
    // the line says so; the player, back after six seconds, receives none
    // of them, and the next key works.
    HttpPeer peer([](const std::string& request, int index) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        if (index == 1) Sleep(6000);
        return HttpPeer::Reply{Ok()};
    });
    Open(peer.Port());
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    link->SendKey(2);
    for (int i = 0; i < 10; ++i) link->SendKey(4);
    ASSERT_TRUE(WaitForStatuses(2));
    EXPECT_EQ(statuses[1], L"Status: Error: 10060 - Connection timed out. 10 waiting keys dropped.");
    PumpFor(1500);   // the player is back
    EXPECT_EQ(peer.RequestCount(), 2u);
    link->SendKey(5);
    ASSERT_TRUE(WaitForStatuses(3));
    EXPECT_EQ(statuses[2], HttpPlayerLink::ConnectedStatus);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].rfind("POST /keypress/Up ", 0), 0u);
    EXPECT_EQ(requests[2].rfind("POST /keypress/Left ", 0), 0u);
}

TEST_F(Link, DisconnectDropsEveryWaitingKey)
{
    HttpPeer peer([](const std::string& request, int) {
        return HttpPeer::Reply{IsDeviceInfo(request) ? Answer(200, "OK", NamedDocument) : ""};
    });
    Open(peer.Port());
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    for (int i = 0; i < 5; ++i) link->SendKey(3);
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 2; }));
    link->Disconnect();
    PumpFor(300);
    EXPECT_EQ(peer.RequestCount(), 2u);
    EXPECT_EQ(statuses.size(), 1u);
}

}  // namespace

namespace {

// A launch goes out exactly as a player expects it, in order with the
// keys, and its answer gives the status line a key's would. Nothing goes
// while not connected, nor for an id that has no path.
TEST_F(Link, ALaunchGoesOutAsThePlayerExpects)
{
    HttpPeer peer([](const std::string& request, int) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        if (request.rfind("POST /launch/tvinput.dtv ", 0) == 0) return HttpPeer::Reply{Answer(403, "Forbidden")};
        return HttpPeer::Reply{Ok()};
    });
    Open(peer.Port());
    EXPECT_FALSE(link->FetchAppList([](const HttpOutcome&) {}));
    EXPECT_FALSE(link->FetchAppIcon(L"12", [](const HttpOutcome&) {}));
    EXPECT_FALSE(link->Launch(L"12"));
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    EXPECT_EQ(link->Address(), L"127.0.0.1");
    // An id that has no path (broken UTF-16) sends nothing.
    const std::wstring broken(1, wchar_t(0xD800));
    EXPECT_FALSE(link->Launch(broken));
    EXPECT_FALSE(link->FetchAppIcon(broken, [](const HttpOutcome&) {}));

    EXPECT_TRUE(link->Launch(L"12"));
    link->SendKey(2);
    EXPECT_TRUE(link->Launch(L"tvinput.dtv"));
    EXPECT_TRUE(link->Launch(L"a b"));
    ASSERT_TRUE(WaitForStatuses(5));
    EXPECT_EQ(statuses[1], HttpPlayerLink::ConnectedStatus);
    EXPECT_EQ(statuses[3], HttpPlayerLink::LimitedStatus);

    const std::string host = "Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n";
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1], "POST /launch/12 HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(requests[2].rfind("POST /keypress/Up ", 0), 0u);
    EXPECT_EQ(requests[3], "POST /launch/tvinput.dtv HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(requests[4], "POST /launch/a%20b HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(peer.Connections(), 1);
}

// The list and the icons come over a connection of their own: while the
// simulated player takes them, a key is not held behind them.
TEST_F(Link, TheListAndIconsComeFromTheSimulatedPlayer)
{
    RunningPlayer player({});
    Open(player.Port());
    ConnectLink();
    std::optional<std::vector<PlayerApp>> list;
    link->FetchAppList([&](const HttpOutcome& o) { list = ParseAppList(o.body); });
    ASSERT_TRUE(PumpUntil([&] { return list.has_value(); }));
    ASSERT_EQ(list->size(), 7u);
    EXPECT_EQ(list->front(), (PlayerApp{L"12", L"Netflix", false}));
    EXPECT_EQ(list->back(), (PlayerApp{L"tvinput.dtv", L"Antenna TV", true}));
    std::vector<bool> decoded;
    for (const PlayerApp& app : *list)
        link->FetchAppIcon(app.id, [&](const HttpOutcome& o) { decoded.push_back(bool(DecodeAppIcon(o.body, 16))); });
    ASSERT_TRUE(PumpUntil([&] { return decoded.size() == list->size(); }));
    EXPECT_EQ(decoded, std::vector<bool>(list->size(), true));
    EXPECT_TRUE(player.Reported("received: GET /query/apps"));
    EXPECT_TRUE(player.Reported("received: GET /query/icon/tvinput.dtv"));
    link->Launch(L"837");
    ASSERT_TRUE(PumpUntil([&] { return player.Reported("active app: 837 (YouTube)"); }));
}

// The list is waited for two seconds, not the keys' five; an icon may be
// larger than a key's answer, up to an icon's cap.
TEST_F(Link, TheListIsWaitedForTwoSecondsAndAnIconUpToItsCap)
{
    // The device-info's connection ends, so the peer takes the next.
    HttpPeer peer([](const std::string& request, int) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument), true};
        if (request.rfind("GET /query/apps ", 0) == 0) return HttpPeer::Reply{""};
        if (request.rfind("GET /query/icon/big ", 0) == 0)
            return HttpPeer::Reply{Answer(200, "OK", std::string(MaxIconBytes + 1, 'x'))};
        return HttpPeer::Reply{Answer(200, "OK", std::string(MaxIconBytes, 'x'))};
    });
    Open(peer.Port());
    ConnectLink();
    std::vector<HttpOutcome> outcomes;
    ULONGLONG start = GetTickCount64();
    ULONGLONG listEnded = 0;
    link->FetchAppList([&](const HttpOutcome& o) {
        listEnded = GetTickCount64();
        outcomes.push_back(o);
    });
    ASSERT_TRUE(PumpUntil([&] { return outcomes.size() == 1; }, 6000));
    EXPECT_EQ(outcomes[0].error, 10060);
    EXPECT_GE(listEnded - start, HttpPlayerLink::AppListWaitMs - 50);
    EXPECT_LT(listEnded - start, 4000u);

    link->FetchAppIcon(L"fits", [&](const HttpOutcome& o) { outcomes.push_back(o); });
    link->FetchAppIcon(L"big", [&](const HttpOutcome& o) { outcomes.push_back(o); });
    ASSERT_TRUE(PumpUntil([&] { return outcomes.size() == 3; }));
    EXPECT_EQ(outcomes[1].error, 0);
    EXPECT_EQ(outcomes[1].body.size(), MaxIconBytes);
    EXPECT_EQ(outcomes[2].error, HttpFault::TooLarge);
}

// The request line of a request, without the protocol.
std::string RequestLine(const std::string& request) { return request.substr(0, request.find(" HTTP/1.1")); }

std::vector<std::string> RequestLines(HttpPeer& peer)
{
    std::vector<std::string> lines;
    for (const std::string& request : peer.Requests()) lines.push_back(RequestLine(request));
    return lines;
}

TEST_F(Link, AHeldKeyGoesDownAndUpInPairs)
{
    HttpPeer peer([](const std::string& request, int) {
        return HttpPeer::Reply{IsDeviceInfo(request) ? Answer(200, "OK", NamedDocument) : Ok()};
    });
    Open(peer.Port());
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    link->KeyDown("Up");
    EXPECT_EQ(link->HeldKey(), "Up");
    link->KeyUp("Left");   // not held: nothing
    link->KeyDown("Down");   // lets go of Up first
    link->KeyUp("Down");
    link->KeyUp("Down");   // no longer held
    EXPECT_EQ(link->HeldKey(), "");
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 5; }));
    PumpFor(200);
    EXPECT_EQ(RequestLines(peer), (std::vector<std::string>{"GET /query/device-info", "POST /keydown/Up",
                                                            "POST /keyup/Up", "POST /keydown/Down",
                                                            "POST /keyup/Down"}));
    EXPECT_EQ(peer.Connections(), 1);
    ASSERT_TRUE(WaitForStatuses(5));
    EXPECT_EQ(statuses.back(), HttpPlayerLink::ConnectedStatus);
}

// A key down the player takes and never answers: the key up waiting behind
// it goes with the failure, and is sent again on a new connection.
TEST_F(Link, AKeyUpTakenAlongByAFailureGoesAgain)
{
    HttpPeer peer([](const std::string& request, int) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        if (RequestLine(request) == "POST /keydown/Right") return HttpPeer::Reply{"", true};   // silent, then gone
        return HttpPeer::Reply{Ok()};
    });
    Open(peer.Port(), 600);
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    link->KeyDown("Right");
    link->SendKey(6);   // Select waits too, and is dropped for good
    link->KeyUp("Right");
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 3; }));
    PumpFor(300);
    EXPECT_EQ(RequestLines(peer), (std::vector<std::string>{"GET /query/device-info", "POST /keydown/Right",
                                                            "POST /keyup/Right"}));
    EXPECT_EQ(peer.Connections(), 2);
}

// Disconnecting with a key held, or its key up still waiting behind a key
// that is out, lets the key up reach the player all the same, on the
// connection the link leaves behind; the keys waiting are not sent, and a
// key down that never went takes its key up along.
TEST_F(Link, DisconnectStillLetsTheHeldKeyUp)
{
    struct Case {
        const char* what;
        void (*before)(HttpPlayerLink& link);
        bool parting;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"held", [](HttpPlayerLink& link) { link.KeyDown("Up"); }, true, {"POST /keydown/Up", "POST /keyup/Up"}},
        {"let go behind its slow key down",
         [](HttpPlayerLink& link) {
             link.KeyDown("Right");   // answered late
             link.SendKey(4);         // Down, not wanted after the disconnect
             link.KeyUp("Right");
         },
         true, {"POST /keydown/Right", "POST /keyup/Right"}},
        {"held and let go behind a slow key",
         [](HttpPlayerLink& link) {
             link.SendKey(1);   // Home, answered late
             link.KeyDown("Up");
             link.KeyUp("Up");
             link.KeyDown("Left");
         },
         false, {"POST /keypress/Home"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        HttpPeer peer([](const std::string& request, int) {
            if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
            std::string line = RequestLine(request);
            if (line == "POST /keypress/Home" || line == "POST /keydown/Right") Sleep(300);
            return HttpPeer::Reply{Ok()};
        });
        Open(peer.Port());
        ConnectLink();
        ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
        c.before(*link);
        ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 2; }));
        link->Disconnect();
        EXPECT_EQ(link->State(), PlayerLink::LinkState::Closed);
        EXPECT_EQ(link->Parting(), c.parting);
        ASSERT_TRUE(PumpUntil([&] { return !link->Parting(); }));
        PumpFor(400);
        std::vector<std::string> expected{"GET /query/device-info"};
        expected.insert(expected.end(), c.sent.begin(), c.sent.end());
        EXPECT_EQ(RequestLines(peer), expected);
        EXPECT_EQ(peer.Connections(), 1);
        // Nothing of the old connection reaches the status line.
        EXPECT_EQ(statuses.size(), 1u);
    }
}

TEST_F(Link, WhatThePlayerShowsFollowsTheConnectedLine)
{
    std::atomic<int> answer{0};
    const std::string answers[] = {
        "<active-app><app>Roku</app></active-app>",
        "<active-app><app id=\"12\" type=\"appl\">Netflix</app></active-app>",
        "<active-app><app id=\"12\" type=\"appl\">Netflix</app><screensaver id=\"1\" type=\"ssvr\"/></active-app>",
        "not XML",
    };
    HttpPeer peer([&](const std::string& request, int) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        if (RequestLine(request) == "GET /query/active-app") return HttpPeer::Reply{Answer(200, "OK", answers[answer])};
        if (RequestLine(request) == "POST /keypress/Home") return HttpPeer::Reply{Answer(500, "Internal Server Error")};
        return HttpPeer::Reply{Ok()};
    });
    Open(peer.Port());
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    const std::wstring lines[] = {L"Status: Connected - Home", L"Status: Connected - Netflix",
                                  L"Status: Connected - Screensaver", L"Status: Connected"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        answer = i;
        std::size_t before = statuses.size();
        link->AskActiveApp();
        ASSERT_TRUE(WaitForStatuses(before + 1));
        EXPECT_EQ(statuses.back(), lines[i]);
        EXPECT_TRUE(HttpPlayerLink::IsConnectedLine(statuses.back()));
    }
    // The same answer again tells nothing new.
    std::size_t told = statuses.size();
    link->AskActiveApp();
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 6; }));
    PumpFor(100);
    EXPECT_EQ(statuses.size(), told);

    // A key's error stays: what the player shows goes only after the
    // connected line.
    answer = 1;
    link->SendKey(1);
    ASSERT_TRUE(WaitForStatuses(told + 1));
    EXPECT_EQ(statuses.back(), L"Status: Error: 500 - Internal Server Error");
    link->AskActiveApp();
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 8; }));
    PumpFor(100);
    EXPECT_EQ(statuses.back(), L"Status: Error: 500 - Internal Server Error");
    link->SendKey(2);
    ASSERT_TRUE(PumpUntil([&] { return statuses.back() == L"Status: Connected - Netflix"; }));
    EXPECT_FALSE(HttpPlayerLink::IsConnectedLine(L"Status: Connected-ish"));
}

// The question never waits behind a key: while a key is out or waiting,
// none is asked.
TEST_F(Link, TheQuestionIsNotAskedWhileKeysAreOut)
{
    HttpPeer peer([](const std::string& request, int) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        if (RequestLine(request) == "POST /keypress/Home") Sleep(300);
        return HttpPeer::Reply{RequestLine(request) == "GET /query/active-app"
                                   ? Answer(200, "OK", "<active-app><app>Roku</app></active-app>")
                                   : Ok()};
    });
    Open(peer.Port());
    ConnectLink();
    ASSERT_EQ(link->State(), PlayerLink::LinkState::Connected);
    link->SendKey(1);
    link->AskActiveApp();
    link->SendKey(2);
    link->AskActiveApp();
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 3; }));
    PumpFor(400);
    EXPECT_EQ(RequestLines(peer),
              (std::vector<std::string>{"GET /query/device-info", "POST /keypress/Home", "POST /keypress/Up"}));
    // One question at a time: asked twice at once, it goes once.
    link->AskActiveApp();
    link->AskActiveApp();
    ASSERT_TRUE(PumpUntil([&] { return statuses.back() == L"Status: Connected - Home"; }));
    PumpFor(100);
    EXPECT_EQ(peer.RequestCount(), 4u);
}

}  // namespace
