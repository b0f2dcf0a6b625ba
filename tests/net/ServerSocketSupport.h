// Shared by the tests of the socket object's server side and datagrams:
// the events one object raised, and listening, connecting and binding on
// 127.0.0.1.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "net/CSocketMaster.h"

namespace looptest::server {

struct ErrorSeen {
    std::int16_t number;
    std::wstring description;
    std::wstring source;
};

// Names of the events one object raised, in order, with what they carried.
struct Events {
    std::vector<std::string> names;
    std::vector<long> values;   // requestID or bytesTotal
    std::vector<ErrorSeen> errors;

    void Attach(CSocketMaster& s)
    {
        s.Events.CloseSck = [this] { names.push_back("CloseSck"); };
        s.Events.Connect = [this] { names.push_back("Connect"); };
        s.Events.ConnectionRequest = [this](long id) {
            names.push_back("ConnectionRequest");
            values.push_back(id);
        };
        s.Events.DataArrival = [this](long total) {
            names.push_back("DataArrival");
            values.push_back(total);
        };
        s.Events.Error = [this](std::int16_t number, std::wstring& description, long, const std::wstring& source,
                                const std::wstring&, long, bool&) {
            names.push_back("Error");
            errors.push_back({number, description, source});
        };
    }
};

// The machine's first address, which a bind without an address uses.
inline std::wstring FirstLocalAddress()
{
    char name[256] = {};
    gethostname(name, sizeof name);
    const hostent* entry = gethostbyname(name);
    if (entry == nullptr) return L"";
    const auto* b = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
    return std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) + L"." +
           std::to_wstring(b[3]);
}

// A listening object on 127.0.0.1 with a port the system chose.
inline void StartListening(CSocketMaster& listener)
{
    listener.Bind(std::int32_t(0), L"127.0.0.1");
    listener.Listen();
}

inline std::wstring TextOf(const Variant& v) { return v.IsEmpty() ? L"" : v.ToText(); }

// An object client bound to 127.0.0.1.
inline void ConnectFromLoopback(CSocketMaster& client, long port)
{
    client.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(port));
}


}  // namespace looptest::server
