// The simulated player's line protocol: the greeting each connection
// receives first, and the splitter that cuts what a remote sends into lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What each connection receives first: the name, a line end and the prompt.
std::string Greeting(std::string_view name);

// Cuts a byte stream into lines at LF, dropping one CR before it. Lines are
// reported whole whichever way the bytes were split into sends.
class LineSplitter {
public:
    // A line longer than this without a line end is reported as it stands,
    // so a peer that never ends a line cannot grow the buffer without bound.
    static constexpr std::size_t MaxLine = 64 * 1024;

    std::vector<std::string> Feed(std::string_view bytes);
    // Whatever arrived after the last line end.
    const std::string& Pending() const noexcept { return m_pending; }

private:
    std::string m_pending;
};
