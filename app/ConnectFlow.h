// ConnectFlow: the connect label's toggle and everything it waits for.
// "Connect" clears the name box, closes any old socket, starts a line
// connection to the address box's address through Socket(0) and waits
// (pumping messages) while the socket connects; a player whose line port
// refuses is then tried through its HTTP interface. A connection found
// stores the address and turns the label to "Disconnect", which closes
// the connection again. The flow also takes the socket's events (the
// player's first text as its name, an error into the status line) and
// writes the socket's state into the status line on each tick of the
// status timer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class AddressBox;
class PlayerSession;
class RemoteWindow;
class SocketArray;

class ConnectFlow {
public:
    // What the flow asks of the window: the click sound; what to do once
    // an attempt starts (before anything of it arrives), once it connected
    // (the address and the player's name as shown), and once the name
    // arrives; and whether a note of the keyboard or of the power keys
    // holds the status line for now.
    struct Host {
        std::function<void()> playClick;
        std::function<void()> attemptStarted;
        std::function<void(const std::wstring& address, const std::wstring& name)> connected;
        std::function<void(const std::wstring& name)> nameShown;
        std::function<bool()> statusLineHeld;
    };

    ConnectFlow(PlayerSession& session, SocketArray& sockets, RemoteWindow& window, AddressBox& boxes, Host host)
        : m_session(session), m_sockets(sockets), m_window(window), m_boxes(boxes), m_host(std::move(host))
    {
    }
    ConnectFlow(const ConnectFlow&) = delete;
    ConnectFlow& operator=(const ConnectFlow&) = delete;

    // A click on the connect label: connects or disconnects by its caption.
    void Toggle();
    // Enter in the address box: the same, once, and not while an attempt
    // (from Enter, a click or the players menu) is still waiting.
    void EnterPressed();
    // As typing the address and clicking "Connect"; a connection that is
    // open ends first, as a click on "Disconnect" would end it.
    void ConnectTo(const std::wstring& address);
    // True from a click on "Connect" until its attempt has ended (both
    // ways, and while either link waits).
    bool Waiting() const;

    // The status timer's tick: the socket's state into the status line.
    void ShowSocketState();
    // The socket's events.
    void DataArrival();
    void Error(std::int16_t number, const std::wstring& Description);

private:
    void Connect();
    void Disconnect();

    PlayerSession& m_session;
    SocketArray& m_sockets;
    RemoteWindow& m_window;
    AddressBox& m_boxes;
    Host m_host;
    bool m_waiting = false;      // a click's attempt is under way
    bool m_enterBusy = false;    // an attempt started by Enter is under way
    int m_arrivalDepth = 0;      // nested DataArrival events
};
