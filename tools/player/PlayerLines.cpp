// The line protocol: every line a remote sends is reported as
// "received: <line>"; after the greeting a connection may get chatter (a
// line every few milliseconds) or a flood of a given number of bytes.
#include "PlayerLines.h"

#include <algorithm>

#include "PlayerConnection.h"
#include "PlayerText.h"

namespace {

constexpr std::size_t FloodChunk = 64 * 1024;
// The flood repeats this 64-byte line; it holds no '>' so a remote that
// strips prompts sees it unchanged.
constexpr std::string_view FloodLine =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n";

}  // namespace

std::string Greeting(std::string_view name)
{
    return std::string(name) + "\r\n>";
}

std::vector<std::string> LineSplitter::Feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    for (char ch : bytes) {
        if (ch == '\n') {
            if (!m_pending.empty() && m_pending.back() == '\r') m_pending.pop_back();
            lines.push_back(std::move(m_pending));
            m_pending.clear();
        } else {
            m_pending.push_back(ch);
            if (m_pending.size() >= MaxLine) {
                lines.push_back(std::move(m_pending));
                m_pending.clear();
            }
        }
    }
    return lines;
}

void Player::Connection::QueueFloodChunk()
{
    // The flood is made a chunk at a time so any size costs little memory.
    auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(floodLeft, FloodChunk));
    std::size_t at = static_cast<std::size_t>(floodSent % FloodLine.size());
    out.reserve(chunk);
    while (out.size() < chunk) {
        std::size_t take = std::min(FloodLine.size() - at, chunk - out.size());
        out.append(FloodLine.substr(at, take));
        at = 0;
    }
    floodLeft -= chunk;
    floodSent += chunk;
}

void Player::ReceiveLines(Connection& c, std::string_view bytes)
{
    for (const auto& line : c.lines.Feed(bytes)) m_report("received: " + EscapeForLog(line));
}

void Player::AddChattyLines(std::vector<Connection>& connections)
{
    std::string line = "tick " + std::to_string(++m_chattyCount) + "\r\n";
    for (auto& c : connections) {
        if (!c.http && c.out.size() - c.outPos < MaxQueued) c.out += line;
    }
}
