// The simulated player's socket routines and the test network check.
#include "PlayerSockets.h"

#include <iphlpapi.h>

#include <vector>

#include "PlayerText.h"

namespace PlayerSockets {

std::string AddressText(const sockaddr_in& a)
{
    const auto& b = a.sin_addr.S_un.S_un_b;
    return std::to_string(b.s_b1) + "." + std::to_string(b.s_b2) + "." +
           std::to_string(b.s_b3) + "." + std::to_string(b.s_b4) + ":" +
           std::to_string(ntohs(a.sin_port));
}

bool SetNonBlocking(SOCKET s)
{
    u_long on = 1;
    // A nonzero value with FIONBIO switches the socket to non-blocking; the result is true only
    // when ioctlsocket returns zero.
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

sockaddr_in SocketAddressOf(const std::array<std::uint8_t, 4>& bytes, unsigned short port)
{
    // Zeroed first so sin_zero stays zero; the port goes in network order through htons, while the
    // bytes are stored as given, first byte first.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    auto& b = a.sin_addr.S_un.S_un_b;
    b.s_b1 = bytes[0];
    b.s_b2 = bytes[1];
    b.s_b3 = bytes[2];
    b.s_b4 = bytes[3];
    return a;
}

}  // namespace PlayerSockets

using PlayerSockets::SocketAddressOf;

bool InsideTestNetwork(std::string_view address)
{
    // Any failure gives false: text that is not a dotted address, an adapter list that cannot be
    // read, or any adapter outside the test network.
    auto wanted = ParseDottedAddress(address);
    if (!wanted) return false;
    ULONG size = 16 * 1024;
    std::vector<std::uint8_t> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // On ERROR_BUFFER_OVERFLOW the call writes the length it needs into size, so the next try
    // resizes to that; three tries allow for adapters changing between calls, and any other result
    // ends the loop.
    for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
        buffer.resize(size);
        result = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                                      GAA_FLAG_SKIP_DNS_SERVER, nullptr,
                                      reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()), &size);
    }
    if (result != NO_ERROR) return false;
    const std::wstring_view prefix = TestNetworkAdapterPrefix;
    // Port 0, because only the address bytes are compared below.
    const sockaddr_in wantedAddress = SocketAddressOf(*wanted, 0);
    bool found = false;
    for (auto* a = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data()); a; a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || !a->FirstUnicastAddress) continue;
        // Any other adapter with an address: a machine on a real network.
        if (!a->FriendlyName || std::wstring_view(a->FriendlyName).substr(0, prefix.size()) != prefix) return false;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            const auto* held = reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr);
            // A match sets the flag but the scan goes on, so an adapter later in the list that
            // lacks the prefix still makes the answer false.
            if (held->sin_family == AF_INET && held->sin_addr.s_addr == wantedAddress.sin_addr.s_addr) found = true;
        }
    }
    return found;
}
