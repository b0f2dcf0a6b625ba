// The socket object's events: raising each of the seven, with the object's
// survival checked across the handler, and the report of an asynchronous
// failure (state 9, the Error event, a message box when asked for).
#include "net/CSocketMaster.h"

#include <memory>

#include "net/CSocketMasterShared.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

// Each raise copies the handler first, so a handler may replace itself, and
// holds only a weak reference to the object's life across the call, so a
// handler may destroy the object.
bool CSocketMaster::RaiseCloseSck()
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.CloseSck) handler();
    return !life.expired();
}

bool CSocketMaster::RaiseConnect()
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.Connect) handler();
    return !life.expired();
}

bool CSocketMaster::RaiseConnectionRequest(long requestID)
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.ConnectionRequest) handler(requestID);
    return !life.expired();
}

bool CSocketMaster::RaiseDataArrival(long bytesTotal)
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.DataArrival) handler(bytesTotal);
    return !life.expired();
}

bool CSocketMaster::RaiseSendComplete()
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.SendComplete) handler();
    return !life.expired();
}

bool CSocketMaster::RaiseSendProgress(long bytesSent, long bytesRemaining)
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.SendProgress) handler(bytesSent, bytesRemaining);
    return !life.expired();
}

bool CSocketMaster::RaiseError(long number, const std::wstring& source, bool& cancelDisplay)
{
    std::weak_ptr<const void> life = LifeToken();
    std::wstring description = number == 0 ? WrongStateText : GetErrorDescription(number);
    if (auto handler = Events.Error)
        handler(static_cast<std::int16_t>(number), description, 0, source, std::wstring(), 0, cancelDisplay);
    return !life.expired();
}

// An asynchronous failure: state 9, the Error event, and a message box only
// when the handler asked for one by clearing CancelDisplay. The box needs
// nothing of the object, so it shows even when the handler destroyed it;
// every caller ends its work after this.
void CSocketMaster::ReportFailure(long code, const wchar_t* source)
{
    m_state = sckError;
    bool cancelDisplay = true;
    (void)RaiseError(code, source, cancelDisplay);
    if (!cancelDisplay) MessageBoxW(nullptr, GetErrorDescription(code).c_str(), source, MB_OK);
}
