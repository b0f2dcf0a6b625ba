// WakePacket: the packet, its targets and sending it.
#include "players/WakePacket.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdlib>

#include "players/Discovery.h"
#include "support/DottedAddress.h"
#include "support/Handles.h"

namespace {

inline void CloseWakeSocket(SOCKET s) noexcept { closesocket(s); }
using WakeSocket = UniqueHandle<SOCKET, CloseWakeSocket, INVALID_SOCKET>;

bool IsLoopbackText(const std::string& address) { return address.rfind("127.", 0) == 0; }

// Adapters' broadcast addresses from the system's address table.
std::vector<WakeTarget> Broadcasts(const AddressTableSource& table)
{
    std::vector<WakeTarget> targets;
    const AddressTableRows read = ReadAddressTable(table);
    if (!read.filled) return targets;
    for (const AddressTableRow& row : read.rows) {
        DWORD address = row.address, mask = row.mask;
        // No address, loopback, and a network of one address (whose
        // "broadcast" is the machine itself) have nobody to wake.
        if (address == 0 || (ntohl(address) >> 24) == 127 || mask == 0xFFFFFFFF) continue;
        WakeTarget target{DottedText(address | ~mask), WakePort, DottedText(address)};
        if (std::find(targets.begin(), targets.end(), target) == targets.end()) targets.push_back(target);
    }
    return targets;
}

}  // namespace

std::string WakePacketBytes(const MacAddress& mac)
{
    std::string bytes(6, '\xFF');
    for (int i = 0; i < 16; ++i) bytes.append(reinterpret_cast<const char*>(mac.data()), mac.size());
    return bytes;
}

std::vector<WakeTarget> WakeTargets(const char* setting, const AddressTableSource& table)
{
    if (setting == nullptr) return Broadcasts(table);
    std::vector<WakeTarget> targets;
    for (const DiscoveryTarget& t : ParseDiscoveryTargets(setting))
        targets.push_back({t.address, t.port, IsLoopbackText(t.address) ? "127.0.0.1" : ""});
    return targets;
}

std::vector<WakeTarget> WakeTargetsFromEnvironment(const AddressTableSource& table)
{
    // Read through the C runtime's copy of the environment, as discovery's.
    return WakeTargets(std::getenv(WakeTargetVariable), table);
}

int SendWakePackets(const MacAddress& mac, const std::vector<WakeTarget>& targets)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
    std::string packet = WakePacketBytes(mac);
    int sent = 0;
    for (const WakeTarget& target : targets) {
        WakeSocket s(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        if (!s) continue;
        BOOL on = TRUE;
        setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
        // From the adapter's own address, so the packet leaves on the
        // network whose broadcast address it names.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        if (!target.source.empty() && inet_pton(AF_INET, target.source.c_str(), &from.sin_addr) == 1 &&
            bind(s.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(target.port);
        if (inet_pton(AF_INET, target.address.c_str(), &to.sin_addr) != 1) continue;
        if (sendto(s.get(), packet.data(), static_cast<int>(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to) == static_cast<int>(packet.size()))
            ++sent;
    }
    WSACleanup();
    return sent;
}
