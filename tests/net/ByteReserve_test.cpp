// The thread's reserve of blocks for the byte queues: a block given up is
// handed to the next growth of about its size (so a buffer that fills and
// drains again reuses its memory), the reserve stays within its bounds, and
// the thread's message loop gives everything back a second after its last
// use.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "LoopbackPeer.h"
#include "net/ByteQueue.h"
#include "net/ByteReserve.h"

using namespace looptest;

namespace {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

// A reserve emptied before the case and after it.
class Reserve : public ::testing::Test {
protected:
    void SetUp() override { ByteReserve::GiveBack(); }
    void TearDown() override { ByteReserve::GiveBack(); }
};

std::unique_ptr<std::uint8_t[]> Block(size_t capacity) { return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]); }

}  // namespace

TEST_F(Reserve, HandsABlockToAGrowthOfAboutItsSize)
{
    struct Case {
        size_t wanted;
        bool taken;
    } cases[] = {
        {MiB, true},              // its own size
        {MiB / 2, true},          // half of it: at most twice what is wanted
        {MiB / 2 - 1, false},     // less than half: too large a block to hold
        {MiB + 1, false},         // too small
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        ByteReserve::GiveBack();
        auto block = Block(MiB);
        const std::uint8_t* address = block.get();
        ByteReserve::Keep(std::move(block), MiB);
        EXPECT_EQ(ByteReserve::Held(), MiB);

        size_t capacity = c.wanted;
        std::unique_ptr<std::uint8_t[]> taken = ByteReserve::Take(capacity);
        EXPECT_EQ(taken.get() == address, c.taken);
        EXPECT_EQ(capacity, c.taken ? MiB : c.wanted);
        EXPECT_EQ(ByteReserve::Held(), c.taken ? 0 : MiB);
    }
}

TEST_F(Reserve, KeepsOnlyBlocksWorthKeepingAndNoMoreThanItsLimit)
{
    // A small block costs the heap little; one beyond the limit is never kept.
    ByteReserve::Keep(Block(ByteReserve::SmallestKept), ByteReserve::SmallestKept);
    ByteReserve::Keep(Block(ByteReserve::Limit + 1), ByteReserve::Limit + 1);
    EXPECT_EQ(ByteReserve::Held(), 0u);

    // More than the limit: the blocks given longest ago make way.
    const std::uint8_t* last = nullptr;
    for (int i = 0; i < 6; ++i) {
        auto block = Block(MiB + i);
        last = block.get();
        ByteReserve::Keep(std::move(block), MiB + i);
        EXPECT_LE(ByteReserve::Held(), ByteReserve::Limit);
    }
    size_t capacity = MiB + 5;
    EXPECT_EQ(ByteReserve::Take(capacity).get(), last);
    // The first block, exactly a MiB, would fit a MiB best: it has gone.
    capacity = MiB;
    std::unique_ptr<std::uint8_t[]> best = ByteReserve::Take(capacity);
    EXPECT_NE(best, nullptr);
    EXPECT_GT(capacity, MiB);
}

TEST_F(Reserve, ABufferThatFillsAndDrainsAgainReusesItsBlock)
{
    const std::vector<std::uint8_t> burst(2 * MiB, 0x5A);
    ByteQueue queue;
    queue.Append(burst.data(), burst.size());
    const std::uint8_t* first = queue.Data();
    while (!queue.Empty()) queue.Drop(64 * KiB);
    EXPECT_LE(queue.Capacity(), ByteQueue::RetainedCapacity);

    queue.Append(burst.data(), burst.size());
    EXPECT_EQ(queue.Data(), first);
    queue.Clear();
}

TEST_F(Reserve, TheMessageLoopGivesItBackASecondAfterItsLastUse)
{
    ByteQueue queue;
    const std::vector<std::uint8_t> burst(MiB, 0x5A);
    queue.Append(burst.data(), burst.size());
    queue.Clear();
    // Not at once: the next burst of the traffic may want it.
    ASSERT_GT(ByteReserve::Held(), 0u);
    EXPECT_TRUE(PumpUntil([] { return ByteReserve::Held() == 0; }, 10000));
}
