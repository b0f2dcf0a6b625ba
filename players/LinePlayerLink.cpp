// LinePlayerLink: the line protocol over the socket control.
#include "players/LinePlayerLink.h"

#include <algorithm>

#include "net/Socket.h"
#include "support/RaisedError.h"
#include "skin/RemoteLayout.h"
#include "support/Variant.h"

// Clears the name and last error first, so a failed attempt keeps nothing from an earlier one. A
// throw from the socket's Connect marks the attempt refused at once; a RaisedError also keeps its
// number and tells its status line.
void LinePlayerLink::Connect(const std::wstring& address)
{
    m_refusedAtOnce = false;
    m_lastError = 0;
    m_name.clear();
    try {
        m_socket.Connect(Variant(address), Variant(m_port));
    } catch (const RaisedError& e) {
        m_refusedAtOnce = true;
        m_lastError = e.Number();
        if (auto handler = StatusChanged)
            handler(ErrorStatusLine(static_cast<std::int16_t>(e.Number()), e.Description()));
    } catch (...) {
        m_refusedAtOnce = true;
    }
}

void LinePlayerLink::SendKey(int keyArea)
{
    // A key area outside 0 to KeyCount-1 sends nothing; any other sends its table line ended by CR
    // LF.
    if (keyArea < 0 || keyArea >= RemoteLayout::KeyCount) return;
    m_socket.SendData(Variant(std::wstring(RemoteLayout::KeyTable[static_cast<std::size_t>(keyArea)].line) + L"\r\n"));
}

PlayerLink::LinkState LinePlayerLink::State() const
{
    // Resolving and connecting states count as Connecting; any state not listed, closing included,
    // counts as Closed.
    switch (m_socket.State()) {
    case sckResolvingHost:
    case sckHostResolved:
    case sckConnecting:
        return LinkState::Connecting;
    case sckConnected:
        return LinkState::Connected;
    default:
        return LinkState::Closed;
    }
}

long LinePlayerLink::SocketState() const
{
    return m_socket.State();
}

void LinePlayerLink::Disconnect()
{
    m_name.clear();
    m_socket.CloseSck();
}

std::wstring LinePlayerLink::Arrived(bool takeName)
{
    Variant data;
    // Without takeName the data is read as bytes and thrown away, so the socket's buffer is
    // emptied all the same.
    if (!takeName) {
        m_socket.GetData(data, Variant(static_cast<std::int32_t>(KindByteArray)));
        return std::wstring();
    }
    m_socket.GetData(data, Variant(static_cast<std::int32_t>(KindText)));
    std::wstring name = ShownName(data.ToText());
    // Only a visible name replaces m_name, so a blank line keeps the earlier one.
    if (!name.empty()) m_name = name;
    return name;
}

std::wstring LinePlayerLink::StatusText(long state)
{
    static constexpr const wchar_t* Texts[] = {
        L"Status: Disconnected",       L"Status: Open",           L"Status: Listening",
        L"Status: Connection Pending", L"Status: Resolving Host", L"Status: Host Resolved",
        L"Status: Connecting",         L"Status: Connected",      L"Status: Closing",
    };
    // The socket state indexes the table; for example 7 gives "Status: Connected", and out of
    // range gives "".
    return state >= 0 && state < static_cast<long>(std::size(Texts)) ? Texts[state] : L"";
}

std::wstring LinePlayerLink::ShownName(std::wstring text)
{
    std::erase(text, L'>');
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.pop_back();
    // Visible means some character other than a space, control character, DEL or no-break space.
    // For example "> \r\n" becomes " ", which returns "".
    bool visible = std::any_of(text.begin(), text.end(), [](wchar_t c) { return c > L' ' && c != 0x7F && c != 0xA0; });
    return visible ? text : std::wstring();
}
