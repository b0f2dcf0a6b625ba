// ConnectFlow: connecting, its waits, the socket's events and the status
// line's socket state.
#include "app/ConnectFlow.h"

#include <utility>

#include "app/AddressBox.h"
#include "app/ModMain.h"
#include "app/RemoteWindow.h"
#include "net/SocketArray.h"
#include "players/PlayerSession.h"
#include "support/Guard.h"
#include "support/MessagePump.h"

void ConnectFlow::Toggle()
{
    // A click that lands in the unload's message pumps must not connect
    // again after the socket was closed.
    if (m_window.Closing()) return;
    Guard([&] { m_host.playClick(); });
    std::wstring caption;
    Guard([&] { caption = m_window.ConnectLabel().Caption(); });
    if (caption == L"Connect") Connect();
    else if (caption == L"Disconnect") Disconnect();
}

void ConnectFlow::Connect()
{
    // Marks the wait for the other ways in (the players menu, Enter, F3);
    // a second click here still comes through.
    struct WaitMark {
        bool& mark;
        bool before;
        explicit WaitMark(bool& m) : mark(m), before(std::exchange(m, true)) {}
        ~WaitMark() { mark = before; }
    } waitMark(m_waiting);
    m_host.attemptStarted();   // a name arriving now belongs to the new connection
    Guard([&] { ModMain::SetText(m_boxes.Name(), L""); });
    Guard([] { ModMain::PumpMessages(); });
    if (!m_window.Alive()) return;
    Guard([&] { m_session.Close(); });
    bool refused = true;
    Guard([&] { refused = !m_session.ConnectLine(ModMain::WindowText(m_boxes.Address())); });
    // Wait while connecting. A connect that failed at once ends the wait
    // after one pass even where the socket was left in state 6 (10049, no
    // notification follows); closing the window ends it too.
    ::Socket& socket = m_sockets(0);
    long state = 0;
    do {
        Sleep(10);
        Guard([] { ModMain::PumpMessages(); });
        if (!m_window.Alive()) return;
        state = socket.State();
    } while (state == sckConnecting && !refused);
    if (refused && state == sckConnecting) Guard([&] { socket.CloseSck(); });

    bool connected = socket.State() == sckConnected;
    if (!connected) {
        // The session may reach the player another way; its wait lets
        // messages run like the one above, a round at a time, so its
        // time-out is met whatever else arrives.
        auto waitStep = [this] {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            Guard([] { PumpOneRound(); });
            return m_window.Alive();
        };
        Guard([&] { connected = m_session.ConnectThroughHttp(ModMain::WindowText(m_boxes.Address()), waitStep); });
        if (!m_window.Alive()) return;
        if (connected) Guard([&] { ModMain::SetText(m_boxes.Name(), m_session.Name()); });
    }
    if (!connected) return;
    Guard([&] { ModMain::SaveDeviceAddress(m_boxes.Address()); });
    if (!m_window.Alive()) return;
    Guard([&] { m_host.connected(ModMain::WindowText(m_boxes.Address()), m_boxes.NameShown()); });
    Guard([&] { m_window.ConnectLabel().SetCaption(L"Disconnect"); });
}

void ConnectFlow::Disconnect()
{
    Guard([&] { m_session.Close(); });
    Guard([&] { m_window.ConnectLabel().SetCaption(L"Connect"); });
    Guard([&] { ModMain::SetText(m_boxes.Name(), L""); });
}

void ConnectFlow::EnterPressed()
{
    if (m_enterBusy || Waiting()) return;
    m_enterBusy = true;
    Toggle();
    m_enterBusy = false;
}

void ConnectFlow::ConnectTo(const std::wstring& address)
{
    std::wstring caption;
    Guard([&] { caption = m_window.ConnectLabel().Caption(); });
    if (caption == L"Disconnect") Toggle();
    if (!m_window.Alive()) return;
    Guard([&] { ModMain::SetText(m_boxes.Address(), address); });
    Guard([&] { caption = m_window.ConnectLabel().Caption(); });
    if (caption == L"Connect") Toggle();
}

bool ConnectFlow::Waiting() const
{
    bool waiting = m_waiting;
    if (!waiting) Guard([&] { waiting = m_session.Waiting(); });
    return waiting;
}

void ConnectFlow::ShowSocketState()
{
    // A note of the keyboard stays readable for a while; through HTTP the
    // status line shows the player's answers, not the idle line socket; an
    // error line of a refused attempt stays.
    bool held = false;
    Guard([&] { held = m_host.statusLineHeld(); });
    if (held) return;
    bool follows = true;
    Guard([&] { follows = m_session.StatusFollowsSocket(); });
    if (!follows) return;
    for (long s = sckClosed; s <= sckClosing; ++s) {
        if (!m_window.Alive()) return;
        bool match = false;
        Guard([&] { match = m_sockets(0).State() == s; });
        if (!match) continue;
        Guard([&] { m_window.StatusLine().SetCaption(PlayerSession::StatusText(s)); });
        Guard([] { ModMain::PumpMessages(); });
    }
}

void ConnectFlow::DataArrival()
{
    ++m_arrivalDepth;
    bool empty = true;
    Guard([&] { empty = ModMain::WindowText(m_boxes.Name()).empty(); });
    // The name stays as first shown; a text with nothing visible leaves the
    // box empty for the next one.
    std::wstring name;
    Guard([&] { name = m_session.LineArrival(empty); });
    if (!name.empty()) {
        Guard([&] { ModMain::SetText(m_boxes.Name(), name); });
        Guard([&] { m_host.nameShown(m_boxes.NameShown()); });
    }
    // Pumping here lets the next read notification run inside this one; a
    // player that keeps sending would nest them without bound, so only the
    // outermost arrival pumps.
    if (m_arrivalDepth == 1) Guard([] { ModMain::PumpMessages(); });
    --m_arrivalDepth;
}

void ConnectFlow::Error(std::int16_t number, const std::wstring& Description)
{
    m_session.LineError(number);
    if (!m_window.Alive()) return;
    Guard([&] { m_window.StatusLine().SetCaption(PlayerSession::ErrorLine(number, Description)); });
    Guard([] { ModMain::PumpMessages(); });
}
