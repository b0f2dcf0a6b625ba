// The byte buffer of the socket object: first in, first out, its memory
// given back once most of it is unused after a large burst, and the
// clamping of byte counts to what the events and properties carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "net/ByteQueue.h"

TEST(ByteQueue, KeepsOrderAcrossAppendsAndDrops)
{
    ByteQueue q;
    std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5};
    q.Append(bytes.data(), 3);
    q.Drop(1);
    q.Append(bytes.data() + 3, 2);
    ASSERT_EQ(q.Size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(q.Data(), q.Data() + q.Size()), (std::vector<std::uint8_t>{2, 3, 4, 5}));
    q.Drop(10);
    EXPECT_TRUE(q.Empty());
}

TEST(ByteQueue, GivesMemoryBackOnceEmptiedAfterABurst)
{
    const std::vector<std::uint8_t> burst(16 * 1024 * 1024, 0xAB);
    const std::vector<std::uint8_t> line(100, 0x20);
    struct Case {
        const char* name;
        void (*empty)(ByteQueue&);
    } cases[] = {
        {"dropped in parts", [](ByteQueue& q) { while (!q.Empty()) q.Drop(65536); }},
        {"cleared", [](ByteQueue& q) { q.Clear(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteQueue q;
        q.Append(burst.data(), burst.size());
        EXPECT_GE(q.Capacity(), burst.size());
        c.empty(q);
        EXPECT_LE(q.Capacity(), ByteQueue::RetainedCapacity);
        // Everyday traffic keeps its small allocation.
        q.Append(line.data(), line.size());
        size_t small = q.Capacity();
        c.empty(q);
        EXPECT_EQ(q.Capacity(), small);
    }
}

TEST(ByteQueue, AFewBytesLeftAfterABurstKeepNoMoreThanTheReserve)
{
    const size_t burst = 32 * 1024 * 1024;
    std::vector<std::uint8_t> bytes(burst);
    for (size_t i = 0; i < burst; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    struct Case {
        const char* name;
        size_t step;   // bytes dropped at a time
    } cases[] = {{"taken at once", burst - 10}, {"sent in chunks", 65536}, {"read in odd parts", 1000003}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteQueue q;
        q.Append(bytes.data(), burst);
        while (q.Size() > 10) q.Drop(std::min(c.step, q.Size() - 10));
        ASSERT_EQ(q.Size(), 10u);
        EXPECT_LE(q.Capacity(), 10 + ByteQueue::RetainedCapacity);
        EXPECT_EQ(std::vector<std::uint8_t>(q.Data(), q.Data() + 10),
                  std::vector<std::uint8_t>(bytes.end() - 10, bytes.end()));
        // Still a queue: more bytes go behind the ten.
        q.Append(bytes.data(), 5);
        q.Drop(10);
        EXPECT_EQ(std::vector<std::uint8_t>(q.Data(), q.Data() + q.Size()),
                  std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 5));
    }
}

TEST(ByteQueue, CountsAreClampedToTheLargest32BitNumber)
{
    struct Case {
        std::uint64_t count;
        long reported;
    } cases[] = {
        {0, 0},
        {10, 10},
        {LONG_MAX, LONG_MAX},
        {std::uint64_t(LONG_MAX) + 1, LONG_MAX},        // 2 GiB
        {std::uint64_t(1) << 32, LONG_MAX},             // 4 GiB, 0 once truncated
        {(std::uint64_t(1) << 32) + 7, LONG_MAX},
        {UINT64_MAX, LONG_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(ClampedCount(c.count), c.reported);
    }
}
