// A first-in first-out byte buffer for the socket object's send and receive
// sides. Bytes are appended at the back and dropped from the front by moving
// an offset; the consumed front is reclaimed only once it outweighs what is
// left, so appending and consuming cost amortised O(1) per byte however the
// traffic is chunked. Memory a burst left behind is given back as soon as
// most of it holds nothing: a buffer keeps at most a small reserve beyond
// its bytes once it has been drained, so a peak (or a few bytes left over
// from one) does not hold its memory until the socket closes.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A byte count as the events and properties report it: they carry 32-bit
// signed numbers, so anything larger is reported as the largest of them.
inline long ClampedCount(std::uint64_t count) noexcept
{
    return count > static_cast<std::uint64_t>(LONG_MAX) ? LONG_MAX : static_cast<long>(count);
}

class ByteQueue {
public:
    size_t Size() const noexcept { return m_bytes.size() - m_front; }
    bool Empty() const noexcept { return Size() == 0; }
    const std::uint8_t* Data() const noexcept { return m_bytes.data() + m_front; }

    void Append(const std::uint8_t* data, size_t count)
    {
        if (count == 0) return;
        Reclaim();
        m_bytes.insert(m_bytes.end(), data, data + count);
    }

    void Drop(size_t count) noexcept
    {
        m_front += count < Size() ? count : Size();
        if (m_front == m_bytes.size()) {
            Clear();
            return;
        }
        // Most of the memory holds nothing any more: what is left moves to a
        // block of its own size. Each move copies at most a quarter of the
        // block, so the bytes dropped since the block was made pay for it.
        size_t unused = m_bytes.capacity() - Size();
        if (unused > RetainedCapacity && Size() <= m_bytes.capacity() / 4) Shrink();
    }
    void Clear() noexcept
    {
        if (m_bytes.capacity() > RetainedCapacity) {
            Release();
            return;
        }
        m_bytes.clear();
        m_front = 0;
    }
    // Gives back the memory of the buffer, its bytes included.
    void Release() noexcept
    {
        std::vector<std::uint8_t>().swap(m_bytes);
        m_front = 0;
    }

    size_t Capacity() const noexcept { return m_bytes.capacity(); }

    // The most a drained buffer keeps beyond its bytes: enough for everyday
    // traffic without allocating again, little enough to be no burden
    // across many connections.
    static constexpr size_t RetainedCapacity = 64 * 1024;

private:
    void Reclaim()
    {
        if (m_front > 0 && m_front >= Size()) {
            std::memmove(m_bytes.data(), Data(), Size());
            m_bytes.resize(Size());
            m_front = 0;
        }
    }
    // Without memory for the smaller block the bytes stay where they are.
    void Shrink() noexcept
    {
        try {
            std::vector<std::uint8_t> kept(Data(), Data() + Size());
            m_bytes.swap(kept);
            m_front = 0;
        } catch (...) {
        }
    }

    std::vector<std::uint8_t> m_bytes;
    size_t m_front = 0;
};
