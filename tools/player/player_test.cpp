// Tests of the simulated player: its loop runs on a free loopback port in a
// thread and a raw socket plays the remote; plus its option and log text
// routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PlayerCore.h"

namespace {

// Collects what the player reports; tests wait on it instead of sleeping.
class Reports {
public:
    void Add(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
        m_changed.notify_all();
    }
    void WaitFor(const std::string& line)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
        });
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
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

class PlayerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_winsock.Ok()); }

    // Listens on a port the system picks and runs the loop in a thread.
    void Start(PlayerOptions options)
    {
        options.port = 0;
        m_player = std::make_unique<Player>(options, [this](std::string_view l) { reports.Add(l); });
        std::string error;
        ASSERT_TRUE(m_player->Listen(error)) << error;
        m_thread = std::thread([this] { m_rc = m_player->Run(); });
    }
    int Join()
    {
        m_thread.join();
        return m_rc;
    }
    void Stop() { m_player->Stop(); }
    void TearDown() override
    {
        if (m_thread.joinable()) {
            m_player->Stop();
            m_thread.join();
        }
    }

    UniqueSocket Connect()
    {
        UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(m_player->Port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0)
            << WSAGetLastError();
        return s;
    }

    Reports reports;

private:
    WinsockSession m_winsock;
    std::unique_ptr<Player> m_player;
    std::thread m_thread;
    int m_rc = -1;
};

void SendAll(SOCKET s, std::string_view bytes)
{
    while (!bytes.empty()) {
        int n = send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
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
    SendAll(s.get(), "press sel");
    s.reset();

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
    Start({});
    UniqueSocket first = Connect();
    UniqueSocket second = Connect();
    // Both greetings arrive while both connections are open.
    EXPECT_EQ(ReadThroughPrompt(second.get()), "Living Room Roku\r\n>");
    EXPECT_EQ(ReadThroughPrompt(first.get()), "Living Room Roku\r\n>");

    SendAll(second.get(), "press home\r\n");
    reports.WaitFor("received: press home");
    SendAll(first.get(), "press back\r\n");
    reports.WaitFor("received: press back");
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
    while (got < floodBytes) {
        int n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
        ASSERT_GT(n, 0) << "stopped after " << got << " bytes, error " << WSAGetLastError();
        promptInFlood |= std::find(buffer.begin(), buffer.begin() + n, '>') != buffer.begin() + n;
        got += static_cast<std::size_t>(n);
    }
    // The player is still reading: a line now is reported, then our close
    // ends its loop, and nothing beyond the flood may have come.
    SendAll(s.get(), "press up\r\n");
    reports.WaitFor("received: press up");
    shutdown(s.get(), SD_SEND);
    int n = 0;
    while ((n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0)) > 0)
        got += static_cast<std::size_t>(n);
    EXPECT_EQ(got, floodBytes);
    EXPECT_FALSE(promptInFlood);  // the remote strips '>', so the flood holds none
    EXPECT_EQ(Join(), 0);
}

TEST(PlayerOptions, ReadsEveryOption)
{
    std::string error;
    auto o = ParsePlayerOptions({"--port", "9090", "--name", "Den", "--chatty",
                                 "--chatty-bytes", "5000000000", "--once"},
                                error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->port, 9090);
    EXPECT_EQ(o->name, "Den");
    EXPECT_TRUE(o->chatty);
    EXPECT_EQ(o->chattyBytes, 5000000000ull);
    EXPECT_TRUE(o->once);
}

TEST(PlayerOptions, RefusesBadCommandLines)
{
    const std::vector<std::vector<std::string_view>> bad = {
        {"--port"}, {"--port", "0"}, {"--port", "65536"}, {"--port", "80x"},
        {"--port", "-1"}, {"--name"}, {"--name", ""}, {"--chatty-bytes", "-5"},
        {"--chatty-bytes"}, {"--bind", "0.0.0.0"}, {"8080"},
    };
    for (const auto& args : bad) {
        std::string joined;
        for (auto a : args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        std::string error;
        EXPECT_FALSE(ParsePlayerOptions(args, error));
        EXPECT_FALSE(error.empty());
    }
}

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
