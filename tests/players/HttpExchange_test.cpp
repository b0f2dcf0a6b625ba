// The HTTP exchange against loopback peers: the exact bytes of requests,
// one keep-alive connection, order under a burst, a player that closes
// between requests or after acting on a key, answers that are cut off, too
// large, not HTTP, endless or never come, and the bound of the waiting
// queue.
#include <gtest/gtest.h>

#include "net/FreedMemoryGuard.h"
#include "players/HttpExchange.h"
#include "players/HttpPeer.h"

namespace {

using namespace apptest;

// "K<i>": a key name that tells the requests of a burst apart.
std::string Key(int i)
{
    std::string key = "K";
    key.append(std::to_string(i));
    return key;
}

class Exchange : public testing::Test {
protected:
    // Queues POST /keypress/<key> and records its outcome by key.
    void Press(HttpExchange& exchange, const std::string& key)
    {
        exchange.Request("POST", "/keypress/" + key, [this, key](const HttpOutcome& outcome) {
            m_done.push_back(key);
            m_outcomes.push_back(outcome);
        });
    }
    bool WaitFor(std::size_t completions) { return PumpUntil([&] { return m_done.size() >= completions; }); }

    std::string Post(const std::string& key, std::uint16_t port)
    {
        return "POST /keypress/" + key + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
               "\r\nContent-Length: 0\r\n\r\n";
    }

    WinsockSession m_winsock;
    std::vector<std::string> m_done;
    std::vector<HttpOutcome> m_outcomes;
};

TEST_F(Exchange, RequestBytesCarryTheAddressAndPortAndAnEmptyBody)
{
    EXPECT_EQ(HttpExchange::RequestBytes("POST", "/keypress/Up", "192.168.1.20:8060"),
              "POST /keypress/Up HTTP/1.1\r\nHost: 192.168.1.20:8060\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(HttpExchange::RequestBytes("GET", "/query/device-info", "10.0.0.2:8060"),
              "GET /query/device-info HTTP/1.1\r\nHost: 10.0.0.2:8060\r\n\r\n");
}

TEST_F(Exchange, ABurstGoesOutInOrderOnOneConnection)
{
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{Ok()}; });
    HttpExchange exchange(L"127.0.0.1", peer.Port());
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) keys.push_back(Key(i));
    for (const std::string& key : keys) Press(exchange, key);
    EXPECT_TRUE(exchange.Busy());
    ASSERT_TRUE(WaitFor(keys.size()));
    EXPECT_EQ(m_done, keys);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(requests[i], Post(keys[i], peer.Port()));
        EXPECT_EQ(m_outcomes[i].error, 0);
        EXPECT_EQ(m_outcomes[i].status, 200);
    }
    EXPECT_EQ(peer.Connections(), 1);
    EXPECT_FALSE(exchange.Busy());
}

TEST_F(Exchange, APlayerThatClosesTheConnectionLosesNoRequest)
{
    // Closing after every answer: once with the answer saying so, once
    // without a word, and once without a word a moment after the answer,
    // when the exchange has heard of the answer but not of the close.
    struct Case {
        const char* name;
        bool announced;
        unsigned closeAfterMs;
    };
    for (const Case& c : {Case{"Connection: close", true, 0}, Case{"silent close", false, 0},
                          Case{"silent close after a moment", false, 20}}) {
        SCOPED_TRACE(c.name);
        m_done.clear();
        m_outcomes.clear();
        std::string answer = c.announced ? Answer(200, "OK", "", "Connection: close\r\n") : Ok();
        HttpPeer peer([&](const std::string&, int) {
            return HttpPeer::Reply{.bytes = answer, .close = true, .closeAfterMs = c.closeAfterMs};
        });
        HttpExchange exchange(L"127.0.0.1", peer.Port());
        // One at a time: the close is seen, or found by a look at the
        // connection before the next key, so each key has a connection of
        // its own.
        const std::vector<std::string> keys{"Up", "Down", "Left", "Right"};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            Press(exchange, keys[i]);
            ASSERT_TRUE(WaitFor(i + 1));
            if (i % 2 == 0)
                PumpFor(30 + static_cast<int>(c.closeAfterMs));
            else
                Sleep(30 + c.closeAfterMs);   // the close has come but its notice waits
        }
        EXPECT_EQ(m_done, keys);
        for (const HttpOutcome& o : m_outcomes) EXPECT_EQ(o.status, 200) << o.error;
        auto requests = peer.Requests();
        ASSERT_EQ(requests.size(), keys.size());
        for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(requests[i], Post(keys[i], peer.Port()));
        EXPECT_EQ(peer.Connections(), 4);
    }
}

TEST_F(Exchange, AnAnnouncedCloseCostsNothingBackToBack)
{
    HttpPeer peer([](const std::string&, int) {
        return HttpPeer::Reply{Answer(200, "OK", "", "Connection: close\r\n"), true};
    });
    HttpExchange exchange(L"127.0.0.1", peer.Port());
    std::vector<std::string> keys{"Right", "Select", "Back", "Home"};
    for (const std::string& key : keys) Press(exchange, key);
    ASSERT_TRUE(WaitFor(keys.size()));
    EXPECT_EQ(m_done, keys);
    for (const HttpOutcome& o : m_outcomes) EXPECT_EQ(o.status, 200) << o.error;
    EXPECT_EQ(peer.RequestCount(), keys.size());
    EXPECT_EQ(peer.Connections(), 4);
}

TEST_F(Exchange, AKeyThePlayerActedOnBeforeClosingArrivesOnce)
{
    // The player takes the second key and closes the kept connection
    // without answering: it may have acted on it, so the key is not sent
    // again; the error says so and the next key opens a new connection.
    HttpPeer peer([](const std::string&, int index) {
        return index == 1 ? HttpPeer::Reply{"", true} : HttpPeer::Reply{Ok()};
    });
    HttpExchange exchange(L"127.0.0.1", peer.Port());
    Press(exchange, "Up");
    ASSERT_TRUE(WaitFor(1));
    Press(exchange, "Down");
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(m_outcomes[1].error, HttpFault::CutOff);
    PumpFor(100);
    std::vector<std::string> expected{Post("Up", peer.Port()), Post("Down", peer.Port())};
    EXPECT_EQ(peer.Requests(), expected);
    EXPECT_EQ(peer.Connections(), 1);

    Press(exchange, "Left");
    ASSERT_TRUE(WaitFor(3));
    EXPECT_EQ(m_outcomes[2].status, 200);
    EXPECT_EQ(peer.RequestCount(), 3u);
    EXPECT_EQ(peer.Connections(), 2);
}

TEST_F(Exchange, AConnectionIdleForTwoSecondsIsNotReused)
{
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{Ok()}; });
    HttpExchange exchange(L"127.0.0.1", peer.Port());
    Press(exchange, "Up");
    ASSERT_TRUE(WaitFor(1));
    PumpFor(1000);
    Press(exchange, "Down");   // within the window: the same connection
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(peer.Connections(), 1);
    PumpFor(HttpExchange::ReuseWindowMs + 100);
    Press(exchange, "Left");   // idle too long: a new one
    ASSERT_TRUE(WaitFor(3));
    for (const HttpOutcome& o : m_outcomes) EXPECT_EQ(o.status, 200) << o.error;
    EXPECT_EQ(peer.RequestCount(), 3u);
    EXPECT_EQ(peer.Connections(), 2);
}

TEST_F(Exchange, ABadAnswerEndsItsRequestAndDropsTheWaitingOnes)
{
    struct Case {
        const char* name;
        HttpPeer::Reply first;
        long error;
    };
    const Case cases[] = {
        {"cut off", {"HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nonly part", true}, HttpFault::CutOff},
        {"too large", {Answer(200, "OK", std::string(70000, 'b')), false}, HttpFault::TooLarge},
        {"chunk size not hex",
         {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(3, 'x') + "\r\n", false},
         HttpFault::NotHttp},
        {"not HTTP", {"220 mail server ready\r\n", false}, HttpFault::NotHttp},
        {"never answers", {"", false}, 10060},
        {"answers half and stops", {"HTTP/1.1 200 OK\r\nContent-Le", false}, 10060},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_done.clear();
        m_outcomes.clear();
        HttpPeer peer([&](const std::string&, int index) { return index == 0 ? c.first : HttpPeer::Reply{Ok()}; });
        // A short time-out for the answers that end by it; the others end
        // by what the player sends, and their time leaves room for the
        // first window and socket of the process, which Wine makes slowly.
        HttpExchange::Limits limits;
        limits.timeoutMs = c.error == 10060 ? 300 : 5000;
        HttpExchange exchange(L"127.0.0.1", peer.Port(), limits);
        Press(exchange, "Up");
        Press(exchange, "Down");
        Press(exchange, "Left");
        ASSERT_TRUE(WaitFor(1));
        EXPECT_EQ(m_outcomes[0].error, c.error);
        EXPECT_FALSE(m_outcomes[0].description.empty());
        EXPECT_TRUE(m_outcomes[0].body.empty());
        EXPECT_EQ(m_outcomes[0].dropped, 2u);
        EXPECT_EQ(exchange.Waiting(), 0u);
        // The next key works, on a new connection.
        Press(exchange, "Right");
        ASSERT_TRUE(WaitFor(2));
        EXPECT_EQ(m_done, (std::vector<std::string>{"Up", "Right"}));
        EXPECT_EQ(m_outcomes[1].error, 0);
        EXPECT_EQ(m_outcomes[1].status, 200);
        ASSERT_EQ(peer.RequestCount(), 2u);
        EXPECT_EQ(peer.Requests()[1], Post("Right", peer.Port()));
    }
}

TEST_F(Exchange, AnEndlessAnswerEndsWithinItsTime)
{
    // For ten seconds the player sends trailer lines or interim answers,
    // back to back or a few at a time: a 300 ms time-out ends the request
    // within a second, by its time or by the caps.
    const std::string trailerStart = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n";
    struct Case {
        const char* name;
        std::string first;
        std::string repeat;
        unsigned everyMs;
    };
    const Case cases[] = {
        {"trailers back to back", trailerStart, "X-Trailer: more\r\n", 0},
        {"a trailer line now and then", trailerStart, "X-Trailer: more\r\n", 40},
        {"interim answers back to back", "", "HTTP/1.1 100 Continue\r\n\r\n", 0},
        {"an interim answer now and then", "", "HTTP/1.1 100 Continue\r\n\r\n", 40},
        {"a body a byte at a time", "HTTP/1.1 200 OK\r\n\r\n", "b", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_done.clear();
        m_outcomes.clear();
        HttpPeer peer([&](const std::string&, int) {
            HttpPeer::Reply reply{c.first};
            reply.repeat = c.repeat;
            reply.everyMs = c.everyMs;
            reply.forMs = 10000;
            return reply;
        });
        HttpExchange::Limits limits;
        limits.timeoutMs = 300;
        HttpExchange exchange(L"127.0.0.1", peer.Port(), limits);
        ULONGLONG start = GetTickCount64();
        Press(exchange, "Up");
        ASSERT_TRUE(WaitFor(1));
        EXPECT_LT(GetTickCount64() - start, 1000u);
        EXPECT_TRUE(m_outcomes[0].error == 10060 || m_outcomes[0].error == HttpFault::TooLarge)
            << m_outcomes[0].error;
    }
}

TEST_F(Exchange, TheWaitingQueueDropsItsOldestBeyondItsBound)
{
    // The first request is never answered: 64 wait behind it, and each
    // further one pushes out the oldest waiting one. When the first one's
    // time is up, the ones still waiting go with it.
    HttpPeer peer([](const std::string&, int index) { return HttpPeer::Reply{index == 0 ? "" : Ok()}; });
    HttpExchange::Limits limits;
    limits.timeoutMs = 1500;
    HttpExchange exchange(L"127.0.0.1", peer.Port(), limits);
    constexpr int Total = 1 + 64 + 6;
    for (int i = 0; i < Total; ++i) Press(exchange, Key(i));
    EXPECT_EQ(exchange.Waiting(), 64u);
    ASSERT_TRUE(WaitFor(7));

    std::vector<std::string> expected;
    for (int i = 1; i <= 6; ++i) expected.push_back(Key(i));   // dropped, oldest first
    expected.push_back("K0");                                   // timed out
    EXPECT_EQ(m_done, expected);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m_outcomes[i].error, HttpFault::Dropped);
    EXPECT_EQ(m_outcomes[6].error, 10060);
    EXPECT_EQ(m_outcomes[6].dropped, 64u);
    PumpFor(200);
    EXPECT_EQ(m_done.size(), 7u);
    EXPECT_EQ(peer.RequestCount(), 1u);
}

TEST_F(Exchange, ACompletionMayEndTheExchange)
{
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{Ok()}; });
    looptest::FreedMemoryGuard guard;   // from here on, a freed object cannot be read
    auto exchange = std::make_unique<HttpExchange>(L"127.0.0.1", peer.Port());
    int calls = 0;
    exchange->Request("POST", "/keypress/Up", [&](const HttpOutcome&) {
        ++calls;
        exchange.reset();
    });
    exchange->Request("POST", "/keypress/Down", [&](const HttpOutcome&) { ++calls; });
    ASSERT_TRUE(PumpUntil([&] { return !exchange; }));
    PumpFor(100);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(peer.RequestCount(), 1u);
}

// A time-out comes from the exchange's timer: its completion may end the
// exchange too, and the request waiting behind it goes with it.
TEST_F(Exchange, ATimedOutCompletionMayEndTheExchange)
{
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{}; });   // never answers
    looptest::FreedMemoryGuard guard;   // from here on, a freed object cannot be read
    HttpExchange::Limits limits;
    limits.timeoutMs = 200;
    auto exchange = std::make_unique<HttpExchange>(L"127.0.0.1", peer.Port(), limits);
    int calls = 0;
    long error = 0;
    exchange->Request("POST", "/keypress/Up", [&](const HttpOutcome& outcome) {
        ++calls;
        error = outcome.error;
        exchange.reset();
    });
    exchange->Request("POST", "/keypress/Down", [&](const HttpOutcome&) { ++calls; });
    ASSERT_TRUE(PumpUntil([&] { return !exchange; }));
    PumpFor(300);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, 10060);
}

TEST_F(Exchange, RefusedConnectionsEndEachRequestWithTheSocketError)
{
    HttpExchange exchange(L"127.0.0.1", UnusedPort());
    Press(exchange, "Up");
    Press(exchange, "Down");
    ASSERT_TRUE(WaitFor(1));
    EXPECT_EQ(m_outcomes[0].dropped, 1u);
    Press(exchange, "Left");
    ASSERT_TRUE(WaitFor(2));
    EXPECT_EQ(m_done, (std::vector<std::string>{"Up", "Left"}));
    for (const HttpOutcome& o : m_outcomes) {
        EXPECT_EQ(o.error, 10061);
        EXPECT_EQ(o.description, L"Connection refused.");
    }
}

}  // namespace
