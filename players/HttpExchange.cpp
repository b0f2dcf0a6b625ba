// HttpExchange: one request at a time over one CSocketMaster, the answer
// read by HttpAnswerReader, a timer of the thread's loop for the time-out.
#include "players/HttpExchange.h"

#include <algorithm>
#include <utility>

#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/Ansi.h"
#include "support/RaisedError.h"

namespace {

constexpr long TimedOut = WSAETIMEDOUT;   // 10060

}  // namespace

HttpExchange::HttpExchange(std::wstring address, long port, Limits limits)
    : m_address(std::move(address)), m_port(port), m_limits(limits), m_reader(limits.bodyCap)
{
    m_timer.OnDue([this] { OnTick(); });
}

HttpExchange::~HttpExchange()
{
    StopTimer();
    m_queue.clear();
    m_current.reset();
    if (m_socket) m_socket->Events = SocketEvents{};
}

std::string HttpExchange::RequestBytes(std::string_view method, std::string_view path, std::string_view host)
{
    std::string bytes;
    bytes.reserve(96);
    bytes.append(method).append(" ").append(path).append(" HTTP/1.1\r\nHost: ").append(host).append("\r\n");
    if (method == "POST") bytes.append("Content-Length: 0\r\n");
    bytes.append("\r\n");
    return bytes;
}

void HttpExchange::Request(std::string method, std::string path, Completion done, RequestLimits limits)
{
    std::weak_ptr<char> life = m_life;
    if (m_queue.size() >= m_limits.queueCap && !m_queue.empty()) {
        Pending dropped = std::move(m_queue.front());
        m_queue.pop_front();
        HttpOutcome outcome;
        outcome.error = HttpFault::Dropped;
        outcome.description = HttpFault::Description(HttpFault::Dropped);
        if (dropped.done) dropped.done(outcome);
        if (life.expired()) return;
    }
    m_queue.push_back(Pending{std::move(method), std::move(path), std::move(done), limits});
    StartNext();
}

void HttpExchange::Close()
{
    StopTimer();
    m_queue.clear();
    m_current.reset();
    EndConnection();
}

std::vector<std::string> HttpExchange::DropWaiting()
{
    std::vector<std::string> paths;
    for (const Pending& pending : m_queue) paths.push_back(pending.path);
    m_queue.clear();
    return paths;
}

void HttpExchange::EndConnection()
{
    if (m_socket) {
        try {
            m_socket->CloseSck();
        } catch (...) {
            // A failed closesocket leaves nothing to do here; Open replaces the object.
        }
    }
    m_answeredOnConnection = 0;
    m_idleLooked = false;
}

void HttpExchange::StartNext()
{
    if (m_current || m_queue.empty()) return;
    m_current = std::make_unique<Pending>(std::move(m_queue.front()));
    m_queue.pop_front();
    m_reader = HttpAnswerReader(BodyCap());
    m_written = false;
    const unsigned timeoutMs = m_current->limits.timeoutMs ? m_current->limits.timeoutMs : m_limits.timeoutMs;
    m_deadline = GetTickCount64() + timeoutMs;
    std::weak_ptr<char> life = m_life;
    if (MayReuse())
        Write();
    else
        Open();
    // After the request is on its way: the timer costs a trip to the window
    // system, which a click should not wait for.
    if (!life.expired() && m_current) StartTimer();
}

// True when the kept connection may carry the current request: connected,
// answered recently, and nothing waiting on it (the player's end of the
// connection or bytes nobody asked for).
bool HttpExchange::MayReuse()
{
    if (!m_socket || m_socket->State() != sckConnected || m_answeredOnConnection == 0) return false;
    if (GetTickCount64() - m_lastAnswer >= ReuseWindowMs) return false;
    // Looked at when it went idle: what came since then is told by a
    // notification, and while none waits unhandled the connection is as it
    // was. The look at the queue is one trip to the system; the look at the
    // connection costs two and far more time under Wine, which a click
    // should not wait for.
    if (std::exchange(m_idleLooked, false) && !modSocketMaster::NotificationWaiting()) return true;
    return NothingOnConnection();
}

// True when a look without reading finds nothing on the kept connection:
// no close, no reset and no bytes.
bool HttpExchange::NothingOnConnection()
{
    SOCKET handle = static_cast<SOCKET>(static_cast<unsigned long>(m_socket->SocketHandle()));
    char byte = 0;
    return recv(handle, &byte, 1, MSG_PEEK) == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
}

// The body cap of the current request: its own, or the exchange's.
std::size_t HttpExchange::BodyCap() const noexcept
{
    return m_current && m_current->limits.bodyCap ? m_current->limits.bodyCap : m_limits.bodyCap;
}

// A new connection for the current request, replacing whatever was there.
void HttpExchange::Open()
{
    m_answeredOnConnection = 0;
    m_idleLooked = false;
    m_written = false;
    m_reader = HttpAnswerReader(BodyCap());
    if (m_socket) {
        try {
            m_socket->CloseSck();
        } catch (...) {
        }
        // An object that cannot go back to state 0 is set aside, not
        // destroyed: this may run inside one of its own events.
        if (m_socket->State() != sckClosed) {
            m_socket->Events = SocketEvents{};
            m_retired.push_back(std::move(m_socket));
        }
    }
    if (!m_socket) {
        m_socket = std::make_unique<CSocketMaster>();
        m_socket->Events.Connect = [this] { OnConnect(); };
        m_socket->Events.DataArrival = [this](long) { OnData(); };
        m_socket->Events.CloseSck = [this] { OnClosed(); };
        m_socket->Events.Error = [this](std::int16_t number, std::wstring& Description, long, const std::wstring&,
                                        const std::wstring&, long, bool&) { OnError(number, Description); };
    }
    try {
        m_socket->Connect(Variant(m_address), Variant(static_cast<std::int32_t>(m_port)));
    } catch (const RaisedError& e) {
        Fail(e.Number(), e.Description());
    } catch (...) {
        Fail(SocketError::OutOfMemory, L"Out of memory");
    }
}

void HttpExchange::Write()
{
    std::wstring ip = m_socket->RemoteHostIP();
    std::string host = ToAnsi(ip.empty() ? m_address : ip) + ":" + std::to_string(m_port);
    std::string bytes = RequestBytes(m_current->method, m_current->path, host);
    m_written = true;
    try {
        m_socket->SendData(Variant(ByteArray(bytes.begin(), bytes.end())));
    } catch (const RaisedError& e) {
        Fail(e.Number(), e.Description());
    } catch (...) {
        Fail(SocketError::OutOfMemory, L"Out of memory");
    }
}

void HttpExchange::OnConnect()
{
    if (m_current && !m_written) Write();
}

void HttpExchange::OnData()
{
    Variant data;
    try {
        m_socket->GetData(data, Variant(static_cast<std::int32_t>(KindByteArray)));
    } catch (const RaisedError& e) {
        if (m_current) Fail(e.Number(), e.Description());
        return;
    }
    const ByteArray* bytes = data.Get<ByteArray>();
    if (!m_current || !m_written) {
        // Bytes nobody asked for: the connection is out of step and ends.
        EndConnection();
        return;
    }
    if (!bytes || bytes->empty()) return;
    switch (m_reader.Feed(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
    case HttpAnswerReader::Step::Done: Answered(); return;
    case HttpAnswerReader::Step::Bad: Fail(m_reader.Fault(), HttpFault::Description(m_reader.Fault())); return;
    case HttpAnswerReader::Step::More: break;
    }
    // A player that keeps sending must not outlast the time-out because
    // its data crowds out the timer's ticks.
    if (GetTickCount64() >= m_deadline) Fail(TimedOut, modSocketMaster::GetErrorDescription(TimedOut));
}

void HttpExchange::OnClosed()
{
    if (!m_current || !m_written) {
        // An idle keep-alive connection the player ended: the next request
        // opens a new one.
        EndConnection();
        return;
    }
    // The close can be seen before the last bytes were read: they are
    // taken straight off the object's own handle, which is still open.
    SOCKET handle = static_cast<SOCKET>(static_cast<unsigned long>(m_socket->SocketHandle()));
    char buffer[4096];
    while (m_reader.Outcome() == HttpAnswerReader::Step::More) {
        int n = recv(handle, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        m_reader.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    // A request the player may have read is not sent again, even when no
    // byte of an answer came: it may have acted on it before closing.
    switch (m_reader.End()) {
    case HttpAnswerReader::Step::Done: Answered(); break;
    default: Fail(m_reader.Fault(), HttpFault::Description(m_reader.Fault())); break;
    }
}

void HttpExchange::OnError(long number, const std::wstring& description)
{
    if (!m_current) {
        EndConnection();
        return;
    }
    Fail(number, description);
}

// A tick of the timer: the current request ends once its time is up; a
// tick with nothing outstanding stops the timer.
void HttpExchange::OnTick()
{
    if (!m_current) {
        StopTimer();
        return;
    }
    if (GetTickCount64() >= m_deadline) Fail(TimedOut, modSocketMaster::GetErrorDescription(TimedOut));
}

void HttpExchange::Answered()
{
    HttpOutcome outcome;
    outcome.status = m_reader.Status();
    outcome.reason = m_reader.Reason();
    outcome.body = m_reader.Body();
    Complete(std::move(outcome), m_reader.KeepAlive());
}

void HttpExchange::Fail(long number, std::wstring description)
{
    HttpOutcome outcome;
    outcome.error = number;
    outcome.description = std::move(description);
    // The requests waiting behind a failed one go with it, uncompleted.
    outcome.dropped = m_queue.size();
    m_queue.clear();
    Complete(std::move(outcome), false);
}

// Ends the current request, then starts the next one unless the completion
// destroyed the exchange.
void HttpExchange::Complete(HttpOutcome outcome, bool keepConnection)
{
    std::unique_ptr<Pending> finished = std::move(m_current);
    m_reader = HttpAnswerReader(m_limits.bodyCap);
    m_written = false;
    if (keepConnection) {
        ++m_answeredOnConnection;
        m_lastAnswer = GetTickCount64();
    } else {
        EndConnection();
    }
    std::weak_ptr<char> life = m_life;
    if (finished && finished->done) finished->done(outcome);
    if (life.expired()) return;
    StartNext();
    // Idle on a kept connection: looked at now, while nothing waits for it,
    // so that the next request needs only the look at the queue.
    if (!m_current && keepConnection && m_socket && m_socket->State() == sckConnected)
        m_idleLooked = NothingOnConnection();
}

// One timer runs while requests come and go, ticking ten times per
// time-out and at least four times a second: a burst of clicks sets it
// once.
void HttpExchange::StartTimer()
{
    if (m_timer.Running()) return;
    UINT tick = std::clamp(m_limits.timeoutMs / 10, 10u, 250u);
    if (m_timer.Start(tick)) return;
    // Without a timer nothing would end a request that is never answered.
    if (m_current) Fail(HttpFault::NoTimer, HttpFault::Description(HttpFault::NoTimer));
}

void HttpExchange::StopTimer()
{
    m_timer.Stop();
}
