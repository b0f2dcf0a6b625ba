// Letter case of collection keys. Keys compare as the system compares text
// ordinally without regard to case: each UTF-16 unit is folded to upper
// case on its own by the system's table, for every script, so "Äbc" and
// "äbc" are one key while "ß" and "SS" (different lengths) stay two. A
// surrogate pair is two units and is not folded, as the system does not.
#pragma once

#include <cstddef>
#include <string_view>

// The upper-case form of a unit from U+0080 on (see FoldKeyUnit).
wchar_t FoldWideKeyUnit(wchar_t unit) noexcept;

// The upper-case form of one UTF-16 unit as the system's ordinal
// comparison without case sees it; the unit itself when it has none.
inline wchar_t FoldKeyUnit(wchar_t unit) noexcept
{
    if (unit >= 0x80) return FoldWideKeyUnit(unit);
    return unit >= L'a' && unit <= L'z' ? static_cast<wchar_t>(unit - (L'a' - L'A')) : unit;
}

// True when two keys name the same item.
bool SameKeyText(std::wstring_view a, std::wstring_view b) noexcept;

// A hash equal for every two keys that SameKeyText calls the same.
std::size_t KeyTextHash(std::wstring_view key) noexcept;
