// What the files of the socket object share, and nobody else includes: the
// texts of its own error numbers, the making of the errors it raises, and
// the argument and address helpers that more than one of its files needs.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"
#include "support/Variant.h"

namespace CSocketMasterShared {

inline const wchar_t* const WrongStateText =
    L"Wrong protocol or connection state for the requested transaction or request";
inline const wchar_t* const OutOfRangeText =
    L"The argument passed to a function was not in the correct format or in the specified range.";
inline const wchar_t* const InvalidArgumentText = L"Invalid argument";
inline const wchar_t* const UnsupportedTypeText = L"Unsupported variant type.";
inline const wchar_t* const InvalidOperationText = L"Invalid operation at current state";

inline RaisedError Raise(long number, const wchar_t* source, const std::wstring& description)
{
    return RaisedError(number, source, description);
}

inline RaisedError SocketLibraryError(long code, const wchar_t* source)
{
    return RaisedError(code, source, modSocketMaster::GetErrorDescription(code));
}

// A port argument: numeric (else 40018) and within lowest..65535 (else 40014).
inline long PortArgument(const Variant& value, long lowest, const wchar_t* source)
{
    if (!value.IsNumeric()) throw Raise(SocketError::UnsupportedType, source, UnsupportedTypeText);
    double port = RoundHalfEven(value.ToDouble());
    if (port < lowest || port > 65535) throw Raise(SocketError::OutOfRange, source, OutOfRangeText);
    return static_cast<long>(port);
}

inline std::uint32_t FirstAddress(const hostent* entry)
{
    std::uint32_t address = 0;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}

inline sockaddr_in SocketAddress(long port, std::uint32_t address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(modSocketMaster::UnsignedToInteger(port)));
    sa.sin_addr.s_addr = address;
    return sa;
}

}  // namespace CSocketMasterShared
