// PlayerSession: the line protocol first, HTTP behind a refused line port.
#include "players/PlayerSession.h"

#include <winsock2.h>

#include "support/Guard.h"
#include "net/Socket.h"
#include "players/PlayerKeys.h"
#include "support/DottedAddress.h"

// The status lines of both links go through Report, so the window hears one StatusChanged
// whichever link speaks.
PlayerSession::PlayerSession(::Socket& lineSocket, Options options)
    : m_line(lineSocket, std::move(options.linePort)), m_http(options.http)
{
    m_line.StatusChanged = [this](const std::wstring& status) { Report(status); };
    m_http.StatusChanged = [this](const std::wstring& status) { Report(status); };
}

void PlayerSession::Report(const std::wstring& status)
{
    // The handler is copied before the call, so a handler that reassigns StatusChanged does not
    // destroy the function while it runs.
    if (auto handler = StatusChanged) handler(status);
}

// HTTP is in use from its attempt until it is closed again; otherwise the
// line.
PlayerLink& PlayerSession::InUse()
{
    // HTTP counts as in use while it is Connecting as well as Connected. Only once it is Closed
    // does the line take over.
    return m_http.State() != PlayerLink::LinkState::Closed ? static_cast<PlayerLink&>(m_http) : m_line;
}

const PlayerLink& PlayerSession::InUse() const
{
    return m_http.State() != PlayerLink::LinkState::Closed ? static_cast<const PlayerLink&>(m_http) : m_line;
}

void PlayerSession::Close()
{
    // Clearing the hold lets the timer's ticks write the socket state again after an explicit
    // close.
    m_holdErrorLine = false;
    Guard([&] { m_http.Disconnect(); });
    m_line.Disconnect();
}

bool PlayerSession::ConnectLine(const std::wstring& typed)
{
    m_holdErrorLine = false;
    // The box keeps the text as typed; the socket gets each field in
    // decimal.
    m_line.Connect(DecimalAddress(typed));
    // When the socket refused at once, the error line is held only if an error number was actually
    // recorded; either way the answer is false.
    if (!m_line.RefusedAtOnce()) return true;
    // The ticks would overwrite the error line at once.
    m_holdErrorLine = m_line.LastError() != 0;
    return false;
}

bool PlayerSession::ConnectThroughHttp(const std::wstring& typed, const std::function<bool()>& waitStep)
{
    // Only a refused line port leads on to HTTP. Any other error, or none, returns false and
    // leaves the line's error showing.
    if (m_line.LastError() != WSAECONNREFUSED) return false;
    Guard([&] { m_http.Connect(DecimalAddress(typed)); });
    // The window's messages run through waitStep until the HTTP state leaves Connecting. A false
    // from waitStep drops the attempt and reports no connection.
    while (m_http.State() == PlayerLink::LinkState::Connecting) {
        if (!waitStep()) {
            Guard([&] { m_http.Disconnect(); });
            return false;
        }
    }
    // The link has said how the attempt ended (connected, with limited
    // control, refused or switched off); its line stays.
    return m_http.State() == PlayerLink::LinkState::Connected;
}

bool PlayerSession::Connected() const
{
    return InUse().State() == PlayerLink::LinkState::Connected;
}

bool PlayerSession::Waiting() const
{
    // Both links are checked, not only the one in use, so a line attempt still counts while HTTP
    // is closed.
    return m_http.State() == PlayerLink::LinkState::Connecting ||
           m_line.State() == PlayerLink::LinkState::Connecting;
}

std::wstring PlayerSession::Name() const
{
    return InUse().Name();
}

void PlayerSession::SendKey(int keyArea)
{
    InUse().SendKey(keyArea);
}

bool PlayerSession::TakesKeyNames() const
{
    // A Connecting HTTP link is in use but does not yet take key names.
    return m_http.State() == PlayerLink::LinkState::Connected;
}

std::wstring PlayerSession::AppsAddress() const
{
    return TakesKeyNames() ? m_http.Address() : std::wstring();
}

unsigned PlayerSession::AppsGeneration() const
{
    return m_http.Generation();
}

bool PlayerSession::FetchAppList(HttpExchange::Completion done)
{
    return TakesKeyNames() && m_http.FetchAppList(std::move(done));
}

bool PlayerSession::FetchAppIcon(const std::wstring& id, HttpExchange::Completion done)
{
    return TakesKeyNames() && m_http.FetchAppIcon(id, std::move(done));
}

bool PlayerSession::LaunchApp(const std::wstring& id)
{
    return TakesKeyNames() && m_http.Launch(id);
}

PlayerSession::NamedKey PlayerSession::SendKeyName(const std::string& key)
{
    if (TakesKeyNames()) {
        m_http.SendKeyName(key);
        return NamedKey::Sent;
    }
    // The line link is connected but has no named keys, so the answer is NotInThisMode. With
    // nothing connected it is NotConnected.
    return Connected() ? NamedKey::NotInThisMode : NamedKey::NotConnected;
}

void PlayerSession::KeyDown(int keyArea)
{
    if (TakesHeldKeys()) m_http.KeyDown(HttpKeyName(keyArea));
}

void PlayerSession::KeyUp(int keyArea)
{
    // Unlike KeyDown, there is no TakesHeldKeys check here, so the up of a key pressed before the
    // HTTP link closed is still handed to it.
    m_http.KeyUp(HttpKeyName(keyArea));
}

void PlayerSession::AskActiveApp()
{
    if (TakesKeyNames()) m_http.AskActiveApp();
}

PlayerSession::NamedKey PlayerSession::SendKeyNameThen(const std::string& key,
                                                      std::function<void(bool answered)> answered)
{
    if (TakesKeyNames()) {
        m_http.SendKeyNameThen(key, std::move(answered));
        return NamedKey::Sent;
    }
    return Connected() ? NamedKey::NotInThisMode : NamedKey::NotConnected;
}

DeviceInfo PlayerSession::PlayerFacts() const
{
    return TakesKeyNames() ? m_http.ConnectResult().info : DeviceInfo{};
}

bool PlayerSession::StatusFollowsSocket()
{
    // While HTTP is not Closed, its answers own the status line.
    if (m_http.State() != PlayerLink::LinkState::Closed) return false;
    if (m_holdErrorLine) {
        // The held error line stays while the socket reads sckClosed. The first call that finds it
        // in another state drops the hold and returns true.
        if (m_line.SocketState() == sckClosed) return false;
        m_holdErrorLine = false;
    }
    return true;
}
