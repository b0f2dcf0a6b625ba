// HttpExchange: requests to one player's HTTP interface over the project's
// own socket engine (a CSocketMaster, TCP). One keep-alive connection at a
// time; requests go out one after another in the order they were made, and
// while one is outstanding the others wait in a bounded queue (when it is
// full the oldest waiting request is dropped and completes with
// HttpFault::Dropped).
//
// A request goes out once: once any byte of it may have reached the player
// it is never sent again, whatever becomes of its connection (a key must
// not act twice). A kept connection is reused only while its last answer
// came within ReuseWindowMs and the player has not ended it (as a look at
// the connection when it went idle, and the notifications since, show);
// otherwise the request opens a new one, which keeps the race with a player
// closing an idle connection small.
//
// Every request ends in exactly one completion: an answer (any status), a
// socket error, an HttpFault, or 10060 when no whole answer came in time.
// A request that ends in an error takes the requests waiting behind it
// along: they are dropped without completions of their own, and the failed
// one's outcome counts them (a player that did not answer one key should
// not receive the keys behind it seconds later).
//
// Completions run on the message-loop thread, from the engine's events or
// from a timer of that loop that ticks while requests are outstanding (so a
// time-out ends up to a tenth of the time-out, at most a quarter second,
// late). The time-out is also
// checked whenever data arrives, since a steady stream of posted socket
// messages keeps the timer's messages from ever being made. A completion
// may destroy the exchange.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "players/HttpAnswer.h"
#include "support/MessageTimer.h"

class CSocketMaster;

struct HttpOutcome {
    long error = 0;             // 0 when an answer came
    std::wstring description;   // the error's text
    int status = 0;             // the answer's status code
    std::string reason;         // and its reason phrase
    std::string body;
    std::size_t dropped = 0;    // for an error: the waiting requests dropped with it
};

class HttpExchange {
public:
    struct Limits {
        unsigned timeoutMs = 5000;   // from a request's start to its whole answer
        std::size_t bodyCap = HttpAnswerReader::DefaultBodyCap;
        std::size_t queueCap = 64;   // requests waiting behind the outstanding one
    };
    // A request's own limits, where they differ from the exchange's (0:
    // the exchange's).
    struct RequestLimits {
        unsigned timeoutMs = 0;
        std::size_t bodyCap = 0;
    };
    static constexpr unsigned ReuseWindowMs = 2000;
    using Completion = std::function<void(const HttpOutcome&)>;

    // `address` is the player's dotted IP address.
    HttpExchange(std::wstring address, long port, Limits limits);
    HttpExchange(std::wstring address, long port) : HttpExchange(std::move(address), port, Limits{}) {}
    ~HttpExchange();
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    // Queues `method path` with an empty body; `done` runs once it ends.
    void Request(std::string method, std::string path, Completion done)
    {
        Request(std::move(method), std::move(path), std::move(done), {});
    }
    void Request(std::string method, std::string path, Completion done, RequestLimits limits);
    // Ends the connection and forgets every request without completing it
    // (the outstanding one may still reach the player).
    void Close();
    // Ends the requests waiting behind the one out without completing
    // them; that one goes on. The paths of those ended, oldest first.
    std::vector<std::string> DropWaiting();

    std::size_t Waiting() const noexcept { return m_queue.size(); }
    bool Busy() const noexcept { return m_current != nullptr; }

    // The bytes of a request without body: the request line, Host (the
    // player's IP and port, never a name), and Content-Length: 0 for POST.
    static std::string RequestBytes(std::string_view method, std::string_view path, std::string_view host);

private:
    struct Pending {
        std::string method;
        std::string path;
        Completion done;
        RequestLimits limits;
    };
    std::size_t BodyCap() const noexcept;

    void StartNext();
    bool MayReuse();
    bool NothingOnConnection();
    void Open();
    void EndConnection();
    void Write();
    void OnConnect();
    void OnData();
    void OnClosed();
    void OnError(long number, const std::wstring& description);
    void OnTick();
    void Answered();
    void Fail(long number, std::wstring description);
    void Complete(HttpOutcome outcome, bool keepConnection);
    void Drop();
    void StartTimer();
    void StopTimer();

    std::wstring m_address;
    long m_port;
    Limits m_limits;
    std::unique_ptr<CSocketMaster> m_socket;
    std::vector<std::unique_ptr<CSocketMaster>> m_retired;   // replaced inside their own events
    std::deque<Pending> m_queue;
    std::unique_ptr<Pending> m_current;
    HttpAnswerReader m_reader;
    bool m_written = false;          // the current request may have reached the player
    unsigned m_answeredOnConnection = 0;
    bool m_idleLooked = false;       // the kept connection was found clean when it went idle
    ULONGLONG m_lastAnswer = 0;      // when the connection's last answer came
    MessageTimer m_timer;            // ticks while a request is out
    ULONGLONG m_deadline = 0;        // when the current request has had its time
    std::shared_ptr<char> m_life = std::make_shared<char>();   // expires with the object
};
