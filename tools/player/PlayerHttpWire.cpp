// The simulated player's HTTP reader and answer writer.
#include "PlayerHttpWire.h"

#include "PlayerText.h"
#include "support/HeaderText.h"

using HeaderText::SameLetters;
using PlayerText::HeadLines;
using PlayerText::ParseNumber;
using PlayerText::SplitHeader;

// Bytes accumulate in m_buffer until a full head and its body are there. A request whose body is
// still incomplete has its head parsed again on the next Feed. Once Failed, every later call
// returns nothing.
std::vector<HttpRequest> HttpRequestReader::Feed(std::string_view bytes)
{
    std::vector<HttpRequest> requests;
    if (m_failed) return requests;
    m_buffer.append(bytes);
    for (;;) {
        std::size_t end = m_buffer.find("\r\n\r\n");
        if (end == std::string::npos) {
            // With no blank line yet, the buffer may grow to MaxHeader bytes before the stream is
            // refused.
            if (m_buffer.size() > MaxHeader) m_failed = true;
            return requests;
        }
        if (end > MaxHeader) {
            m_failed = true;
            return requests;
        }
        HttpRequest request;
        std::size_t bodyLength = 0;
        if (!ParseHead(std::string_view(m_buffer).substr(0, end), request, bodyLength)) {
            m_failed = true;
            return requests;
        }
        // The body starts after the four bytes of the blank line. With end 40 and Content-Length
        // 5, the request takes 49 bytes, and whatever follows stays for the next request.
        std::size_t total = end + 4 + bodyLength;
        if (m_buffer.size() < total) return requests;
        request.body = m_buffer.substr(end + 4, bodyLength);
        m_buffer.erase(0, total);
        requests.push_back(std::move(request));
    }
}

bool HttpRequestReader::ParseHead(std::string_view head, HttpRequest& request, std::size_t& bodyLength)
{
    std::vector<std::string_view> lines = HeadLines(head);
    if (lines.empty()) return false;
    std::string_view line = lines[0];
    std::size_t first = line.find(' ');
    std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // The request line needs a nonempty method and two spaces: "GET / HTTP/1.1" gives method
    // "GET", target "/" and version "HTTP/1.1".
    if (first == 0 || second == std::string_view::npos) return false;
    request.method = std::string(line.substr(0, first));
    request.target = std::string(line.substr(first + 1, second - first - 1));
    request.version = std::string(line.substr(second + 1));
    if (request.target.empty() || request.version.rfind("HTTP/1.", 0) != 0) return false;
    // HTTP/1.1 keeps the connection by default and HTTP/1.0 does not. A Connection value of
    // exactly close or keep-alive changes that, and a repeated header overrides the earlier one.
    request.keepAlive = request.version == "HTTP/1.1";

    bodyLength = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view name, value;
        if (!SplitHeader(lines[i], name, value)) return false;
        if (SameLetters(name, "Content-Length")) {
            if (!ParseNumber(value, bodyLength) || bodyLength > MaxBody) return false;
        } else if (SameLetters(name, "Transfer-Encoding")) {
            return false;   // a remote sends keys with empty bodies; nothing here reads chunks
        } else if (SameLetters(name, "Host")) {
            request.host = std::string(value);
        } else if (SameLetters(name, "Connection")) {
            if (SameLetters(value, "close")) request.keepAlive = false;
            if (SameLetters(value, "keep-alive")) request.keepAlive = true;
        }
    }
    return true;
}

bool HostIsAddress(std::string_view host)
{
    if (host.empty() || host.front() == '[') return true;
    std::size_t colon = host.rfind(':');
    return ParseDottedAddress(host.substr(0, colon)).has_value();
}

namespace PlayerHttpWire {

std::string HttpAnswer(int status, std::string_view reason, std::string_view body, std::string_view type,
                       bool keepAlive)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    if (!type.empty()) out += "Content-Type: " + std::string(type) + "\r\n";
    // Content-Length is always written, 0 for an empty body, so a kept-alive peer knows where each
    // answer ends.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace PlayerHttpWire
