// Host names and addresses for the socket object: the blocking look-up of a
// name or a dotted address, the machine's own name and first address, the
// non-blocking look-up that a connect by name starts, and the withdrawal of
// look-ups when the object closes or goes.
#include "net/CSocketMaster.h"

#include <new>

#include "net/CSocketMasterShared.h"
#include "support/Ansi.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

namespace {

std::wstring DottedAddress(std::uint32_t address)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) + L"." +
           std::to_wstring(b[3]);
}

}  // namespace

// The address of a dotted host, or nothing when a look-up has been started
// (its completion goes on with the connect) or could not be started (that
// has been reported). Every dotted address is usable, 1.0.0.0 included.
std::optional<std::uint32_t> CSocketMaster::ResolveIfHostname(const std::wstring& host, long action)
{
    std::string name = ToAnsi(host);
    unsigned long address = inet_addr(name.c_str());
    if (address != INADDR_NONE) return static_cast<std::uint32_t>(address);

    m_state = sckResolvingHost;
    m_hostBlock.reset(new (std::nothrow) char[HostBlockSize]);
    if (!m_hostBlock) {
        m_state = sckError;
        throw Raise(SocketError::OutOfMemory, L"CSocketMaster.ResolveIfHostname", L"Out of memory");
    }
    long request = ResolveHost(host, m_hostBlock.get(), this);
    if (request != 0) {
        m_pendingResolutions[request] = action;
        return std::nullopt;
    }
    long code = WSAGetLastError();
    m_hostBlock.reset();
    ReportFailure(code, L"CSocketMaster.ResolveIfHostname");
    return std::nullopt;
}

CSocketMaster::HostAddress CSocketMaster::GetAddressFromHost(const std::wstring& strHost)
{
    HostAddress result;
    if (strHost.empty()) {
        result.error = WSAEAFNOSUPPORT;
        result.address = 1;
        return result;
    }
    std::string name = ToAnsi(strHost);
    unsigned long address = inet_addr(name.c_str());
    if (address != INADDR_NONE) {
        result.address = static_cast<std::uint32_t>(address);
        result.dotted = strHost;
        return result;
    }
    const hostent* entry = gethostbyname(name.c_str());
    if (entry == nullptr || entry->h_addr_list[0] == nullptr) {
        result.error = entry == nullptr ? WSAGetLastError() : WSANO_DATA;
        result.address = 1;
        return result;
    }
    result.address = FirstAddress(entry);
    result.dotted = DottedAddress(result.address);
    return result;
}

std::wstring CSocketMaster::GetLocalHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name) == SOCKET_ERROR)
        throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.GetLocalHostName");
    name[sizeof name - 1] = 0;
    return StringFromPointer(name);
}

std::wstring CSocketMaster::GetLocalIP()
{
    std::string name = ToAnsi(GetLocalHostName());
    const hostent* entry = gethostbyname(name.c_str());
    if (entry == nullptr) throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.GetLocalIP");
    if (entry->h_addr_list[0] == nullptr) throw SocketLibraryError(WSANO_DATA, L"CSocketMaster.GetLocalIP");
    return DottedAddress(FirstAddress(entry));
}

// Every route of this object's look-ups, finished ones included, is
// withdrawn: a completion that still comes finds no route, and no later
// look-up that gets the same request handle is routed here. A look-up still
// under way is abandoned, not cancelled: a cancel cannot be relied on (on
// Windows a successful one posts no completion, under Wine the resolver
// still writes into the block and posts it), while an uncancelled look-up
// always ends with exactly one completion, after its last write. So its
// result block goes to the dispatcher, which frees it on that completion.
void CSocketMaster::CancelResolutions() noexcept
{
    for (long request : m_finishedResolutions) UnregisterResolution(request);
    m_finishedResolutions.clear();
    for (const auto& [request, action] : m_pendingResolutions) UnregisterResolution(request);
    if (m_hostBlock && !m_pendingResolutions.empty())
        RetireHostBlock(m_pendingResolutions.begin()->first, std::move(m_hostBlock));
    m_hostBlock.reset();   // no look-up writes into it
    m_pendingResolutions.clear();
}
