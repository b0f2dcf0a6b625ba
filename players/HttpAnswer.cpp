// HttpAnswer: the answer reader, a state machine over the parts of an
// answer; each part takes what it needs of the bytes and hands the rest on.
#include "players/HttpAnswer.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t LineCap = 1024;   // a chunk size or trailer line

std::string Lower(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// True when the comma-separated list `value` holds `token` (any case).
bool HasToken(std::string_view value, std::string_view token)
{
    std::string lower = Lower(value);
    std::string_view rest = lower;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        if (Trim(rest.substr(0, comma)) == token) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// The last element of a comma-separated list, lower case.
std::string LastToken(std::string_view value)
{
    std::size_t comma = value.rfind(',');
    return Lower(Trim(comma == std::string_view::npos ? value : value.substr(comma + 1)));
}

bool ParseDecimal(std::string_view text, std::size_t& value)
{
    if (text.empty() || text.size() > 18) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

bool ParseHex(std::string_view text, std::size_t& value)
{
    if (text.empty() || text.size() > 15) return false;
    value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return false;
        value = value * 16 + static_cast<std::size_t>(digit);
    }
    return true;
}

}  // namespace

const wchar_t* HttpFault::Description(long number)
{
    switch (number) {
    case NotHttp: return L"The player's answer is not HTTP.";
    case CutOff: return L"The player's answer was cut off.";
    case TooLarge: return L"The player's answer is too large.";
    case Dropped: return L"Too many requests waiting; the oldest was dropped.";
    case NoTimer: return L"No timer could be set for the request.";
    default: return L"Unknown error.";
    }
}

std::string HttpAnswerReader::Header(std::string_view name) const
{
    auto it = m_headers.find(Lower(name));
    return it == m_headers.end() ? std::string() : it->second;
}

HttpAnswerReader::Step HttpAnswerReader::Fail(long fault)
{
    m_fault = fault;
    m_step = Step::Bad;
    m_part = Part::Finished;
    m_pending.clear();
    m_body.clear();
    return m_step;
}

HttpAnswerReader::Step HttpAnswerReader::Feed(std::string_view bytes)
{
    if (m_step != Step::More) return m_step;
    if (!bytes.empty()) m_started = true;
    std::string line;
    bool complete = false;
    // Every pass takes at least one byte, so the loop ends with the input.
    while (!bytes.empty() && m_step == Step::More) {
        switch (m_part) {
        case Part::Head:
            ReadHead(bytes);
            break;
        case Part::Sized:
        case Part::ChunkData:
            if (TakeBody(bytes, m_left) != Step::More) break;
            if (m_left == 0 && m_part == Part::Sized) {
                m_part = Part::Finished;
                m_step = Step::Done;
            } else if (m_left == 0) {
                m_part = Part::ChunkEnd;
            }
            break;
        case Part::UntilClose:
            TakeBody(bytes, bytes.size());
            break;
        case Part::ChunkSize:
        case Part::ChunkEnd:
        case Part::Trailers: {
            if (!TakeLine(bytes, line, complete, LineCap)) {
                Fail(m_part == Part::Trailers ? HttpFault::TooLarge : HttpFault::NotHttp);
                break;
            }
            if (!complete) break;
            if (m_part == Part::ChunkEnd) {
                if (!line.empty()) Fail(HttpFault::NotHttp);
                else m_part = Part::ChunkSize;
            } else if (m_part == Part::Trailers) {
                ReadTrailer(line);
            } else {
                std::string_view sizeText = Trim(std::string_view(line).substr(0, line.find(';')));
                std::size_t size = 0;
                if (!ParseHex(sizeText, size)) {
                    Fail(HttpFault::NotHttp);
                } else if (size == 0) {
                    m_part = Part::Trailers;
                } else if (size > m_bodyCap - m_body.size()) {
                    Fail(HttpFault::TooLarge);
                } else {
                    m_left = size;
                    m_part = Part::ChunkData;
                }
            }
            break;
        }
        case Part::Finished:
            return m_step;
        }
    }
    return m_step;
}

HttpAnswerReader::Step HttpAnswerReader::End()
{
    if (m_step != Step::More) return m_step;
    if (m_part == Part::UntilClose) {
        m_part = Part::Finished;
        m_step = Step::Done;
        return m_step;
    }
    return Fail(HttpFault::CutOff);
}

// Takes the head line by line up to its empty line, then reads it. An
// interim answer is forgotten there and the next head is read from the
// same bytes: nothing after a head is copied.
void HttpAnswerReader::ReadHead(std::string_view& bytes)
{
    std::string line;
    bool complete = false;
    if (!TakeLine(bytes, line, complete, HeadCap - m_head.size())) {
        Fail(HttpFault::TooLarge);
        return;
    }
    // Anything that does not start as a status line is refused at once.
    const std::string& start = complete ? line : m_pending;
    if (m_head.empty() && (start.size() >= 5 || complete) && start.compare(0, 5, "HTTP/") != 0) {
        Fail(HttpFault::NotHttp);
        return;
    }
    if (!complete) return;
    if (!line.empty()) {
        // The line's end counts toward the cap as well.
        if (m_head.size() + line.size() + 1 > HeadCap) {
            Fail(HttpFault::TooLarge);
            return;
        }
        m_head.append(line).push_back('\n');
        return;
    }
    std::string head = std::move(m_head);
    m_head.clear();
    if (!ParseHead(head)) {
        Fail(HttpFault::NotHttp);
        return;
    }
    if (m_status >= 100 && m_status < 200 && m_status != 101) {
        // An interim answer: the real one follows, within a count.
        m_headers.clear();
        if (++m_interims > InterimCap) Fail(HttpFault::TooLarge);
        return;
    }
    StartBody();
}

// Chooses how the body is framed.
void HttpAnswerReader::StartBody()
{
    m_keepAlive = m_keepAlive && m_status != 101;
    std::string encoding = Header("transfer-encoding");
    std::string lengthText = Header("content-length");
    if (m_status == 204 || m_status == 304 || m_status == 101) {
        m_part = Part::Finished;
        m_step = Step::Done;
    } else if (!encoding.empty()) {
        if (LastToken(encoding) == "chunked") {
            m_part = Part::ChunkSize;
        } else {
            m_part = Part::UntilClose;
            m_keepAlive = false;
        }
    } else if (!lengthText.empty()) {
        std::size_t length = 0;
        if (!ParseDecimal(Trim(lengthText), length)) {
            Fail(HttpFault::NotHttp);
            return;
        }
        if (length > m_bodyCap) {
            Fail(HttpFault::TooLarge);
            return;
        }
        m_left = length;
        m_part = length == 0 ? Part::Finished : Part::Sized;
        if (length == 0) m_step = Step::Done;
    } else {
        m_part = Part::UntilClose;
        m_keepAlive = false;
    }
}

// One line after the last chunk: the empty one ends the answer; the others
// are passed over, within a count and a size.
void HttpAnswerReader::ReadTrailer(const std::string& line)
{
    if (line.empty()) {
        m_part = Part::Finished;
        m_step = Step::Done;
        return;
    }
    m_trailerBytes += line.size() + 1;
    if (++m_trailerLines > TrailerLineCap || m_trailerBytes > TrailerCap) Fail(HttpFault::TooLarge);
}

bool HttpAnswerReader::ParseHead(std::string_view head)
{
    std::string_view rest = head;
    auto nextLine = [&rest] {
        std::size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };

    // "HTTP/1.x NNN reason"
    std::string_view status = nextLine();
    if (status.size() < 12 || status.substr(0, 7) != "HTTP/1." || status[8] != ' ') return false;
    bool oneOne = status[7] != '0';
    for (int i = 9; i < 12; ++i)
        if (status[i] < '0' || status[i] > '9') return false;
    if (status.size() > 12 && status[12] != ' ') return false;
    m_status = (status[9] - '0') * 100 + (status[10] - '0') * 10 + (status[11] - '0');
    m_reason = std::string(Trim(status.size() > 12 ? status.substr(13) : std::string_view()));

    m_headers.clear();
    while (!rest.empty()) {
        std::string_view line = nextLine();
        if (line.empty()) break;
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) continue;   // not a header: passed over
        std::string name = Lower(Trim(line.substr(0, colon)));
        std::string value(Trim(line.substr(colon + 1)));
        auto [it, fresh] = m_headers.try_emplace(name, value);
        if (fresh) continue;
        if (name == "content-length" && it->second != value) return false;   // two lengths: no framing to trust
        it->second = name == "transfer-encoding" || name == "connection" ? it->second + ", " + value : value;
    }
    std::string connection = Header("connection");
    m_keepAlive = oneOne ? !HasToken(connection, "close") : HasToken(connection, "keep-alive");
    return true;
}

HttpAnswerReader::Step HttpAnswerReader::TakeBody(std::string_view& bytes, std::size_t count)
{
    std::size_t n = std::min(bytes.size(), count);
    if (n > m_bodyCap - m_body.size()) return Fail(HttpFault::TooLarge);
    m_body.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (m_part != Part::UntilClose) m_left -= n;
    return m_step;
}

// Gathers one line (up to LF, without CR); false when it grows past
// `cap`. Only the bytes up to the line's end are taken.
bool HttpAnswerReader::TakeLine(std::string_view& bytes, std::string& line, bool& complete, std::size_t cap)
{
    std::size_t lf = bytes.find('\n');
    std::size_t n = lf == std::string_view::npos ? bytes.size() : lf;
    if (n > cap || m_pending.size() > cap - n) return false;
    m_pending.append(bytes.substr(0, n));
    bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    complete = lf != std::string_view::npos;
    if (!complete) return true;
    if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
    line = std::move(m_pending);
    m_pending.clear();
    return true;
}
