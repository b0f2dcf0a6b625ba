// The thread's reserve of blocks for its byte queues (see ByteReserve.h):
// the kept blocks, each with the time it was given, and the thread timer
// that gives back the blocks unused for a second.
#include "net/ByteReserve.h"

#include <windows.h>

#include <array>

namespace ByteReserve {
namespace {

// How often the timer looks for blocks to give back, while any are kept: a
// block goes between one and one and a quarter seconds after its last use.
constexpr UINT TimerPeriod = IdleMilliseconds / 4;

struct Kept {
    std::unique_ptr<std::uint8_t[]> bytes;
    size_t capacity = 0;
    ULONGLONG given = 0;          // GetTickCount64 when the block came in
    std::uint64_t sequence = 0;   // the order blocks came in (many in one tick)
};

struct Reserve {
    std::array<Kept, MaxBlocks> blocks;
    size_t held = 0;
    std::uint64_t keptSoFar = 0;
    UINT_PTR timer = 0;   // the thread timer, while blocks are kept
};

Reserve& ThreadReserve() noexcept
{
    thread_local Reserve reserve;
    return reserve;
}

void Free(Reserve& reserve, Kept& kept) noexcept
{
    reserve.held -= kept.capacity;
    kept.bytes.reset();
    kept.capacity = 0;
}

void StopTimerIfEmpty(Reserve& reserve) noexcept
{
    if (reserve.held != 0 || reserve.timer == 0) return;
    KillTimer(nullptr, reserve.timer);
    reserve.timer = 0;
}

void FreeIdle(Reserve& reserve, ULONGLONG now) noexcept
{
    for (Kept& kept : reserve.blocks)
        if (kept.bytes && now - kept.given >= IdleMilliseconds) Free(reserve, kept);
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) { GiveBackIdle(); }

}  // namespace

std::unique_ptr<std::uint8_t[]> Take(size_t& capacity) noexcept
{
    Reserve& reserve = ThreadReserve();
    FreeIdle(reserve, GetTickCount64());
    Kept* best = nullptr;
    for (Kept& kept : reserve.blocks) {
        if (!kept.bytes || kept.capacity < capacity || kept.capacity / 2 > capacity) continue;
        if (best == nullptr || kept.capacity < best->capacity) best = &kept;
    }
    if (best == nullptr) return nullptr;
    capacity = best->capacity;
    reserve.held -= best->capacity;
    best->capacity = 0;
    return std::move(best->bytes);
}

void Keep(std::unique_ptr<std::uint8_t[]> bytes, size_t capacity) noexcept
{
    if (!bytes || capacity <= SmallestKept || capacity > Limit) return;
    Reserve& reserve = ThreadReserve();
    ULONGLONG now = GetTickCount64();
    FreeIdle(reserve, now);
    // Room for it, made by the blocks given longest ago.
    for (;;) {
        Kept* empty = nullptr;
        Kept* oldest = nullptr;
        for (Kept& kept : reserve.blocks) {
            if (!kept.bytes) {
                if (empty == nullptr) empty = &kept;
            } else if (oldest == nullptr || kept.sequence < oldest->sequence) {
                oldest = &kept;
            }
        }
        if (empty != nullptr && reserve.held + capacity <= Limit) {
            empty->bytes = std::move(bytes);
            empty->capacity = capacity;
            empty->given = now;
            empty->sequence = ++reserve.keptSoFar;
            reserve.held += capacity;
            break;
        }
        Free(reserve, *oldest);
    }
    if (reserve.timer == 0) reserve.timer = SetTimer(nullptr, 0, TimerPeriod, &OnTimer);
}

void GiveBackIdle() noexcept
{
    Reserve& reserve = ThreadReserve();
    FreeIdle(reserve, GetTickCount64());
    StopTimerIfEmpty(reserve);
}

void GiveBack() noexcept
{
    Reserve& reserve = ThreadReserve();
    for (Kept& kept : reserve.blocks)
        if (kept.bytes) Free(reserve, kept);
    StopTimerIfEmpty(reserve);
}

size_t Held() noexcept { return ThreadReserve().held; }

}  // namespace ByteReserve
