// HTTP as the simulated player reads and writes it: the reader that cuts
// a byte stream into requests, the check of a request's Host, and the
// bytes of an answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One request as the HTTP reader hands it over.
struct HttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::string body;
    std::string host;        // the Host header's value, "" without one
    bool keepAlive = true;   // HTTP/1.1 without "Connection: close"
};

// True when a Host header names the player by address ("127.0.0.1",
// "127.0.0.1:8060", "[::1]:8060") or is absent; false for a name, which
// players refuse (403) so that a web page cannot reach them through a
// name it controls.
bool HostIsAddress(std::string_view host);

// Cuts a byte stream into HTTP requests (request line, headers in any
// letter case, a Content-Length body), whichever way the bytes were split.
// A header block or body beyond its cap, or a malformed request, sets
// Failed() for good: the connection is answered 400 and closed.
class HttpRequestReader {
public:
    static constexpr std::size_t MaxHeader = 16 * 1024;
    static constexpr std::size_t MaxBody = 64 * 1024;

    std::vector<HttpRequest> Feed(std::string_view bytes);
    bool Failed() const noexcept { return m_failed; }

private:
    bool ParseHead(std::string_view head, HttpRequest& request, std::size_t& bodyLength);

    std::string m_buffer;
    bool m_failed = false;
};

namespace PlayerHttpWire {

// An answer: status line, Content-Type (unless `type` is empty),
// Content-Length, "Connection: close" unless kept alive, then the body.
std::string HttpAnswer(int status, std::string_view reason, std::string_view body, std::string_view type,
                       bool keepAlive);

}  // namespace PlayerHttpWire
