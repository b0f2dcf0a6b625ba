// A first-in first-out byte buffer for the socket object's send and receive
// sides. Bytes are appended at the back (or received straight into room
// there) and dropped from the front by moving an offset; the consumed front
// is reclaimed only once it outweighs what is left, so appending and
// consuming cost amortised O(1) per byte however the traffic is chunked.
// Memory a burst left behind is given back as soon as most of it holds
// nothing: a drained buffer keeps at most a small reserve beyond its bytes,
// so a peak (or a few bytes left over from one) does not hold its memory
// until the socket closes. The larger blocks a buffer gives up wait a second
// in the thread's reserve (ByteReserve.h) for the next one that grows.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "net/ByteReserve.h"

// A byte count as the events and properties report it: they carry 32-bit
// signed numbers, so anything larger is reported as the largest of them.
inline long ClampedCount(std::uint64_t count) noexcept
{
    return count > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(count);
}

class ByteQueue {
public:
    size_t Size() const noexcept { return m_end - m_begin; }
    bool Empty() const noexcept { return m_end == m_begin; }
    const std::uint8_t* Data() const noexcept { return m_bytes.get() + m_begin; }

    void Append(const std::uint8_t* data, size_t count)
    {
        if (count == 0) return;
        std::memcpy(Room(count), data, count);
        m_end += count;
    }
    // Room for up to `count` more bytes at the back, to be filled by a
    // receive; Commit then takes what it filled. The room left over is given
    // back by the next Drop, Clear or Fit, not by Commit: bytes taken as
    // soon as they came are not first copied to a smaller block.
    std::uint8_t* Room(size_t count)
    {
        if (m_capacity - m_end < count) MakeRoom(count);
        return m_bytes.get() + m_end;
    }
    void Commit(size_t count) noexcept { m_end += count < m_capacity - m_end ? count : m_capacity - m_end; }

    void Drop(size_t count) noexcept
    {
        Consume(count);
        Fit();
    }
    // Drops bytes without giving memory back, for a run of takes that ends
    // with Fit: shrinking the block at each would copy what is left again
    // and again.
    void Consume(size_t count) noexcept
    {
        m_begin += count < Size() ? count : Size();
        if (Empty()) m_begin = m_end = 0;
    }
    // Gives back what the buffer holds beyond its bytes, as far as Drop
    // would: all but the retained reserve when drained, and a block mostly
    // holding nothing for one of the bytes' own size.
    void Fit() noexcept
    {
        if (Empty())
            Clear();
        else
            Trim();
    }
    void Clear() noexcept
    {
        if (m_capacity > RetainedCapacity) {
            Release();
            return;
        }
        m_begin = m_end = 0;
    }
    // Gives back the memory of the buffer, its bytes included.
    void Release() noexcept
    {
        ByteReserve::Keep(std::move(m_bytes), m_capacity);
        m_capacity = m_begin = m_end = 0;
    }

    size_t Capacity() const noexcept { return m_capacity; }

    // The most a drained buffer keeps beyond its bytes: enough for everyday
    // traffic without allocating again, little enough to be no burden
    // across many connections.
    static constexpr size_t RetainedCapacity = 64 * 1024;

private:
    void MakeRoom(size_t count)
    {
        size_t live = Size();
        // The consumed front is large enough to take the new bytes: slide.
        if (m_begin >= live && m_capacity - live >= count) {
            std::memmove(m_bytes.get(), Data(), live);
            m_begin = 0;
            m_end = live;
            return;
        }
        size_t wanted = live + count;
        size_t doubled = m_capacity * 2;
        Grow(doubled > wanted ? doubled : wanted);
    }
    // A block of at least `capacity`, from the thread's reserve when it has
    // one of about that size; the block given up goes to the reserve.
    void Grow(size_t capacity)
    {
        std::unique_ptr<std::uint8_t[]> bytes = ByteReserve::Take(capacity);
        if (!bytes) bytes.reset(new std::uint8_t[capacity]);
        if (!Empty()) std::memcpy(bytes.get(), Data(), Size());
        m_end = Size();
        m_begin = 0;
        std::swap(m_bytes, bytes);
        ByteReserve::Keep(std::move(bytes), m_capacity);
        m_capacity = capacity;
    }
    // Most of the memory holds nothing: what is left moves to a block of
    // its own size. Each move copies at most a quarter of the block, so the
    // bytes dropped (or the room handed out) since it was made pay for it.
    // Without memory for the smaller block the bytes stay where they are.
    void Trim() noexcept
    {
        if (m_capacity - Size() <= RetainedCapacity || Size() > m_capacity / 4) return;
        try {
            Grow(Size());
        } catch (const std::bad_alloc&) {
        }
    }

    std::unique_ptr<std::uint8_t[]> m_bytes;
    size_t m_capacity = 0;
    size_t m_begin = 0;   // first byte held
    size_t m_end = 0;     // one past the last
};
