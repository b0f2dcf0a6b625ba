// Tests of the simulated player: its loop runs on free loopback ports in a
// thread and raw sockets play the remote (line protocol, HTTP, discovery);
// plus its option, log text, request reader and answer routines.
#include <winsock2.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PlayerApps.h"
#include "PlayerCore.h"

namespace {

// Collects what the player reports; tests wait on it instead of sleeping.
class Reports {
public:
    // Appends under the lock and then wakes every waiter, so a WaitFor blocked on the test thread
    // checks the log again; the player's report callback from Start lands here, possibly from the
    // loop thread.
    void Add(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
        m_changed.notify_all();
    }
    // Blocks until a line equal to `line` is anywhere in the log, including one added before the
    // call. The match is exact, not a prefix, and there is no timeout, so a report that never
    // comes hangs the test.
    void WaitFor(const std::string& line)
    {
        std::unique_lock lock(m_mutex);
        // The predicate runs before the first wait, so a line already logged returns at once, and
        // it runs again after each wake, which also covers spurious wakes.
        m_changed.wait(lock, [&] {
            return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
        });
    }
    // The lines starting with `start`, in order.
    std::vector<std::string> Starting(const std::string& start)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            if (l.rfind(start, 0) == 0) out.push_back(l);
        return out;
    }
    // The lines about received data, in order.
    std::vector<std::string> Received()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            if (l.rfind("received", 0) == 0) out.push_back(l);
        return out;
    }

private:
    // Guards m_lines, which the loop thread writes while the test thread reads it.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Every reported line in arrival order. Nothing clears it, so within one test it holds the
    // lines of every Start, and a WaitFor can be met by a line from an earlier player.
    std::vector<std::string> m_lines;
};

// Owns one player and the thread that runs its loop. A test calls Start, talks to it through
// Connect or datagrams, and ends it with Join (after --once or Stop), or leaves TearDown to stop
// and join it.
class PlayerTest : public testing::Test {
protected:
    // ASSERT in SetUp skips the test body when Winsock did not start.
    void SetUp() override { ASSERT_TRUE(m_winsock.Ok()); }

    // Listens on ports the system picks and runs the loop in a thread.
    void Start(PlayerOptions options)
    {
        // Port 0 lets the system pick a free port, so tests never collide with a real player or
        // with each other; the chosen ports are read back through Port and HttpPort.
        options.port = 0;
        options.httpPort = 0;
        // Only an option already present is forced to 0: a test that sets discoveryPort or
        // wakePort to any value gets a system-picked port, and one that leaves it empty gets no
        // responder at all.
        if (options.discoveryPort) options.discoveryPort = 0;
        if (options.wakePort) options.wakePort = 0;
        // Reports locks because this callback can run on the loop thread while the test reads. A
        // previous thread must be joined before Start runs again, since assigning to a joinable
        // std::thread ends the program.
        m_player = std::make_unique<Player>(options, [this](std::string_view l) { reports.Add(l); });
        std::string error;
        // Listening before the thread starts means the ports are bound and readable when Start
        // returns, so Connect cannot race the loop; a failed Listen starts no thread.
        ASSERT_TRUE(m_player->Listen(error)) << error;
        // m_rc is written on the loop thread; Join reads it only after join(), which orders the
        // two.
        m_thread = std::thread([this] { m_rc = m_player->Run(); });
    }
    // Waits for Run to return and gives its result. The loop must end on its own (--once and a
    // closed connection) or after Stop, or this never returns.
    int Join()
    {
        m_thread.join();
        return m_rc;
    }
    // Only asks the loop to end; a Join is still needed before the player may start again.
    void Stop() { m_player->Stop(); }
    // Stops and joins only when a thread is still running, so tests that already joined skip it.
    // The table-driven test calls it directly between cases to restart the player.
    void TearDown() override
    {
        if (m_thread.joinable()) {
            m_player->Stop();
            m_thread.join();
        }
    }

    UniqueSocket Connect(bool http = false)
    {
        UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(http ? m_player->HttpPort() : m_player->Port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0)
            << WSAGetLastError();
        return s;
    }

    // Valid only after Start has made the player.
    Player& player() { return *m_player; }
    // Public so tests read and wait on the reports directly. Declared before m_winsock, so it is
    // destroyed last.
    Reports reports;

private:
    // Declared before the player and the thread, so members are destroyed in reverse: the thread,
    // then the player, then the Winsock session, which outlives every socket the player holds.
    WinsockSession m_winsock;
    std::unique_ptr<Player> m_player;
    std::thread m_thread;
    // Stays -1 until Run returns on the loop thread.
    int m_rc = -1;
};

// send can take fewer bytes than offered, so the loop drops what went and sends the rest until the
// view is empty.
void SendAll(SOCKET s, std::string_view bytes)
{
    while (!bytes.empty()) {
        int n = send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
        // A zero or failing send ends only this helper through the ASSERT; the calling test goes
        // on.
        ASSERT_GT(n, 0) << WSAGetLastError();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Reads byte by byte up to and including the first '>'.
std::string ReadThroughPrompt(SOCKET s)
{
    std::string got;
    char ch = 0;
    while (got.find('>') == std::string::npos && recv(s, &ch, 1, 0) == 1) got += ch;
    return got;
}

// With --once the loop serves a single line connection. The greeting is the name, CR LF, then the
// '>' prompt.
TEST_F(PlayerTest, GreetsThenReportsEachLineWholeHoweverItWasSplit)
{
    PlayerOptions o;
    o.name = "Den Roku";
    o.once = true;
    Start(o);
    UniqueSocket s = Connect();
    EXPECT_EQ(ReadThroughPrompt(s.get()), "Den Roku\r\n>");

    // The second line starts in one send and ends in the next; the player
    // has certainly read the first part before the rest goes.
    SendAll(s.get(), "press up\r\npress do");
    reports.WaitFor("received: press up");
    SendAll(s.get(), "wn\r\n");
    SendAll(s.get(), "press left\r\npress right\r\n");
    // The last line has no CR LF; closing the socket right after makes the player report it as
    // received without a line end.
    SendAll(s.get(), "press sel");
    s.reset();

    // Join returns Run's result, so 0 means the loop ended normally once this connection closed.
    EXPECT_EQ(Join(), 0);  // --once: the loop ends with the connection
    std::vector<std::string> expected = {
        "received: press up",
        "received: press down",
        "received: press left",
        "received: press right",
        "received without line end: press sel",
    };
    EXPECT_EQ(reports.Received(), expected);
}

TEST_F(PlayerTest, ServesTwoConnectionsAtOnce)
{
    // Default options, whose name the greeting shows as "Living Room Roku".
    Start({});
    UniqueSocket first = Connect();
    UniqueSocket second = Connect();
    // Both greetings arrive while both connections are open.
    EXPECT_EQ(ReadThroughPrompt(second.get()), "Living Room Roku\r\n>");
    EXPECT_EQ(ReadThroughPrompt(first.get()), "Living Room Roku\r\n>");

    // Waiting for each report before the next send fixes the order of the two lines, so the
    // expected vector can be compared in order.
    SendAll(second.get(), "press home\r\n");
    reports.WaitFor("received: press home");
    SendAll(first.get(), "press back\r\n");
    reports.WaitFor("received: press back");
    // Without --once the loop keeps serving after its connections close, so Stop is what ends it.
    Stop();
    EXPECT_EQ(Join(), 0);
    std::vector<std::string> expected = {"received: press home", "received: press back"};
    EXPECT_EQ(reports.Received(), expected);
}

TEST_F(PlayerTest, FloodSendsExactlyTheAskedBytesAfterTheGreeting)
{
    // Not a multiple of the flood's chunk or line, and well beyond what the
    // loopback socket buffers hold, so the player meets partial sends.
    const std::size_t floodBytes = 16 * 1024 * 1024 + 1000 + 7;
    PlayerOptions o;
    o.chattyBytes = floodBytes;
    o.once = true;
    Start(o);
    UniqueSocket s = Connect();
    // A player that stops short would leave recv waiting forever; this turns
    // that into a failure. No byte is ever that slow when the player works.
    DWORD stalled = 60 * 1000;
    setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&stalled),
               sizeof stalled);
    EXPECT_EQ(ReadThroughPrompt(s.get()), "Living Room Roku\r\n>");

    std::size_t got = 0;
    std::vector<char> buffer(16 * 1024);
    bool promptInFlood = false;
    // A recv can carry bytes beyond the flood; they are still counted, so the equality check after
    // the drain catches a player that sends too much.
    while (got < floodBytes) {
        int n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
        ASSERT_GT(n, 0) << "stopped after " << got << " bytes, error " << WSAGetLastError();
        // Each chunk is searched only within its n valid bytes for a prompt character.
        promptInFlood |= std::find(buffer.begin(), buffer.begin() + n, '>') != buffer.begin() + n;
        got += static_cast<std::size_t>(n);
    }
    // The player is still reading: a line now is reported, then our close
    // ends its loop, and nothing beyond the flood may have come.
    SendAll(s.get(), "press up\r\n");
    reports.WaitFor("received: press up");
    // Half-closing sends our end of stream while we keep reading; the --once player then ends the
    // connection and the drain loop stops when recv returns 0.
    shutdown(s.get(), SD_SEND);
    int n = 0;
    while ((n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0)) > 0)
        got += static_cast<std::size_t>(n);
    EXPECT_EQ(got, floodBytes);
    EXPECT_FALSE(promptInFlood);  // the remote strips '>', so the flood holds none
    EXPECT_EQ(Join(), 0);
}

// One HTTP answer read from a blocking socket: status line, headers and
// a Content-Length body.
struct Answer {
    std::string statusLine;
    std::string head;   // the header lines, CR LF each
    std::string body;
};

// Reads one byte at a time up to the blank line, so no byte of a following pipelined answer is
// taken. For "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" the status line ends at 15, head is
// "Content-Length: 0\r\n" and the body is empty.
Answer ReadAnswer(SOCKET s)
{
    Answer a;
    std::string got;
    char ch = 0;
    while (got.size() < 4 || got.compare(got.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(s, &ch, 1, 0) != 1) return a;
        got += ch;
    }
    std::size_t lineEnd = got.find("\r\n");
    a.statusLine = got.substr(0, lineEnd);
    // Drops the status line with its CR LF and the final CR LF of the blank line; an answer with
    // no headers gives an empty head.
    a.head = got.substr(lineEnd + 2, got.size() - lineEnd - 4);
    // The search is for exactly this spelling and case; 16 is its length, and stoul reads the
    // digits that follow. Without the header the body is taken as empty.
    std::size_t at = a.head.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(a.head.substr(at + 16));
    a.body.resize(length);
    // recv may return less than asked, so it reads until the whole body is in or the connection
    // ends.
    for (std::size_t done = 0; done < length;) {
        int n = recv(s, a.body.data() + done, static_cast<int>(length - done), 0);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return a;
}

// The name carries every character that XML must escape, and the device-info answer has to show it
// escaped.
TEST_F(PlayerTest, HttpAnswersDeviceInfoAndKeysOnOneKeptConnection)
{
    PlayerOptions o;
    o.name = "Tom & Jerry's <Den>";
    o.serial = "SER123";
    Start(o);
    UniqueSocket s = Connect(true);

    // The first request is cut inside its request line; both arrive on the
    // same connection, which stays open between them.
    SendAll(s.get(), "GET /query/dev");
    SendAll(s.get(), "ice-info HTTP/1.1\r\nhost: 127.0.0.1:8060\r\n\r\n");
    Answer info = ReadAnswer(s.get());
    EXPECT_EQ(info.statusLine, "HTTP/1.1 200 OK");
    // '&', the apostrophe, '<' and '>' each appear escaped in the device name.
    EXPECT_NE(info.body.find("<user-device-name>Tom &amp; Jerry&apos;s &lt;Den&gt;</user-device-name>"),
              std::string::npos) << info.body;
    EXPECT_NE(info.body.find("<serial-number>SER123</serial-number>"), std::string::npos);
    for (const char* element : {"<device-info>", "<friendly-device-name>", "<model-name>", "<power-mode>"})
        EXPECT_NE(info.body.find(element), std::string::npos) << element;

    // Two requests in one send, with header names in other cases; the second carries a 3-byte body
    // "abc" that must be read past before the request after it is parsed.
    SendAll(s.get(), "POST /keypress/Up HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nCONTENT-LENGTH: 0\r\n\r\n"
                     "POST /keypress/Lit_%C3%A9 HTTP/1.1\r\nHost: 127.0.0.1:8060\r\ncontent-length: 3\r\n\r\nabc");
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK");
    // An unknown path is answered 404 but still reported as received.
    SendAll(s.get(), "GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 404 Not Found");
    // Waiting for the last report before reading the list means all four are in.
    reports.WaitFor("received: GET /nothing");
    std::vector<std::string> expected = {
        "received: GET /query/device-info",
        "received: POST /keypress/Up",
        "received: POST /keypress/Lit_%C3%A9",
        "received: GET /nothing",
    };
    EXPECT_EQ(reports.Received(), expected);
}

// What the player shows: its screensaver until a key comes, then its home
// screen; keys held down and let go are logged with the time they were
// held.
TEST_F(PlayerTest, HeldKeysAreLoggedAndAKeyEndsTheScreensaver)
{
    PlayerOptions o;
    o.screensaver = true;
    Start(o);
    UniqueSocket s = Connect(true);
    // The answer names the app shown; with the screensaver option set it also carries a
    // screensaver element.
    const std::string ask = "GET /query/active-app HTTP/1.1\r\nHost: 127.0.0.1:8060\r\n\r\n";
    auto key = [](const std::string& path) {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nContent-Length: 0\r\n\r\n";
    };
    SendAll(s.get(), ask);
    Answer a = ReadAnswer(s.get());
    EXPECT_EQ(a.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(a.body.find("<active-app>"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("<app>Roku</app>"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("<screensaver "), std::string::npos) << a.body;

    // A keyup for Down that had no keydown is still answered 200 and only logged as not held.
    for (const char* path : {"/keydown/Up", "/keyup/Up", "/keyup/Down"}) {
        SendAll(s.get(), key(path));
        EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK") << path;
    }
    SendAll(s.get(), ask);
    a = ReadAnswer(s.get());
    EXPECT_EQ(a.body.find("<screensaver"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("<app>Roku</app>"), std::string::npos) << a.body;
    reports.WaitFor("let go of Down, which was not held");
    // Exactly one key was held, and its let-go line ends in " ms" after the held time.
    EXPECT_EQ(reports.Starting("holding "), std::vector<std::string>{"holding Up"});
    auto letGo = reports.Starting("let go of Up after ");
    ASSERT_EQ(letGo.size(), 1u);
    EXPECT_EQ(letGo[0].substr(letGo[0].size() - 3), " ms");
    EXPECT_EQ(reports.Received(), (std::vector<std::string>{"received: GET /query/active-app",
                                                            "received: POST /keydown/Up", "received: POST /keyup/Up",
                                                            "received: POST /keyup/Down",
                                                            "received: GET /query/active-app"}));
}

// An empty app id gives the home screen, named Roku; a given app carries its id, a fixed type and
// version, and its escaped name, and the last argument adds the screensaver element.
TEST(ActiveAppDocument, NamesTheAppOrTheHomeScreenAndTheScreensaver)
{
    EXPECT_EQ(ActiveAppDocument("", "", false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<active-app>\r\n\t<app>Roku</app>\r\n</active-app>\r\n");
    std::string app = ActiveAppDocument("12", "Tom & Jerry", true);
    EXPECT_NE(app.find("<app id=\"12\" type=\"appl\" version=\"1.0.0\">Tom &amp; Jerry</app>"), std::string::npos)
        << app;
    EXPECT_NE(app.find("<screensaver "), std::string::npos) << app;
}

// Every request gets 403 with an empty body, and the connection stays open for the next one.
TEST_F(PlayerTest, ForbiddenAnswers403ToEveryRequest)
{
    PlayerOptions o;
    o.forbidden = true;
    Start(o);
    UniqueSocket s = Connect(true);
    for (const char* request : {"GET /query/device-info HTTP/1.1\r\n\r\n",
                                "POST /keypress/Home HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        SendAll(s.get(), request);
        Answer a = ReadAnswer(s.get());
        EXPECT_EQ(a.statusLine, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(a.body, "");
    }
}

// Each case starts a fresh player with its own mode; Limited answers device-info but refuses keys,
// and the disabled mode answers 401 to everything.
TEST_F(PlayerTest, LimitedAndDisabledModesAnswerAsCurrentPlayersDo)
{
    const std::string info = "GET /query/device-info HTTP/1.1\r\nHost: 127.0.0.1:8060\r\n\r\n";
    const std::string key = "POST /keypress/Home HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nContent-Length: 0\r\n\r\n";
    const std::string held = "POST /keydown/Home HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nContent-Length: 0\r\n\r\n";
    struct Case {
        const char* name;
        bool limited, disabled;
        std::string request;
        const char* status;
        std::string inBody;
    };
    const Case cases[] = {
        {"full control: device-info", false, false, info, "HTTP/1.1 200 OK",
         "<ecp-setting-mode>enabled</ecp-setting-mode>"},
        {"Limited: device-info", true, false, info, "HTTP/1.1 200 OK", "<ecp-setting-mode>limited</ecp-setting-mode>"},
        {"Limited: a key", true, false, key, "HTTP/1.1 403 Forbidden", LimitedModeText},
        {"Limited: a key held", true, false, held, "HTTP/1.1 403 Forbidden", LimitedModeText},
        {"switched off: device-info", false, true, info, "HTTP/1.1 401 Unauthorized", ""},
        {"switched off: a key", false, true, key, "HTTP/1.1 401 Unauthorized", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerOptions o;
        o.limited = c.limited;
        o.disabled = c.disabled;
        Start(o);
        UniqueSocket s = Connect(true);
        SendAll(s.get(), c.request);
        Answer a = ReadAnswer(s.get());
        EXPECT_EQ(a.statusLine, c.status);
        EXPECT_NE(a.body.find(c.inBody), std::string::npos) << a.body;
        // Stops and joins this case's player so the next Start does not meet a running thread.
        TearDown();
    }
}

// The apps list, each entry's icon (a PNG and a JPEG by turns, typed so)
// and launch, which makes the launched entry the active one; the answers
// to what a player refuses here.
TEST_F(PlayerTest, AppsIconsAndLaunchAnswerOnOneKeptConnection)
{
    Start({});
    UniqueSocket s = Connect(true);
    // Content-Length goes only on POST requests; every request carries a numeric Host.
    auto ask = [&](const std::string& method, const std::string& path) {
        SendAll(s.get(), method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8060\r\n" +
                             (method == "POST" ? "Content-Length: 0\r\n" : "") + "\r\n");
        return ReadAnswer(s.get());
    };
    Answer list = ask("GET", "/query/apps");
    EXPECT_EQ(list.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(list.head.find("Content-Type: text/xml"), std::string::npos);
    EXPECT_NE(list.body.find("<apps>"), std::string::npos);
    EXPECT_NE(list.body.find("<app id=\"12\" type=\"appl\" version=\"5.1.98\">Netflix</app>"), std::string::npos)
        << list.body;
    EXPECT_NE(list.body.find("<app id=\"tvinput.hdmi1\" type=\"tvin\" version=\"1.0.0\">HDMI 1</app>"),
              std::string::npos);

    // The PNG signature and the JPEG start bytes, compared with the start of each icon body.
    const std::string pngMagic = "\x89PNG\r\n\x1a\n", jpegMagic = "\xFF\xD8\xFF";
    for (std::size_t i = 0; i < SimulatedApps().size(); ++i) {
        SCOPED_TRACE(SimulatedApps()[i].id);
        Answer icon = ask("GET", "/query/icon/" + SimulatedApps()[i].id);
        EXPECT_EQ(icon.statusLine, "HTTP/1.1 200 OK");
        // Icons alternate by position in the app list: index 0 is a PNG, index 1 a JPEG, index 2 a
        // PNG again.
        bool png = i % 2 == 0;
        EXPECT_NE(icon.head.find(png ? "Content-Type: image/png" : "Content-Type: image/jpeg"), std::string::npos);
        EXPECT_EQ(icon.body.substr(0, png ? 8 : 3), png ? pngMagic : jpegMagic);
    }
    // An id not in the app list gives 404.
    EXPECT_EQ(ask("GET", "/query/icon/999").statusLine, "HTTP/1.1 404 Not Found");

    // A launch makes the app active, which the player reports with its id and name.
    EXPECT_EQ(ask("POST", "/launch/837").statusLine, "HTTP/1.1 200 OK");
    reports.WaitFor("active app: 837 (YouTube)");
    // %2E is decoded to a dot before the id is looked up, so this reaches tvinput.hdmi1.
    EXPECT_EQ(ask("POST", "/launch/tvinput%2Ehdmi1").statusLine, "HTTP/1.1 200 OK");
    reports.WaitFor("active app: tvinput.hdmi1 (HDMI 1)");
    EXPECT_EQ(ask("POST", "/launch/999").statusLine, "HTTP/1.1 404 Not Found");
    // A known path with the wrong method gives 405, not 404.
    EXPECT_EQ(ask("GET", "/launch/12").statusLine, "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(ask("POST", "/query/apps").statusLine, "HTTP/1.1 405 Method Not Allowed");
    // Every request was reported, errors included, so the first and last lines bound the sequence.
    std::vector<std::string> received = reports.Received();
    EXPECT_EQ(received.front(), "received: GET /query/apps");
    EXPECT_EQ(received.back(), "received: POST /query/apps");
}

// Limited refuses the apps list, icons and launch alike, with 403 and the Limited text as body.
TEST_F(PlayerTest, ALimitedPlayerRefusesAppsIconsAndLaunch)
{
    PlayerOptions o;
    o.limited = true;
    Start(o);
    UniqueSocket s = Connect(true);
    for (const char* request : {"GET /query/apps HTTP/1.1\r\n\r\n", "GET /query/icon/12 HTTP/1.1\r\n\r\n",
                                "POST /launch/12 HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        SendAll(s.get(), request);
        Answer a = ReadAnswer(s.get());
        EXPECT_EQ(a.statusLine, "HTTP/1.1 403 Forbidden");
        EXPECT_EQ(a.body, LimitedModeText);
    }
}

// %XX pairs are decoded in either letter case (%2f gives '/'); a '%' without two hex digits after
// it, as in "100%", "%zz" or a trailing "%4", stays as it is.
TEST(PlayerApps, PathPartsAreDecoded)
{
    EXPECT_EQ(DecodedPathPart("tvinput.hdmi1"), "tvinput.hdmi1");
    EXPECT_EQ(DecodedPathPart("a%20b%2f%C3%A9"), "a b/\xC3\xA9");
    EXPECT_EQ(DecodedPathPart("100%"), "100%");
    EXPECT_EQ(DecodedPathPart("%zz%4"), "%zz%4");
}

// A numeric IPv4 Host, with or without a port, a bracketed IPv6 one, or none at all is accepted; a
// name, even one that starts with digits, is refused 403.
TEST_F(PlayerTest, AHostHeaderWithANameIsRefused)
{
    Start({});
    const std::pair<const char*, const char*> cases[] = {
        {"Host: 127.0.0.1:8060\r\n", "HTTP/1.1 200 OK"},
        {"Host: 127.0.0.1\r\n", "HTTP/1.1 200 OK"},
        {"host: [::1]:8060\r\n", "HTTP/1.1 200 OK"},
        {"", "HTTP/1.1 200 OK"},
        {"Host: roku.example:8060\r\n", "HTTP/1.1 403 Forbidden"},
        {"Host: localhost\r\n", "HTTP/1.1 403 Forbidden"},
        {"Host: 127.0.0.1.example\r\n", "HTTP/1.1 403 Forbidden"},
    };
    // All cases share one connection, so a refused Host answers without ending the connection.
    UniqueSocket s = Connect(true);
    for (const auto& [host, status] : cases) {
        SCOPED_TRACE(host);
        SendAll(s.get(), std::string("POST /keypress/Up HTTP/1.1\r\n") + host + "Content-Length: 0\r\n\r\n");
        EXPECT_EQ(ReadAnswer(s.get()).statusLine, status);
    }
}

TEST_F(PlayerTest, ARemoteThatReadsNoAnswersIsNotReadEither)
{
    // Requests sent without reading a single answer: the player stops
    // reading once its queue of answers is full, so sending soon stalls
    // for good; then every request that went out is answered.
    Start({});
    UniqueSocket s = Connect(true);
    u_long nonBlocking = 1;
    // Non-blocking, so a full send buffer shows as WSAEWOULDBLOCK instead of blocking the test
    // forever.
    ioctlsocket(s.get(), FIONBIO, &nonBlocking);
    const std::string request = "POST /keypress/Up HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nContent-Length: 0\r\n\r\n";
    std::string burst;
    // A burst of 1000 identical requests, sent again and again as one endless stream.
    for (int i = 0; i < 1000; ++i) burst += request;
    constexpr std::size_t Limit = 64 * 1024 * 1024;   // far beyond what the system's buffers hold
    std::size_t sent = 0;
    ULONGLONG lastProgress = GetTickCount64();
    // Stops at Limit or after one second with no byte accepted, which is the stall the test waits
    // for.
    while (sent < Limit && GetTickCount64() - lastProgress < 1000) {
        // Every request has the same length, so the stream is cyclic and the next send resumes at
        // the offset where the last one stopped inside the burst.
        std::size_t at = sent % burst.size();
        int n = send(s.get(), burst.data() + at, static_cast<int>(burst.size() - at), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            lastProgress = GetTickCount64();
        } else {
            // Any failure other than a full buffer fails the test.
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            Sleep(10);
        }
    }
    // The stall must come long before Limit, which shows the player stopped reading instead of
    // discarding input.
    EXPECT_LT(sent, Limit);
    // Each request is 71 bytes; 200000 bytes sent means 2816 whole requests (199936 bytes), and
    // the last 64 bytes are not counted.
    std::size_t requests = sent / request.size();   // a last one cut short is not answered
    u_long blocking = 0;
    // Blocking again, so recv waits for the answers instead of failing.
    ioctlsocket(s.get(), FIONBIO, &blocking);
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Each answer is 38 bytes; 2816 requests expect 107008 bytes of answers.
    std::size_t expected = requests * ok.size();
    std::string answers;
    std::vector<char> buffer(65536);
    // recv blocks with no timeout, so a request left unanswered would hang the test here.
    while (answers.size() < expected) {
        int n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
        ASSERT_GT(n, 0) << WSAGetLastError();
        answers.append(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(answers.size(), expected);
}

// Connection: close, HTTP/1.0, a line that is not HTTP, an oversized Content-Length and chunked
// encoding each get their answer, and then the player closes the connection.
TEST_F(PlayerTest, BadOrClosingRequestsEndTheConnectionAfterTheAnswer)
{
    Start({});
    const std::pair<const char*, const char*> cases[] = {
        {"GET /query/device-info HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK"},
        {"POST /keypress/Up HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"press up\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /keypress/Up HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /keypress/Up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(request);
        UniqueSocket s = Connect(true);
        SendAll(s.get(), request);
        EXPECT_EQ(ReadAnswer(s.get()).statusLine, status);
        char ch = 0;
        EXPECT_EQ(recv(s.get(), &ch, 1, 0), 0);   // closed by the player
    }
    // A header block that never ends is cut off at its cap.
    UniqueSocket s = Connect(true);
    // MaxHeader bytes after "X: " with no blank line push the header block past the reader's cap.
    std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(HttpRequestReader::MaxHeader, 'x');
    SendAll(s.get(), endless);
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 400 Bad Request");
}

TEST_F(PlayerTest, HttpOnlyKeepsTheLinePortClosed)
{
    PlayerOptions o;
    o.httpOnly = true;
    Start(o);
    // A Port of 0 means the line listener was never opened, while HTTP still answers.
    EXPECT_EQ(player().Port(), 0);
    EXPECT_NE(player().HttpPort(), 0);
    UniqueSocket s = Connect(true);
    SendAll(s.get(), "POST /keypress/Select HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK");
}

// Sends one datagram from a socket on 127.0.0.1 to the player's responder.
void SendDatagram(SOCKET from, const std::string& address, unsigned short port, std::string_view bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr(address.c_str());
    // A datagram goes whole or not at all, so a short count is treated as failure.
    ASSERT_EQ(sendto(from, bytes.data(), static_cast<int>(bytes.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<int>(bytes.size()))
        << WSAGetLastError();
}

TEST_F(PlayerTest, DiscoveryAnswersSearchesForPlayersFromItsOwnSocket)
{
    PlayerOptions o;
    o.address = "127.0.0.2";
    // Any discoveryPort opens the responder; Start keeps it at 0 so the system picks the port.
    o.discoveryPort = 0;
    Start(o);
    ASSERT_NE(player().DiscoveryPort(), 0);

    UniqueSocket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    DWORD wait = 60 * 1000;
    setsockopt(udp.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);

    // Another search target and a stray text go unanswered; the search for
    // players, with header names in other letter cases, is answered.
    SendDatagram(udp.get(), "127.0.0.2", player().DiscoveryPort(),
                 "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nMX: 3\r\n\r\n");
    SendDatagram(udp.get(), "127.0.0.2", player().DiscoveryPort(), "hello");
    SendDatagram(udp.get(), "127.0.0.2", player().DiscoveryPort(),
                 "M-SEARCH * HTTP/1.1\r\nhost: 127.0.0.2:1900\r\nmAn: \"ssdp:discover\"\r\nst: roku:ecp\r\nmx: 3\r\n\r\n");

    char buffer[2048];
    sockaddr_in from{};
    int len = sizeof from;
    // Takes the first datagram to arrive; with the receive timeout set, a missing answer fails
    // after 60 seconds.
    int n = recvfrom(udp.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_GT(n, 0) << WSAGetLastError();
    // Sent from the responder's own socket. Wine binds a datagram socket
    // on 127.0.0.2 to all of loopback, so its datagrams leave from
    // 127.0.0.1 there; Windows keeps 127.0.0.2.
    EXPECT_EQ(from.sin_addr.S_un.S_un_b.s_b1, 127);
    EXPECT_EQ(ntohs(from.sin_port), player().DiscoveryPort());
    // The USN ends in the serial made from the address, and LOCATION points at the HTTP port the
    // system chose.
    std::string expected = "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n"
                           "USN: uuid:roku:ecp:" + DefaultSerial("127.0.0.2") + "\r\n"
                           "LOCATION: http://127.0.0.2:" + std::to_string(player().HttpPort()) + "/\r\n\r\n";
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);

    // Exactly one answer came for the three datagrams.
    u_long pending = 0;
    // FIONREAD gives the bytes waiting, so 0 means no second answer was queued.
    ioctlsocket(udp.get(), FIONREAD, &pending);
    EXPECT_EQ(pending, 0u);
    int localLength = sizeof local;
    // getsockname gives the port the system chose, which the player's report names as the sender.
    getsockname(udp.get(), reinterpret_cast<sockaddr*>(&local), &localLength);
    std::string sender = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    reports.WaitFor("discovery: answered a search from " + sender);
    std::vector<std::string> received = reports.Received();
    EXPECT_TRUE(received.empty());   // searches are not commands
}

// One request on a new connection and its answer.
Answer Ask(SOCKET s, const std::string& method, const std::string& target)
{
    SendAll(s, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nContent-Length: 0\r\n\r\n");
    return ReadAnswer(s);
}

// Takes the first opening and first closing tag; "(none)" when either is missing, including an
// opening tag with attributes. For "<is-tv>true</is-tv>", start is 0 + 7 = 7, end is 11, and the
// result is "true".
std::string Element(const std::string& body, const std::string& name)
{
    std::size_t start = body.find("<" + name + ">");
    std::size_t end = body.find("</" + name + ">");
    if (start == std::string::npos || end == std::string::npos) return "(none)";
    start += name.size() + 2;
    return body.substr(start, end - start);
}

// What device-info says of a TV and of a player, and the power keys: off
// leaves the display off (Ready), where only PowerOn and device-info are
// answered, and on again.
TEST_F(PlayerTest, PowerOffLeavesOnlyPowerOnAndDeviceInfoAnswered)
{
    // The player restarts for each pass; Reports is not cleared, so the second pass also sees the
    // first pass's lines.
    for (bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "a TV" : "a player");
        PlayerOptions o;
        o.tv = tv;
        // Find-remote support follows the TV setting, and device-info shows both.
        o.findRemote = tv;
        Start(o);
        UniqueSocket s = Connect(true);
        std::string info = Ask(s.get(), "GET", "/query/device-info").body;
        EXPECT_EQ(Element(info, "is-tv"), tv ? "true" : "false");
        EXPECT_EQ(Element(info, "supports-find-remote"), tv ? "true" : "false");
        EXPECT_EQ(Element(info, "power-mode"), "PowerOn");
        EXPECT_EQ(Element(info, "ethernet-mac"), "02:00:7f:00:00:01");
        EXPECT_EQ(Element(info, "network-type"), "ethernet");

        // FindRemote is answered 200 even when find-remote support is off.
        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/FindRemote").statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOff").statusLine, "HTTP/1.1 200 OK");
        reports.WaitFor("power: Ready (display off)");
        EXPECT_EQ(Element(Ask(s.get(), "GET", "/query/device-info").body, "power-mode"), "Ready");
        // With the display off, ordinary keys and PowerOff itself are answered 503.
        for (const char* key : {"/keypress/Home", "/keypress/PowerOff", "/keypress/VolumeUp"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(Ask(s.get(), "POST", key).statusLine, "HTTP/1.1 503 Service Unavailable");
        }
        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOn").statusLine, "HTTP/1.1 200 OK");
        reports.WaitFor("power: on");
        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/Home").statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(Element(Ask(s.get(), "GET", "/query/device-info").body, "power-mode"), "PowerOn");
        // Closes the connection, stops the loop and joins it before the next pass starts a new
        // player.
        s.reset();
        Stop();
        Join();
    }
}

// Asleep, the player ends every connection unanswered until a wake packet
// for its own MAC comes; then it answers with its display off, PowerOn
// turns it on, and PowerOff puts it to sleep again once its answer has
// gone. Discovery answers all along, naming the MAC.
TEST_F(PlayerTest, DeepSleepEndsUntilAWakePacketForItsMac)
{
    PlayerOptions o;
    o.httpOnly = true;
    o.deepSleep = true;
    o.wakePort = 0;
    o.discoveryPort = 0;
    // The MAC in mixed case; the discovery answer repeats it as given.
    o.mac = "00:11:22:AA:bb:cc";
    Start(o);
    ASSERT_NE(player().WakePort(), 0);
    // The connection ends (reset or closed) without a byte of answer; the
    // request may not even go out.
    auto unanswered = [&] {
        UniqueSocket s = Connect(true);
        std::string request = "GET /query/device-info HTTP/1.1\r\n\r\n";
        send(s.get(), request.data(), static_cast<int>(request.size()), 0);
        char ch = 0;
        return recv(s.get(), &ch, 1, 0) <= 0;
    };
    EXPECT_TRUE(unanswered());
    reports.WaitFor("asleep: a connection ended unanswered");

    UniqueSocket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    int localLength = sizeof local;
    getsockname(udp.get(), reinterpret_cast<sockaddr*>(&local), &localLength);
    std::string sender = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    DWORD wait = 60 * 1000;
    setsockopt(udp.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);

    SendDatagram(udp.get(), "127.0.0.1", player().DiscoveryPort(), "M-SEARCH * HTTP/1.1\r\nST: roku:ecp\r\n\r\n");
    char buffer[2048];
    int n = recv(udp.get(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    // Even asleep, discovery answers and names the configured MAC with a wake timeout.
    EXPECT_NE(std::string(buffer, n).find("\r\nWAKEUP: MAC=00:11:22:AA:bb:cc;Timeout=10\r\n"), std::string::npos);

    const std::string sync(6, '\xFF');
    // A Wake-on-LAN magic packet: six 0xFF bytes then the MAC sixteen times, 6 + 96 = 102 bytes.
    auto packetFor = [&](const std::string& mac) {
        std::string p = sync;
        for (int i = 0; i < 16; ++i) p += mac;
        return p;
    };
    // The same MAC as configured, and one that differs only in its last byte.
    const std::string mine("\x00\x11\x22\xAA\xBB\xCC", 6), other("\x00\x11\x22\xAA\xBB\xCD", 6);
    // Another MAC, a short packet, and the stream without its sync bytes
    // wake nothing.
    for (const std::string& datagram : {packetFor(other), packetFor(mine).substr(0, 101),
                                        std::string(6, '\x00') + packetFor(mine).substr(6)}) {
        SendDatagram(udp.get(), "127.0.0.1", player().WakePort(), datagram);
    }
    SendDatagram(udp.get(), "127.0.0.1", player().WakePort(), "stop");
    // Waits until the wake responder reports an ignored datagram from this socket, so the sleep is
    // checked after the responder has handled them.
    reports.WaitFor("wake: ignored a datagram from " + sender);
    EXPECT_TRUE(unanswered());

    SendDatagram(udp.get(), "127.0.0.1", player().WakePort(), packetFor(mine));
    // A matching packet wakes the player only to Ready, with the display off, not to PowerOn.
    reports.WaitFor("power: Ready (display off)");
    UniqueSocket s = Connect(true);
    EXPECT_EQ(Element(Ask(s.get(), "GET", "/query/device-info").body, "power-mode"), "Ready");
    EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOn").statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOff").statusLine, "HTTP/1.1 200 OK");
    // The connection ends after the answer, and the player sleeps again.
    EXPECT_EQ(recv(s.get(), buffer, sizeof buffer, 0), 0);
    reports.WaitFor("power: deep sleep (waiting for a wake packet for 00:11:22:AA:bb:cc)");
    EXPECT_TRUE(unanswered());
}

// The request line must be M-SEARCH; the ST header name must match exactly in any case, its value
// is compared in any case with spaces trimmed, and bare LF line ends are accepted.
TEST(PlayerSearch, RecognisesOnlySearchesForPlayers)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"M-SEARCH * HTTP/1.1\r\nST: roku:ecp\r\n\r\n", true},
        {"M-SEARCH * HTTP/1.1\r\nst:roku:ecp\r\n\r\n", true},
        {"M-SEARCH * HTTP/1.1\r\nSt:  ROKU:ECP \r\n\r\n", true},
        {"M-SEARCH * HTTP/1.1\nST: roku:ecp\n\n", true},
        {"M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false},
        {"M-SEARCH * HTTP/1.1\r\nXST: roku:ecp\r\n\r\n", false},
        {"NOTIFY * HTTP/1.1\r\nST: roku:ecp\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nST: roku:ecp\r\n\r\n", false},
        {"", false},
        {"roku:ecp", false},
    };
    for (const auto& [datagram, search] : cases) {
        SCOPED_TRACE(std::string(datagram));
        EXPECT_EQ(IsPlayerSearch(datagram), search);
    }
}

TEST(PlayerSerial, DiffersByAddress)
{
    EXPECT_EQ(DefaultSerial("127.0.0.1"), "SIM7F000001");
    EXPECT_NE(DefaultSerial("127.0.0.2"), DefaultSerial("127.0.0.3"));
    std::string error;
    auto o = ParsePlayerOptions({"--address", "127.0.0.3"}, error);
    ASSERT_TRUE(o) << error;
    // Without --serial the parser fills in the serial made from --address.
    EXPECT_EQ(o->serial, DefaultSerial("127.0.0.3"));
}

TEST(PlayerOptions, ReadsEveryOption)
{
    std::string error;
    auto o = ParsePlayerOptions({"--port", "9090", "--name", "Den", "--chatty",
                                 "--chatty-bytes", "5000000000", "--once", "--address", "127.0.0.2",
                                 "--http-port", "0", "--discovery-port", "1900", "--serial", "X1",
                                 "--http-only", "--forbidden", "--limited", "--disabled", "--tv",
                                 "--find-remote", "--wake-port", "0", "--deep-sleep", "--mac", "aa-bb-cc-dd-ee-0f",
                                 "--location", "127.0.0.9", "--screensaver"},
                                error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->port, 9090);
    EXPECT_EQ(o->name, "Den");
    EXPECT_TRUE(o->chatty);
    // 5000000000 does not fit in 32 bits, so the byte count is held in a 64-bit value.
    EXPECT_EQ(o->chattyBytes, 5000000000ull);
    EXPECT_TRUE(o->once);
    EXPECT_EQ(o->address, "127.0.0.2");
    // 0 is accepted for the HTTP port and the wake port, but the refused list shows 0 is not
    // accepted for --port.
    EXPECT_EQ(o->httpPort, 0);
    EXPECT_EQ(o->discoveryPort, std::optional<unsigned short>(1900));
    EXPECT_EQ(o->serial, "X1");
    EXPECT_TRUE(o->httpOnly);
    EXPECT_TRUE(o->forbidden);
    EXPECT_TRUE(o->limited);
    EXPECT_TRUE(o->disabled);
    EXPECT_EQ(o->locationAddress, "127.0.0.9");
    EXPECT_TRUE(o->tv && o->findRemote && o->deepSleep);
    EXPECT_EQ(o->wakePort, std::optional<unsigned short>(0));
    // A MAC with dashes is accepted and kept as written.
    EXPECT_EQ(o->mac, "aa-bb-cc-dd-ee-0f");
    EXPECT_TRUE(o->screensaver);

    auto defaults = ParsePlayerOptions({}, error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->address, "127.0.0.1");
    EXPECT_EQ(defaults->port, 8080);
    EXPECT_EQ(defaults->httpPort, 8060);
    EXPECT_FALSE(defaults->discoveryPort);
    EXPECT_FALSE(defaults->httpOnly || defaults->forbidden || defaults->limited || defaults->disabled ||
                 defaults->screensaver);
    EXPECT_EQ(defaults->locationAddress, "");
    // Without --wake-port the option stays empty, so no wake responder is opened.
    EXPECT_FALSE(defaults->tv || defaults->findRemote || defaults->deepSleep || defaults->wakePort);
    EXPECT_EQ(defaults->mac, "02:00:7f:00:00:01");
}

TEST(PlayerOptions, RefusesBadCommandLines)
{
    // Options missing their value, ports of 0 or out of range, trailing text, negative numbers, an
    // empty name or serial, unknown or bare arguments, unusable or malformed addresses,
    // --deep-sleep alone, and MACs that are short, mix separators or hold non-hex digits.
    const std::vector<std::vector<std::string_view>> bad = {
        {"--port"}, {"--port", "0"}, {"--port", "65536"}, {"--port", "80x"},
        {"--port", "-1"}, {"--name"}, {"--name", ""}, {"--chatty-bytes", "-5"},
        {"--chatty-bytes"}, {"--bind", "0.0.0.0"}, {"8080"},
        {"--address"}, {"--address", "0.0.0.0"}, {"--address", "224.0.0.1"},
        {"--address", "255.255.255.255"}, {"--address", "127.0.0"}, {"--location"}, {"--location", "0.0.0.0"},
        {"--address", "127.0.0.256"}, {"--address", "localhost"}, {"--address", "127.0.0.1 "},
        {"--http-port", "65536"}, {"--http-port"}, {"--discovery-port", "x"}, {"--serial", ""},
        {"--wake-port", "70000"}, {"--deep-sleep"}, {"--mac", "aa:bb:cc:dd:ee"}, {"--mac", "aa:bb-cc:dd:ee:ff"},
        {"--mac", "aa:bb:cc:dd:ee:fg"},
    };
    for (const auto& args : bad) {
        std::string joined;
        for (auto a : args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        std::string error;
        EXPECT_FALSE(ParsePlayerOptions(args, error));
        // Every refusal must also set an error text.
        EXPECT_FALSE(error.empty());
    }
}

// An address off loopback is served only on a host of a test network of
// tools/netlab (whose adapters are all its own); this machine, with its
// own adapters, is none, so the player refuses before it binds anything.
TEST(PlayerOptions, ANetworkAddressIsServedOnlyInsideATestNetwork)
{
    WinsockSession winsock;
    ASSERT_TRUE(winsock.Ok());
    // A fixed address plus every address of this machine's adapters, none of which may count as
    // inside a test network.
    std::vector<std::string> addresses = {"10.250.2.11"};
    ULONG size = 0;
    // The first call only reports the size the table needs.
    GetIpAddrTable(nullptr, &size, FALSE);
    // The extra room leaves space if the table grows between the two calls; if the second call
    // still fails, only the fixed address is tried.
    std::vector<std::uint8_t> buffer(size + sizeof(MIB_IPADDRTABLE));
    auto* table = reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
    size = static_cast<ULONG>(buffer.size());
    if (GetIpAddrTable(table, &size, FALSE) == NO_ERROR) {
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            in_addr a{};
            a.s_addr = table->table[i].dwAddr;
            // Loopback and the zero address are skipped; inet_ntoa's text is copied into a
            // std::string at once.
            if (a.S_un.S_un_b.s_b1 != 127 && a.s_addr != 0) addresses.push_back(inet_ntoa(a));
        }
    }
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(InsideTestNetwork(address));
        std::string error;
        auto o = ParsePlayerOptions({"--address", address, "--port", "1", "--http-port", "0"}, error);
        ASSERT_TRUE(o) << error;
        // Reports are discarded; only Listen's result and its error text are checked.
        Player player(*o, [](std::string_view) {});
        EXPECT_FALSE(player.Listen(error));
        EXPECT_NE(error.find("test network"), std::string::npos) << error;
    }
}

// Control bytes and bytes from 0x7F up become \x with two uppercase hex digits, a backslash is
// doubled, and other printable ASCII is kept, so each received line stays on one log line.
TEST(EscapeForLog, KeepsEachReceivedLineOnOneLogLine)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"press up", "press up"},
        {"press\rup", "press\\x0Dup"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"tab\there", "tab\\x09here"},
        {"back\\slash", "back\\\\slash"},
        {"\x7F\xE9", "\\x7F\\xE9"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(std::string(in));
        EXPECT_EQ(EscapeForLog(in), out);
    }
}

}  // namespace
