// PlayerLink: the remote's way to one player, whatever the protocol:
// connect to an address, send a key of the key table, the link's state and
// the player's name, disconnect. Two links implement it, the line protocol
// (LinePlayerLink) and the HTTP interface (HttpPlayerLink); the window's
// player session drives them and the window shows what they report,
// without knowing how the keys travel.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The status line of an error, the same for every link and every kind of
// error (a socket's, an HTTP status): "Status: Error: <number> -
// <description>".
std::wstring ErrorStatusLine(long number, std::wstring_view description);

class PlayerLink {
public:
    enum class LinkState { Closed, Connecting, Connected };

    virtual ~PlayerLink() = default;

    // Starts connecting to the player at `address`; StateChanged follows
    // when the attempt has ended either way.
    virtual void Connect(const std::wstring& address) = 0;
    // Sends key area `keyArea` of the key table, as this way of reaching
    // the player names it; nothing unless connected or for an index outside
    // the table.
    virtual void SendKey(int keyArea) = 0;
    virtual LinkState State() const = 0;
    // The player's name as it gave it; "" when it gave none.
    virtual std::wstring Name() const = 0;
    virtual void Disconnect() = 0;

    // A status line to show ("Status: ..."), and a change of State().
    std::function<void(const std::wstring& status)> StatusChanged;
    std::function<void()> StateChanged;
};
