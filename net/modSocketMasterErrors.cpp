// The texts of the Windows Sockets error numbers, for the description of
// every error the socket engine raises or reports by its Error event.
#include "net/modSocketMaster.h"

namespace modSocketMaster {

// Builds the description text of every RaisedError made by SocketLibraryError in
// modSocketMaster.cpp, so a code missing from this switch still raises, only with the text
// "Unknown error.".
std::wstring GetErrorDescription(long lngErrorCode)
{
    // Exact match only: a code between two cases, such as 10059 or 10066, falls to the default
    // just as 0, a negative number or a system error outside the socket ranges does.
    switch (lngErrorCode) {
    // The 100xx cases are socket call errors, the kind WSAGetLastError or the HIWORD of a socket
    // notification's lParam gives.
    case 10004: return L"Interrupted function call.";
    case 10013: return L"Permission denied.";
    case 10014: return L"Bad address.";
    case 10022: return L"Invalid argument.";
    case 10024: return L"Too many open files.";
    case 10035: return L"Resource temporarily unavailable.";
    case 10036: return L"Operation now in progress.";
    case 10037: return L"Operation already in progress.";
    case 10038: return L"Socket operation on nonsocket.";
    case 10039: return L"Destination address required.";
    case 10040: return L"Message too long.";
    case 10041: return L"Protocol wrong type for socket.";
    case 10042: return L"Bad protocol option.";
    case 10043: return L"Protocol not supported.";
    case 10044: return L"Socket type not supported.";
    case 10045: return L"Operation not supported.";
    case 10046: return L"Protocol family not supported.";
    case 10047: return L"Address family not supported by protocol family.";
    case 10048: return L"Address already in use.";
    case 10049: return L"Cannot assign requested address.";
    case 10050: return L"Network is down.";
    case 10051: return L"Network is unreachable.";
    case 10052: return L"Network dropped connection on reset.";
    case 10053: return L"Software caused connection abort.";
    case 10054: return L"Connection reset by peer.";
    case 10055: return L"No buffer space available.";
    case 10056: return L"Socket is already connected.";
    case 10057: return L"Socket is not connected.";
    case 10058: return L"Cannot send after socket shutdown.";
    case 10060: return L"Connection timed out.";
    case 10061: return L"Connection refused.";
    case 10065: return L"No route to host.";
    case 10067: return L"Too many processes.";
    case 10091: return L"Network subsystem is unavailable.";
    case 10092: return L"Winsock.dll version out of range.";
    case 10093: return L"Successful WSAStartup not yet performed.";
    // The 1100x cases are name look-up failures, the kind a ResolutionMessage completion carries
    // in HIWORD(lParam).
    case 11001: return L"Host not found.";
    case 11002: return L"Nonauthoritative host not found.";
    case 11003: return L"This is a nonrecoverable error.";
    case 11004: return L"Valid name, no data record of requested type.";
    // Also the text for 0, so a notification without an error must not be described through here.
    default: return L"Unknown error.";
    }
}

}  // namespace modSocketMaster
