// HttpAnswer: reads one HTTP/1.1 answer from the bytes a player sends, in
// whatever pieces they arrive: the status line, the headers (names in any
// letter case), and a body framed by Content-Length, by chunks, or by the
// end of the connection. The head, the body, the trailer lines and the
// number of interim answers (1xx, passed over) are capped, so a player that
// sends without end is an error, never a growing buffer or an endless
// read. Each byte is looked at a bounded number of times, however the
// answer is split. No window and no socket: tests feed it bytes.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

// Error numbers of the remote's HTTP exchange, beside the socket library's
// (100xx) and the socket engine's (400xx).
namespace HttpFault {
constexpr long NotHttp = 40150;    // the answer is no HTTP answer
constexpr long CutOff = 40151;     // the connection ended inside the answer
constexpr long TooLarge = 40152;   // head or body beyond its cap
constexpr long Dropped = 40153;    // a waiting request dropped from a full queue
constexpr long NoTimer = 40154;    // no timer for the request's time-out could be set

// The description shown with each number.
const wchar_t* Description(long number);
}  // namespace HttpFault

class HttpAnswerReader {
public:
    enum class Step { More, Done, Bad };

    static constexpr std::size_t DefaultBodyCap = 64 * 1024;
    static constexpr std::size_t HeadCap = 16 * 1024;       // one head, its line ends included
    static constexpr std::size_t InterimCap = 16;           // interim answers before the real one
    static constexpr std::size_t TrailerLineCap = 64;       // trailer lines after the last chunk
    static constexpr std::size_t TrailerCap = 16 * 1024;    // their bytes together

    explicit HttpAnswerReader(std::size_t bodyCap = DefaultBodyCap) : m_bodyCap(bodyCap) {}

    // Takes the next bytes. Done once the answer is whole (bytes beyond it
    // are left out of the answer); Bad once it cannot be one (Fault says
    // why). Later calls repeat the outcome.
    Step Feed(std::string_view bytes);
    // The connection ended: Done where the body runs to the end of the
    // connection, otherwise Bad with CutOff (unless already Done).
    Step End();

    Step Outcome() const noexcept { return m_step; }
    long Fault() const noexcept { return m_fault; }
    int Status() const noexcept { return m_status; }
    const std::string& Reason() const noexcept { return m_reason; }
    const std::string& Body() const noexcept { return m_body; }
    // The value of a header (the last one of that name), "" when absent.
    std::string Header(std::string_view name) const;
    // True when the connection may carry the next request.
    bool KeepAlive() const noexcept { return m_keepAlive; }
    // True once any byte of the answer has arrived.
    bool Started() const noexcept { return m_started; }

private:
    enum class Part { Head, Sized, ChunkSize, ChunkData, ChunkEnd, Trailers, UntilClose, Finished };

    Step Fail(long fault);
    void ReadHead(std::string_view& bytes);
    void StartBody();
    bool ParseHead(std::string_view head);
    void ReadTrailer(const std::string& line);
    Step TakeBody(std::string_view& bytes, std::size_t count);
    bool TakeLine(std::string_view& bytes, std::string& line, bool& complete, std::size_t cap);

    std::size_t m_bodyCap;
    Step m_step = Step::More;
    long m_fault = 0;
    Part m_part = Part::Head;
    bool m_started = false;
    std::string m_pending;   // an unfinished line of the head, a chunk size or a trailer
    std::string m_head;      // the head's whole lines so far, each ended by LF
    std::size_t m_interims = 0;
    std::size_t m_trailerLines = 0;
    std::size_t m_trailerBytes = 0;
    int m_status = 0;
    std::string m_reason;
    std::map<std::string, std::string> m_headers;   // lower-case names
    bool m_keepAlive = false;
    std::size_t m_left = 0;   // body or chunk bytes still to come
    std::string m_body;
};
