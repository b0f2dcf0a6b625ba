// A first-in first-out byte buffer for the socket object's send and receive
// sides. Bytes are appended at the back and dropped from the front by moving
// an offset; the consumed front is reclaimed only once it outweighs what is
// left, so appending and consuming cost amortised O(1) per byte however the
// traffic is chunked. The storage is kept between uses, and a receive can
// land in it directly (Space, then Commit) rather than through a copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class ByteQueue {
public:
    size_t Size() const noexcept { return m_back - m_front; }
    bool Empty() const noexcept { return Size() == 0; }
    const std::uint8_t* Data() const noexcept { return m_bytes.data() + m_front; }

    void Append(const std::uint8_t* data, size_t count)
    {
        if (count == 0) return;
        std::memcpy(Space(count), data, count);
        m_back += count;
    }

    // Room for `count` more bytes at the back, valid until the next call of
    // any other member; Commit keeps what was written there.
    std::uint8_t* Space(size_t count)
    {
        Reclaim();
        if (m_bytes.size() - m_back < count) m_bytes.resize(m_back + count);
        return m_bytes.data() + m_back;
    }
    void Commit(size_t count) noexcept { m_back += std::min(count, m_bytes.size() - m_back); }
    // What Space can hand out without growing the storage.
    size_t Room() const noexcept { return m_bytes.size() - m_back; }

    void Drop(size_t count) noexcept
    {
        m_front += std::min(count, Size());
        if (m_front == m_back) Clear();
    }
    void Clear() noexcept { m_front = m_back = 0; }
    // Gives back the memory of a large buffer that is no longer needed.
    void Release() noexcept
    {
        std::vector<std::uint8_t>().swap(m_bytes);
        Clear();
    }

private:
    void Reclaim() noexcept
    {
        if (m_front > 0 && m_front >= Size()) {
            std::memmove(m_bytes.data(), Data(), Size());
            m_back -= m_front;
            m_front = 0;
        }
    }

    // Bytes [m_front, m_back) are the content; the rest is room.
    std::vector<std::uint8_t> m_bytes;
    size_t m_front = 0;
    size_t m_back = 0;
};
