// The simulated player's core: its options, the line splitter for what a
// remote sends, and the select-based loop that greets each connection and
// reports every command line. Kept apart from main() so tests can drive it
// on a loopback port of their own.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Handles.h"

inline void CloseSocket(SOCKET s) noexcept { closesocket(s); }
using UniqueSocket = UniqueHandle<SOCKET, CloseSocket, INVALID_SOCKET>;

struct PlayerOptions {
    unsigned short port = 8080;         // 0 lets the system pick a free one
    std::string name = "Living Room Roku";
    bool chatty = false;                // a line every few milliseconds after the greeting
    std::uint64_t chattyBytes = 0;      // a flood of this many bytes after the greeting
    bool once = false;                  // exit after the first connection closes
};

// Parses the command line (without the program name). On failure returns
// nothing and sets `error` to a one-line reason.
std::optional<PlayerOptions> ParsePlayerOptions(const std::vector<std::string_view>& args,
                                                std::string& error);

// What each connection receives first: the name, a line end and the prompt.
std::string Greeting(std::string_view name);

// Makes a received line printable on one line of the log: control bytes and
// bytes from 0x7F up become \xNN, a backslash becomes \\.
std::string EscapeForLog(std::string_view line);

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

// Starts Windows Sockets for its lifetime.
class WinsockSession {
public:
    WinsockSession() noexcept { m_ok = WSAStartup(MAKEWORD(2, 2), &m_data) == 0; }
    ~WinsockSession() { if (m_ok) WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool Ok() const noexcept { return m_ok; }

private:
    WSADATA m_data{};
    bool m_ok = false;
};

class Player {
public:
    // Receives each line the player has to say ("received: press up").
    using Report = std::function<void(std::string_view)>;

    Player(PlayerOptions options, Report report);

    // Binds 127.0.0.1 and the port of the options and listens. On failure
    // returns false and sets `error`.
    bool Listen(std::string& error);
    // The port actually bound (useful when the options asked for 0).
    unsigned short Port() const noexcept { return m_port; }

    // Serves connections until Stop() or, with `once`, until the first
    // connection closes. Returns 0, or 1 after a socket failure.
    int Run();
    // May be called from any thread or a console control handler.
    void Stop() noexcept { m_stop = true; }

private:
    struct Connection;
    void Accept(std::vector<Connection>& connections);
    bool Receive(Connection& c);
    bool Send(Connection& c);
    void AddChattyLines(std::vector<Connection>& connections);

    PlayerOptions m_options;
    Report m_report;
    UniqueSocket m_listener;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    bool m_firstClosed = false;
    int m_nextId = 1;
    std::uint64_t m_chattyCount = 0;
    std::chrono::steady_clock::time_point m_nextChatty{};
};
