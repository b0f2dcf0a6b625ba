// Control array of socket controls with index-carrying event forwarding.
#include "net/SocketArray.h"

#include "support/RaisedError.h"

namespace {

RaisedError NoSuchElement(std::int16_t Index)
{
    return RaisedError(340, L"SocketArray", L"Control array element '" + std::to_wstring(Index) + L"' doesn't exist");
}

}  // namespace

Socket& SocketArray::Load(std::int16_t Index)
{
    if (Exists(Index)) throw RaisedError(360, L"SocketArray.Load", L"Object already loaded");
    auto element = std::make_unique<Socket>(Index);
    // Forward to whatever handler the array holds at the time of the event,
    // so handlers may be assigned before or after the element is loaded.
    SocketControlEvents& e = element->Events;
    e.CloseSck = [this](std::int16_t i) {
        if (auto h = Events.CloseSck) h(i);
    };
    e.Connect = [this](std::int16_t i) {
        if (auto h = Events.Connect) h(i);
    };
    e.ConnectionRequest = [this](std::int16_t i, long requestID) {
        if (auto h = Events.ConnectionRequest) h(i, requestID);
    };
    e.DataArrival = [this](std::int16_t i, long bytesTotal) {
        if (auto h = Events.DataArrival) h(i, bytesTotal);
    };
    e.Error = [this](std::int16_t i, std::int16_t number, std::wstring& Description, long sCode,
                     const std::wstring& Source, const std::wstring& HelpFile, long HelpContext, bool& CancelDisplay) {
        if (auto h = Events.Error) h(i, number, Description, sCode, Source, HelpFile, HelpContext, CancelDisplay);
    };
    e.SendComplete = [this](std::int16_t i) {
        if (auto h = Events.SendComplete) h(i);
    };
    e.SendProgress = [this](std::int16_t i, long bytesSent, long bytesRemaining) {
        if (auto h = Events.SendProgress) h(i, bytesSent, bytesRemaining);
    };
    Socket& loaded = *element;
    m_elements.emplace(Index, std::move(element));
    return loaded;
}

void SocketArray::Unload(std::int16_t Index)
{
    auto it = m_elements.find(Index);
    if (it == m_elements.end()) throw NoSuchElement(Index);
    // Taken out of the array before it is destroyed, so the array is
    // consistent while the socket object closes.
    std::unique_ptr<Socket> element = std::move(it->second);
    m_elements.erase(it);
}

Socket& SocketArray::operator()(std::int16_t Index)
{
    auto it = m_elements.find(Index);
    if (it == m_elements.end()) throw NoSuchElement(Index);
    return *it->second;
}
