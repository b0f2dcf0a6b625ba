// Text to and from the bytes of a connection, through the ANSI code page,
// for any size: the system's conversion calls take an int count, so a text
// or a byte run beyond the largest int is converted in pieces cut where no
// character is split (not inside a double-byte or UTF-8 sequence, not
// between the halves of a surrogate pair).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WireText {

// Large enough that a piece costs no more than one call would, small enough
// to stay far from the int limit of the calls.
constexpr std::size_t DefaultPiece = std::size_t(256) << 20;

// Raises std::bad_alloc when the result cannot be had; nothing else fails.
// The code page is the ANSI one (0) unless a test names another.
std::wstring FromBytes(const std::uint8_t* bytes, std::size_t count, std::size_t piece = DefaultPiece,
                       unsigned codePage = 0);
std::vector<std::uint8_t> ToBytes(std::wstring_view text, std::size_t piece = DefaultPiece, unsigned codePage = 0);

}  // namespace WireText
