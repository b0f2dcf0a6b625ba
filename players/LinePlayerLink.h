// LinePlayerLink: a player reached through the line protocol, on the
// window's socket control Socket(0). Connecting is the socket's Connect to
// the line port (8080); each key is one "press <key>" line with CR LF, sent
// as text while the socket is connected; the name is the first text the
// player sends with something visible in it, every ">" removed, read
// through the ANSI code page. The socket's events stay with the window
// that holds the control; its handlers hand them on here.
#pragma once

#include <cstdint>
#include <string>

#include "players/PlayerLink.h"

class Socket;

class LinePlayerLink : public PlayerLink {
public:
    LinePlayerLink(::Socket& socket, std::wstring port) : m_socket(socket), m_port(std::move(port)) {}

    // Connects to `address` as the socket takes it (a dotted IPv4 address
    // is used directly, anything else is looked up). A refusal at once is
    // reported as the socket's Error event would report it.
    void Connect(const std::wstring& address) override;
    void SendKey(int keyArea) override;
    // From the socket's state, read afresh: connecting while it resolves or
    // connects (4, 5, 6), connected in 7, closed otherwise.
    LinkState State() const override;
    std::wstring Name() const override { return m_name; }
    void Disconnect() override;

    // The socket's state 0..9, read afresh.
    long SocketState() const;
    // True when the last Connect was refused by the socket at once.
    bool RefusedAtOnce() const noexcept { return m_refusedAtOnce; }
    // The number of the socket's last error (0 since the last Connect).
    long LastError() const noexcept { return m_lastError; }

    // The socket's events, handed on by the window: an error, and data that
    // arrived. With `takeName`, the text received so far is taken and
    // returned as the name when something visible is left of it; otherwise
    // it is taken and dropped, so a talkative player cannot grow the
    // receive buffer without end.
    void Failed(std::int16_t number) noexcept { m_lastError = number; }
    std::wstring Arrived(bool takeName);

    // The status line of socket state 0..8; "" for any other state, which
    // leaves the line as it is.
    static std::wstring StatusText(long state);
    // The name a player's first text shows: every ">" removed and the line
    // ends at its end trimmed; "" when nothing visible is left.
    static std::wstring ShownName(std::wstring text);

private:
    ::Socket& m_socket;
    std::wstring m_port;
    std::wstring m_name;
    bool m_refusedAtOnce = false;
    long m_lastError = 0;
};
