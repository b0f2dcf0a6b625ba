// The socket engine's process-wide dispatcher. It counts live socket
// objects and starts/stops Windows Sockets at the two ends, owns the hidden
// message window that receives every network notification of the process,
// keeps the registries of sockets, pending name look-ups and accepted
// connections, and hands each notification to the owning object's WndProc.
// It also holds the socket error texts and a few conversions.
//
// Everything runs on the one thread of the message loop; notifications are
// delivered while that thread processes its messages, nested loops included.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSocketMaster;

namespace modSocketMaster {

// Notification messages posted by the socket library to the message window.
constexpr UINT ResolutionMessage = 2048;   // wParam request handle, HIWORD(lParam) error
constexpr UINT SocketMessage = 2049;       // wParam socket, LOWORD event, HIWORD error
// Read, write, accept, connect and close; out-of-band data is not asked for.
constexpr long SelectedEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
// Size of the result area of an asynchronous name look-up.
constexpr int HostBlockSize = 1024;

// Count one socket object in; the first starts the socket library.
// Raises the start-up error with source "modSocketMaster.InitiateProcesses".
long InitiateProcesses();
// Count one socket object out; the last stops the socket library.
long FinalizeProcesses();

// Route a socket's notifications to its owner, creating the message window
// for the first one. With blnEvents the library is asked to post events.
bool RegisterSocket(long lngSocket, CSocketMaster* objSocket, bool blnEvents);
// Forget a socket; the last one takes the message window with it. Never fails.
void UnregisterSocket(long lngSocket) noexcept;
bool IsSocketRegistered(long lngSocket);
// True when a socket notification waits in the message window's queue, not
// yet handed to its owner: a look at the queue that takes nothing out and
// runs no handler. Its owner has then not yet heard of a close, data or an
// error that has come.
bool NotificationWaiting();
void ChangeSocketOwner(long lngSocket, CSocketMaster* objSocket) noexcept;

// Start an asynchronous look-up of strHost with its result written into
// hostBlock (HostBlockSize bytes); its completion goes to objSocket.
// Returns the request handle, 0 when the look-up was not started (the
// reason is then in WSAGetLastError).
long ResolveHost(const std::wstring& strHost, char* hostBlock, CSocketMaster* objSocket);
void UnregisterResolution(long lngAsynHandle) noexcept;
// Takes over the result block of an abandoned look-up, which the library
// may still write into, and frees it when the look-up's completion message
// arrives, never before. Until the last such completion the message window
// stays (with empty routes) even when no socket is registered.
void RetireHostBlock(long lngAsynHandle, std::unique_ptr<char[]> hostBlock) noexcept;

// Connections accepted by a listening socket and not yet taken over.
void RegisterAccept(long lngSocket);
bool IsAcceptRegistered(long lngSocket);
std::shared_ptr<CSocketMaster> GetAcceptedSocket(long lngSocket);
void UnregisterAccept(long lngSocket);

// The text for a Windows Sockets error number; "Unknown error." otherwise.
std::wstring GetErrorDescription(long lngErrorCode);

long LoWord(long lngValue) noexcept;
long HiWord(long lngValue) noexcept;
// 0..65535 to the signed 16-bit form htons takes; error 6 outside that range.
std::int16_t UnsignedToInteger(long Value);
long IntegerToUnsigned(std::int16_t Value) noexcept;
// Copies a NUL-terminated ANSI text that the socket library returned.
std::wstring StringFromPointer(const char* lPointer);
// The name of an IPv4 address (network byte order) by a blocking reverse
// look-up; empty when it has none.
std::wstring NameOfAddress(std::uint32_t address);
using NameOfAddressHook = std::wstring (*)(std::uint32_t address);

// Read-only views for tests.
namespace Testing {
struct Route {
    long handle;
    CSocketMaster* owner;
};
long LiveObjects();
bool Started();
HWND MessageWindow();
bool IsSubclassed();
std::vector<Route> SocketRoutes();
std::vector<Route> ResolutionRoutes();
size_t RetiredHostBlocks();
// Socket handles whose old notifications are still being dropped.
size_t StaleSockets();
// Puts a function in place of the system's reverse look-up (nullptr puts
// the system's back), to show what a slow name server costs.
void SetNameOfAddressHook(NameOfAddressHook hook);
}  // namespace Testing

}  // namespace modSocketMaster
