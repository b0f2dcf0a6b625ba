// The HTTP answer reader on a table of answers, each fed whole and one
// byte at a time: framing by length, chunks and close, headers in any case,
// interim answers, trailers, and every way an answer can be wrong, too
// large or endless.
#include <gtest/gtest.h>

#include <string>

#include "players/HttpAnswer.h"

namespace {

using Step = HttpAnswerReader::Step;

// One row of the table: the bytes fed to a fresh reader, whether the connection then ends, and the
// expected step and fault. Status, body and keep-alive are only checked for Done rows, so bad rows
// carry 0, "" and false there.
struct AnswerCase {
    const char* name;
    std::string bytes;
    bool connectionEnds;   // End() after the bytes
    Step step;
    long fault;
    int status;
    std::string body;
    bool keepAlive;
};

// 64 * 1024 = 65536 bytes. A 65536-byte body must end Done, while Content-Length 65537 and Cap
// plus one byte read until close must end TooLarge.
const std::string Cap(64 * 1024, 'x');

// Builds repeated answers or lines. For example, Times(Continue, InterimCap) puts exactly
// InterimCap interim answers before the final one.
std::string Times(const std::string& part, std::size_t count)
{
    std::string all;
    for (std::size_t i = 0; i < count; ++i) all += part;
    return all;
}

const std::string Continue = "HTTP/1.1 100 Continue\r\n\r\n";
// A finished chunked body "ok" with its zero chunk, but no blank line after it. The trailer
// section is still open, so rows can append trailer lines and, for the Done rows, the closing
// "\r\n".
const std::string LastChunk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n";
// Each trailer line is 11 + 50 + 2 = 63 bytes. The two count rows differ by one line, so they
// bound TrailerLineCap from both sides.
const std::string Trailer = "X-Trailer: " + std::string(50, 't') + "\r\n";

// Each row runs twice, fed whole and fed one byte at a time. A row therefore must end the same way
// however its bytes are split.
const AnswerCase Cases[] = {
    {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, Step::Done, 0, 200, "hello", true},
    {"headers in any case", "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh: 3\r\nCONNECTION: Close\r\n\r\nabc", false, Step::Done,
     0, 200, "abc", false},
    {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;note=x\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: z\r\n\r\n",
     false, Step::Done, 0, 200, "Wikipedia", true},
    {"chunked, upper-case hex, any case", "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n",
     false, Step::Done, 0, 200, "0123456789", true},
    {"until the connection ends", "HTTP/1.1 200 OK\r\n\r\nrest of it", true, Step::Done, 0, 200, "rest of it", false},
    {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
     Step::Done, 0, 200, "ok", true},
    {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, Step::Done, 0, 204, "", true},
    {"refused", "HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\nForbidden", false, Step::Done, 0, 403, "Forbidden",
     true},
    {"HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, Step::Done, 0, 200, "", false},
    {"bare LF line ends", "HTTP/1.1 200 OK\nContent-Length: 2\n\nhi", false, Step::Done, 0, 200, "hi", true},
    {"body of exactly the cap", "HTTP/1.1 200 OK\r\nContent-Length: 65536\r\n\r\n" + Cap, false, Step::Done, 0, 200, Cap,
     true},
    {"not HTTP", "SSH-2.0-Server\r\n\r\n", false, Step::Bad, HttpFault::NotHttp, 0, "", false},
    {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", false, Step::Bad, HttpFault::NotHttp, 0, "", false},
    {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, Step::Bad,
     HttpFault::NotHttp, 0, "", false},
    {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", false, Step::Bad, HttpFault::NotHttp, 0, "",
     false},
    {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, Step::Bad,
     HttpFault::NotHttp, 0, "", false},
    {"cut off in the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, Step::Bad, HttpFault::CutOff, 0, "",
     false},
    {"cut off in the head", "HTTP/1.1 200 OK\r\nContent-", true, Step::Bad, HttpFault::CutOff, 0, "", false},
    {"cut off between chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", true, Step::Bad,
     HttpFault::CutOff, 0, "", false},
    {"nothing at all", "", true, Step::Bad, HttpFault::CutOff, 0, "", false},
    {"length beyond the cap", "HTTP/1.1 200 OK\r\nContent-Length: 65537\r\n\r\n", false, Step::Bad, HttpFault::TooLarge,
     0, "", false},
    {"chunks beyond the cap",
     "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8000\r\n" + std::string(0x8000, 'a') + "\r\n8001\r\n", false,
     Step::Bad, HttpFault::TooLarge, 0, "", false},
    {"until-close body beyond the cap", "HTTP/1.1 200 OK\r\n\r\n" + Cap + "y", false, Step::Bad, HttpFault::TooLarge, 0,
     "", false},
    {"head without end", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'h'), false, Step::Bad, HttpFault::TooLarge, 0,
     "", false},
    {"interim answers up to the cap", Times(Continue, HttpAnswerReader::InterimCap) +
     "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, Step::Done, 0, 200, "ok", true},
    {"interim answers beyond the cap", Times(Continue, HttpAnswerReader::InterimCap + 1), false, Step::Bad,
     HttpFault::TooLarge, 0, "", false},
    {"trailer lines up to the cap", LastChunk + Times(Trailer, HttpAnswerReader::TrailerLineCap) + "\r\n", false,
     Step::Done, 0, 200, "ok", true},
    {"trailer lines beyond the cap", LastChunk + Times(Trailer, HttpAnswerReader::TrailerLineCap + 1), false,
     Step::Bad, HttpFault::TooLarge, 0, "", false},
    {"trailers beyond their size", LastChunk + Times("X: " + std::string(1000, 'y') + "\r\n", 17), false, Step::Bad,
     HttpFault::TooLarge, 0, "", false},
    {"a trailer line beyond the line cap", LastChunk + "X: " + std::string(2000, 'y'), false, Step::Bad,
     HttpFault::TooLarge, 0, "", false},
    {"chunk line without end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1" + std::string(2000, ' '), false,
     Step::Bad, HttpFault::NotHttp, 0, "", false},
};

void Check(const AnswerCase& c, HttpAnswerReader& reader)
{
    // End() reports the connection closing and gives the verdict. That is how an until-close body
    // becomes Done and a half-read answer becomes CutOff. Outcome() only reads the state reached
    // after the bytes.
    Step step = c.connectionEnds ? reader.End() : reader.Outcome();
    // ASSERT rather than EXPECT, so a wrong step stops here and the fields below are never
    // compared under the wrong state.
    ASSERT_EQ(step, c.step);
    EXPECT_EQ(reader.Fault(), c.fault);
    if (c.step != Step::Done) {
        EXPECT_TRUE(reader.Body().empty());   // nothing kept of a bad answer
        return;
    }
    // These fields are meaningful only once the answer is Done.
    EXPECT_EQ(reader.Status(), c.status);
    EXPECT_TRUE(reader.Body() == c.body);
    EXPECT_EQ(reader.KeepAlive(), c.keepAlive);
}

TEST(HttpAnswer, EachAnswerWhole)
{
    for (const AnswerCase& c : Cases) {
        SCOPED_TRACE(c.name);
        HttpAnswerReader reader;
        // One Feed call carries the whole answer, including any interim answers before the final
        // one.
        reader.Feed(c.bytes);
        Check(c, reader);
    }
}

TEST(HttpAnswer, EachAnswerOneByteAtATime)
{
    for (const AnswerCase& c : Cases) {
        SCOPED_TRACE(c.name);
        HttpAnswerReader reader;
        // Every byte arrives in its own call. Line ends, chunk sizes and header names are then
        // split across calls, and the reader must keep its place between them.
        for (char b : c.bytes) reader.Feed(std::string_view(&b, 1));
        Check(c, reader);
    }
}

// Checks the reason phrase, header lookup in any case with the spaces around a value trimmed, and
// bytes beyond the body's length.
TEST(HttpAnswer, ReasonHeadersAndBytesBeyondTheAnswer)
{
    HttpAnswerReader reader;
    // Content-Length 1 makes only "z" the body. The trailing "HTTP/1.1" is left out of the body,
    // and Feed already reports Done in the same call.
    EXPECT_EQ(reader.Feed("HTTP/1.1 404 Not Found\r\nX-Thing:  spaced value \r\nContent-Length: 1\r\n\r\nzHTTP/1.1"),
              Step::Done);
    EXPECT_EQ(reader.Reason(), "Not Found");
    EXPECT_EQ(reader.Header("x-thing"), "spaced value");
    EXPECT_EQ(reader.Header("X-THING"), "spaced value");
    // A header that is absent reads as an empty string.
    EXPECT_EQ(reader.Header("missing"), "");
    EXPECT_EQ(reader.Body(), "z");
    // Feeding after Done returns Done again and neither parses nor appends the new bytes.
    EXPECT_EQ(reader.Feed("more"), Step::Done);   // a finished answer stays as it is
    EXPECT_EQ(reader.Body(), "z");
}

}  // namespace
