// The socket object's receive of a bulk transfer: a receive reads ahead by
// up to a megabyte, and DataArrival reports it in arrivals of at most
// 64 KiB each, so a handler that takes what it is told of gets small arrays;
// whatever the handler does (takes all, takes nothing, closes, raises),
// the bytes come in order and none stays unreported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeer.h"
#include "net/CSocketMaster.h"
#include "support/RaisedError.h"

using namespace looptest;

namespace {

constexpr size_t ArrivalSize = 64 * 1024;
constexpr size_t Total = 1024 * 1024 + 12345;

std::vector<std::uint8_t> Pattern()
{
    std::vector<std::uint8_t> bytes(Total);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + i / 251);
    return bytes;
}

enum class Handler { TakesAll, TakesNothing, RaisesOnce, ClosesOnFirst };

struct Case {
    const char* name;
    Handler handler;
};

}  // namespace

TEST(CSocketMasterArrivals, ABulkReceiveIsReportedInSmallArrivalsInOrderAndInFull)
{
    const std::vector<std::uint8_t> sent = Pattern();
    const Case cases[] = {
        {"takes each arrival", Handler::TakesAll},
        {"takes nothing", Handler::TakesNothing},
        {"raises on its first arrival", Handler::RaisesOnce},
        {"closes on its first arrival", Handler::ClosesOnFirst},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinsockUser winsock;
        RawListener listener;
        CSocketMaster sock;
        sock.Connect(L"127.0.0.1", listener.PortText());
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
        RawSocket peer = listener.Accept();
        ASSERT_NE(peer.get(), INVALID_SOCKET);

        std::vector<std::uint8_t> taken;
        std::vector<long> totals;
        size_t largestArray = 0;
        auto take = [&] {
            Variant data;
            sock.GetData(data, static_cast<std::int32_t>(KindByteArray));
            const ByteArray& bytes = *data.Get<ByteArray>();
            largestArray = std::max(largestArray, bytes.size());
            taken.insert(taken.end(), bytes.begin(), bytes.end());
        };
        sock.Events.DataArrival = [&](long bytesTotal) {
            totals.push_back(bytesTotal);
            switch (c.handler) {
            case Handler::TakesAll: take(); break;
            case Handler::TakesNothing: break;
            case Handler::RaisesOnce:
                if (totals.size() == 1) throw RaisedError(5, L"test", L"handler failed");
                take();
                break;
            case Handler::ClosesOnFirst: sock.CloseSck(); break;
            }
        };

        // The peer sends from a thread of its own, and gives up after a while
        // rather than wait for ever for a reader that has stopped.
        int sendTimeout = 20000;
        setsockopt(peer.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
        std::thread sender([&] { peer.SendAll(sent.data(), sent.size()); });
        if (c.handler == Handler::ClosesOnFirst) {
            bool arrived = PumpUntil([&] { return !totals.empty(); });
            PumpFor(200);
            shutdown(peer.get(), SD_BOTH);
            sender.join();
            ASSERT_TRUE(arrived);
            EXPECT_EQ(totals.size(), 1u);
            EXPECT_LE(static_cast<size_t>(totals[0]), ArrivalSize);
            EXPECT_EQ(sock.State(), sckClosed);
            continue;
        }
        // Everything received is reported: taken, or waiting in BytesReceived.
        bool all = PumpUntil([&] { return taken.size() + static_cast<size_t>(sock.BytesReceived()) == Total; });
        shutdown(peer.get(), SD_SEND);
        sender.join();
        ASSERT_TRUE(all) << taken.size() << " taken, " << sock.BytesReceived() << " waiting";
        take();
        EXPECT_TRUE(taken == sent);
        EXPECT_EQ(sock.BytesReceived(), 0);

        // Each arrival tells of at most ArrivalSize bytes more than the
        // handler left at the one before.
        if (c.handler == Handler::TakesAll) {
            for (long total : totals) EXPECT_LE(static_cast<size_t>(total), ArrivalSize);
            EXPECT_LE(largestArray, ArrivalSize);
        }
        if (c.handler == Handler::TakesNothing) {
            for (size_t i = 1; i < totals.size(); ++i) {
                EXPECT_GT(totals[i], totals[i - 1]);
                EXPECT_LE(static_cast<size_t>(totals[i] - totals[i - 1]), ArrivalSize);
            }
            EXPECT_EQ(static_cast<size_t>(totals.back()), Total);
        }
    }
}
