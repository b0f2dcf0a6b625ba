// The thread's reserve of memory blocks for its byte queues. A block that a
// queue gives up (it grew into a larger one, shrank, drained or was closed)
// waits here, and the next queue of the thread that needs a block of about
// its size takes it instead of a new one. A block that has waited a second
// without being taken goes back to the system, so the reserve follows the
// traffic: bulk transfers keep the few blocks they cycle through, and a
// second after the traffic stops nothing is held.
//
// Why: under Wine a heap block of more than about 120 KiB is mapped when it
// is allocated and unmapped when it is freed, and each page of a fresh block
// faults on its first touch. A send buffer that fills and drains again and
// again in a bulk transfer would pay that, for every page, on every round;
// from the reserve it pays it once.
//
// Bounded: at most Limit bytes in at most MaxBlocks blocks, whatever a burst
// grew a queue to. The reserve is given back by a thread timer, run by the
// thread's message loop (which every socket of the thread needs anyway), and
// by every later use of the reserve. Blocks of SmallestKept or less cost the
// heap little and are not kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ByteReserve {

constexpr size_t Limit = 4 * 1024 * 1024;
constexpr size_t MaxBlocks = 6;
constexpr size_t SmallestKept = 64 * 1024;
constexpr unsigned IdleMilliseconds = 1000;

// A kept block of at least `capacity` bytes and at most twice that, its size
// written to `capacity`; nullptr (and `capacity` unchanged) when there is none.
std::unique_ptr<std::uint8_t[]> Take(size_t& capacity) noexcept;
// Takes over a block that a queue no longer uses: kept while there is room
// (the blocks unused longest make way for it), otherwise freed.
void Keep(std::unique_ptr<std::uint8_t[]> bytes, size_t capacity) noexcept;
// Frees the blocks unused for IdleMilliseconds.
void GiveBackIdle() noexcept;
// Frees every kept block.
void GiveBack() noexcept;
// The bytes kept now.
size_t Held() noexcept;

}  // namespace ByteReserve
