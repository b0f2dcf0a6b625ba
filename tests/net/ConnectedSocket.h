// Shared by the socket object's tests against a raw loopback peer: the log
// of every event one object raises, the error texts they expect, and the
// fixture of an object connected to a raw peer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "LoopbackPeer.h"
#include "net/CSocketMaster.h"

namespace looptest::client {

struct ErrorArgs {
    std::int16_t number;
    std::wstring description;
    long sCode;
    std::wstring source;
    std::wstring helpFile;
    long helpContext;
    bool cancelDisplay;
};

// Records every event of one object, in order.
struct EventLog {
    std::vector<std::string> names;
    std::vector<ErrorArgs> errors;
    std::vector<std::pair<long, long>> progress;
    std::vector<long> arrivals;
    std::vector<long> statesAtEvents;

    void Attach(CSocketMaster& s)
    {
        auto note = [this, &s](const char* name) {
            names.push_back(name);
            statesAtEvents.push_back(s.State());
        };
        s.Events.CloseSck = [=] { note("CloseSck"); };
        s.Events.Connect = [=] { note("Connect"); };
        s.Events.DataArrival = [=, this](long total) {
            note("DataArrival");
            arrivals.push_back(total);
        };
        s.Events.Error = [=, this](std::int16_t number, std::wstring& description, long sCode,
                                   const std::wstring& source, const std::wstring& helpFile, long helpContext,
                                   bool& cancelDisplay) {
            note("Error");
            errors.push_back({number, description, sCode, source, helpFile, helpContext, cancelDisplay});
        };
        s.Events.SendComplete = [=] { note("SendComplete"); };
        s.Events.SendProgress = [=, this](long sent, long remaining) {
            note("SendProgress");
            progress.emplace_back(sent, remaining);
        };
    }
    size_t Count(const std::string& name) const { return std::count(names.begin(), names.end(), name); }
};

inline const std::wstring RangeText =
    L"The argument passed to a function was not in the correct format or in the specified range.";
inline const std::wstring StateText = L"Invalid operation at current state";
inline const std::wstring WrongStateText =
    L"Wrong protocol or connection state for the requested transaction or request";

// A socket object connected to a raw peer accepted by a raw listener.
class Connected : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.Attach(sock);
        sock.Connect(L"127.0.0.1", listener.PortText());
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
        peer = listener.Accept();
        ASSERT_NE(peer.get(), INVALID_SOCKET);
        log = EventLog();
        log.Attach(sock);
    }

    // Sends from the peer and waits until the object has buffered them all.
    void PeerSends(const std::string& bytes)
    {
        long before = sock.BytesReceived();
        peer.SendText(bytes);
        ASSERT_TRUE(PumpUntil([&] { return sock.BytesReceived() >= before + static_cast<long>(bytes.size()); }));
    }

    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    RawSocket peer;
};

}  // namespace looptest::client
