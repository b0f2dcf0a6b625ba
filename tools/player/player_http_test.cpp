// Tests of the simulated player's HTTP answers on real loopback sockets:
// device-info and keys, the screensaver and held keys, the refusing modes,
// the apps, icons and launch, and the request reader's limits.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "PlayerApps.h"
#include "PlayerCore.h"
#include "PlayerTestSupport.h"

namespace {

using namespace playertest;

TEST_F(PlayerTest, HttpAnswersDeviceInfoAndKeysOnOneKeptConnection)
{
    PlayerOptions o;
    // The name holds every character EscapeForXml rewrites except the double quote, so device-info
    // must show each as an entity.
    o.name = "Tom & Jerry's <Den>";
    o.serial = "SER123";
    Start(o);
    UniqueSocket s = Connect(true);

    // The first request is cut inside its request line; both arrive on the
    // same connection, which stays open between them.
    SendAll(s.get(), "GET /query/dev");
    // The header name is lower case here and written as CONTENT-LENGTH and content-length below,
    // so the reader has to match header names regardless of case.
    SendAll(s.get(), "ice-info HTTP/1.1\r\nhost: 127.0.0.1:8060\r\n\r\n");
    Answer info = ReadAnswer(s.get());
    EXPECT_EQ(info.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(info.body.find("<user-device-name>Tom &amp; Jerry&apos;s &lt;Den&gt;</user-device-name>"),
              std::string::npos) << info.body;
    EXPECT_NE(info.body.find("<serial-number>SER123</serial-number>"), std::string::npos);
    for (const char* element : {"<device-info>", "<friendly-device-name>", "<model-name>", "<power-mode>"})
        EXPECT_NE(info.body.find(element), std::string::npos) << element;

    // Both requests go out in one send; the second has the three-byte body "abc", which must be
    // taken as its body and not as the start of a third request.
    SendAll(s.get(), "POST /keypress/Up HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nCONTENT-LENGTH: 0\r\n\r\n"
                     "POST /keypress/Lit_%C3%A9 HTTP/1.1\r\nHost: 127.0.0.1:8060\r\ncontent-length: 3\r\n\r\nabc");
    // One ReadAnswer per request, in the order the requests were sent.
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK");
    SendAll(s.get(), "GET /nothing HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 404 Not Found");
    // The report lines come from the player's thread, so the test waits for the last one before
    // comparing, and never compares a list that is still growing.
    reports.WaitFor("received: GET /nothing");
    std::vector<std::string> expected = {
        "received: GET /query/device-info",
        "received: POST /keypress/Up",
        "received: POST /keypress/Lit_%C3%A9",
        "received: GET /nothing",
    };
    // A received line holds only the method and the path, without the version or the headers.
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
    // A Host with an address, which the Host check below lets through.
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

    // Letting go of Down, which was never pressed, still answers 200; the difference shows only in
    // the log.
    for (const char* path : {"/keydown/Up", "/keyup/Up", "/keyup/Down"}) {
        SendAll(s.get(), key(path));
        EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK") << path;
    }
    SendAll(s.get(), ask);
    a = ReadAnswer(s.get());
    EXPECT_EQ(a.body.find("<screensaver"), std::string::npos) << a.body;
    EXPECT_NE(a.body.find("<app>Roku</app>"), std::string::npos) << a.body;
    reports.WaitFor("let go of Down, which was not held");
    // Exactly one "holding" line: a keyup adds none, held or not.
    EXPECT_EQ(reports.Starting("holding "), std::vector<std::string>{"holding Up"});
    auto letGo = reports.Starting("let go of Up after ");
    ASSERT_EQ(letGo.size(), 1u);
    // Only the unit is checked, because the time held varies from run to run.
    EXPECT_EQ(letGo[0].substr(letGo[0].size() - 3), " ms");
    EXPECT_EQ(reports.Received(), (std::vector<std::string>{"received: GET /query/active-app",
                                                            "received: POST /keydown/Up", "received: POST /keyup/Up",
                                                            "received: POST /keyup/Down",
                                                            "received: GET /query/active-app"}));
}

TEST(ActiveAppDocument, NamesTheAppOrTheHomeScreenAndTheScreensaver)
{
    // An empty id gives the home screen "Roku" with no attributes; the document has CR LF line
    // ends and a tab before the app element.
    EXPECT_EQ(ActiveAppDocument("", "", false),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<active-app>\r\n\t<app>Roku</app>\r\n</active-app>\r\n");
    // With an id the element carries id, type "appl" and version "1.0.0", and the name is escaped
    // for XML.
    std::string app = ActiveAppDocument("12", "Tom & Jerry", true);
    EXPECT_NE(app.find("<app id=\"12\" type=\"appl\" version=\"1.0.0\">Tom &amp; Jerry</app>"), std::string::npos)
        << app;
    EXPECT_NE(app.find("<screensaver "), std::string::npos) << app;
}

TEST_F(PlayerTest, ForbiddenAnswers403ToEveryRequest)
{
    PlayerOptions o;
    o.forbidden = true;
    Start(o);
    UniqueSocket s = Connect(true);
    // Both requests share one connection, so a 403 must leave the connection open.
    for (const char* request : {"GET /query/device-info HTTP/1.1\r\n\r\n",
                                "POST /keypress/Home HTTP/1.1\r\nContent-Length: 0\r\n\r\n"}) {
        SCOPED_TRACE(request);
        SendAll(s.get(), request);
        Answer a = ReadAnswer(s.get());
        EXPECT_EQ(a.statusLine, "HTTP/1.1 403 Forbidden");
        // Forbidden answers have an empty body, unlike the Limited answers, which carry
        // LimitedModeText.
        EXPECT_EQ(a.body, "");
    }
}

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
    // In the 401 cases inBody is empty, which find matches at position 0, so those cases check
    // only the status.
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
        // Called by hand so that each case gets a player of its own; the next Start assigns to
        // m_thread, and assigning to a std::thread that is still joinable terminates the program.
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

    // The opening bytes of a PNG (eight) and of a JPEG (three); by position in SimulatedApps the
    // even entries are PNG and the odd ones JPEG.
    const std::string pngMagic = "\x89PNG\r\n\x1a\n", jpegMagic = "\xFF\xD8\xFF";
    for (std::size_t i = 0; i < SimulatedApps().size(); ++i) {
        SCOPED_TRACE(SimulatedApps()[i].id);
        Answer icon = ask("GET", "/query/icon/" + SimulatedApps()[i].id);
        EXPECT_EQ(icon.statusLine, "HTTP/1.1 200 OK");
        bool png = i % 2 == 0;
        EXPECT_NE(icon.head.find(png ? "Content-Type: image/png" : "Content-Type: image/jpeg"), std::string::npos);
        EXPECT_EQ(icon.body.substr(0, png ? 8 : 3), png ? pngMagic : jpegMagic);
    }
    EXPECT_EQ(ask("GET", "/query/icon/999").statusLine, "HTTP/1.1 404 Not Found");

    EXPECT_EQ(ask("POST", "/launch/837").statusLine, "HTTP/1.1 200 OK");
    reports.WaitFor("active app: 837 (YouTube)");
    // %2E must be decoded to a dot before the lookup, or this id would not be found.
    EXPECT_EQ(ask("POST", "/launch/tvinput%2Ehdmi1").statusLine, "HTTP/1.1 200 OK");
    reports.WaitFor("active app: tvinput.hdmi1 (HDMI 1)");
    EXPECT_EQ(ask("POST", "/launch/999").statusLine, "HTTP/1.1 404 Not Found");
    // A known path with the wrong method answers 405, not 404.
    EXPECT_EQ(ask("GET", "/launch/12").statusLine, "HTTP/1.1 405 Method Not Allowed");
    EXPECT_EQ(ask("POST", "/query/apps").statusLine, "HTTP/1.1 405 Method Not Allowed");
    // Only the ends are checked; the refused requests in between are logged as received too.
    std::vector<std::string> received = reports.Received();
    EXPECT_EQ(received.front(), "received: GET /query/apps");
    EXPECT_EQ(received.back(), "received: POST /query/apps");
}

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

TEST(PlayerApps, PathPartsAreDecoded)
{
    EXPECT_EQ(DecodedPathPart("tvinput.hdmi1"), "tvinput.hdmi1");
    // Lower-case hex is accepted, and %C3%A9 becomes two raw bytes, not one character.
    EXPECT_EQ(DecodedPathPart("a%20b%2f%C3%A9"), "a b/\xC3\xA9");
    EXPECT_EQ(DecodedPathPart("100%"), "100%");
    // An escape without two hex digits after it stays as written, whether the digits are missing,
    // not hex or cut off by the end of the text.
    EXPECT_EQ(DecodedPathPart("%zz%4"), "%zz%4");
}

TEST_F(PlayerTest, AHostHeaderWithANameIsRefused)
{
    Start({});
    // An address with or without a port, a bracketed IPv6 address, or no Host at all passes; any
    // name is refused, including localhost and a name that begins with an address.
    const std::pair<const char*, const char*> cases[] = {
        {"Host: 127.0.0.1:8060\r\n", "HTTP/1.1 200 OK"},
        {"Host: 127.0.0.1\r\n", "HTTP/1.1 200 OK"},
        {"host: [::1]:8060\r\n", "HTTP/1.1 200 OK"},
        {"", "HTTP/1.1 200 OK"},
        {"Host: roku.example:8060\r\n", "HTTP/1.1 403 Forbidden"},
        {"Host: localhost\r\n", "HTTP/1.1 403 Forbidden"},
        {"Host: 127.0.0.1.example\r\n", "HTTP/1.1 403 Forbidden"},
    };
    UniqueSocket s = Connect(true);
    for (const auto& [host, status] : cases) {
        SCOPED_TRACE(host);
        // Every case on the same connection, so a 403 here must not close it.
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
    // Non-blocking, so a full send buffer shows up as WSAEWOULDBLOCK instead of hanging the test.
    u_long nonBlocking = 1;
    ioctlsocket(s.get(), FIONBIO, &nonBlocking);
    const std::string request = "POST /keypress/Up HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nContent-Length: 0\r\n\r\n";
    std::string burst;
    for (int i = 0; i < 1000; ++i) burst += request;
    // If the player read without bound, sending would reach this limit and the EXPECT_LT below
    // would fail.
    constexpr std::size_t Limit = 64 * 1024 * 1024;   // far beyond what the system's buffers hold
    std::size_t sent = 0;
    ULONGLONG lastProgress = GetTickCount64();
    // Sending counts as stalled after a full second with no byte accepted.
    while (sent < Limit && GetTickCount64() - lastProgress < 1000) {
        // Sending resumes where the last partial send stopped, so the bytes that go out stay a run
        // of whole requests.
        std::size_t at = sent % burst.size();
        int n = send(s.get(), burst.data() + at, static_cast<int>(burst.size() - at), 0);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            lastProgress = GetTickCount64();
        } else {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            Sleep(10);
        }
    }
    EXPECT_LT(sent, Limit);
    // Integer division drops a partial request: with requests of L bytes, sending 10.5 L counts
    // 10.
    std::size_t requests = sent / request.size();   // a last one cut short is not answered
    u_long blocking = 0;
    ioctlsocket(s.get(), FIONBIO, &blocking);
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Each answer is exactly this 200 with an empty body, so one answer too many or too few
    // changes the total.
    std::size_t expected = requests * ok.size();
    std::string answers;
    std::vector<char> buffer(65536);
    // Back in blocking mode recv waits for the answers; a connection closed early returns 0 and
    // fails the ASSERT_GT.
    while (answers.size() < expected) {
        int n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
        ASSERT_GT(n, 0) << WSAGetLastError();
        answers.append(buffer.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(answers.size(), expected);
}

TEST_F(PlayerTest, BadOrClosingRequestsEndTheConnectionAfterTheAnswer)
{
    Start({});
    // "Connection: close" and HTTP/1.0 get a normal answer followed by a close; a line that is not
    // a request, a huge Content-Length and chunked transfer each get 400 and a close.
    const std::pair<const char*, const char*> cases[] = {
        {"GET /query/device-info HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK"},
        {"POST /keypress/Up HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"press up\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /keypress/Up HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"POST /keypress/Up HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& [request, status] : cases) {
        SCOPED_TRACE(request);
        // A new connection for each case, because every case ends its connection.
        UniqueSocket s = Connect(true);
        SendAll(s.get(), request);
        EXPECT_EQ(ReadAnswer(s.get()).statusLine, status);
        char ch = 0;
        // recv returning 0 means the player closed its side in an orderly way.
        EXPECT_EQ(recv(s.get(), &ch, 1, 0), 0);   // closed by the player
    }
    // A header block that never ends is cut off at its cap.
    UniqueSocket s = Connect(true);
    // MaxHeader bytes in one header after the request line exceed the cap before any blank line
    // arrives, so the player answers 400 without waiting for the rest.
    std::string endless = "GET / HTTP/1.1\r\nX: " + std::string(HttpRequestReader::MaxHeader, 'x');
    SendAll(s.get(), endless);
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 400 Bad Request");
}

TEST_F(PlayerTest, HttpOnlyKeepsTheLinePortClosed)
{
    PlayerOptions o;
    o.httpOnly = true;
    Start(o);
    // Port 0 means the line listener was never opened.
    EXPECT_EQ(player().Port(), 0);
    EXPECT_NE(player().HttpPort(), 0);
    UniqueSocket s = Connect(true);
    SendAll(s.get(), "POST /keypress/Select HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(ReadAnswer(s.get()).statusLine, "HTTP/1.1 200 OK");
}

}  // namespace
