// Folding is per unit and looked up once per unit: LCMapStringEx of the
// invariant locale gives the upper case, and CompareStringOrdinal (the
// comparison the fold has to agree with) confirms it, so a unit the system
// would not call equal to its upper case is kept as it is. The answers are
// kept in a table filled as units are first met.
#include "support/KeyCase.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

// 0: not looked up yet (unit 0 never reaches the table).
std::atomic<wchar_t> g_folded[65536];

wchar_t LookUpFold(wchar_t unit) noexcept
{
    wchar_t upper = 0;
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1, nullptr, nullptr, 0) != 1)
        return unit;
    if (upper == unit || upper == 0) return unit;
    return CompareStringOrdinal(&unit, 1, &upper, 1, TRUE) == CSTR_EQUAL ? upper : unit;
}

}  // namespace

wchar_t FoldWideKeyUnit(wchar_t unit) noexcept
{
    std::atomic<wchar_t>& cell = g_folded[static_cast<std::uint16_t>(unit)];
    wchar_t folded = cell.load(std::memory_order_relaxed);
    if (folded == 0) {
        folded = LookUpFold(unit);
        cell.store(folded, std::memory_order_relaxed);
    }
    return folded;
}

bool SameKeyText(std::wstring_view a, std::wstring_view b) noexcept
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && FoldKeyUnit(a[i]) != FoldKeyUnit(b[i])) return false;
    return true;
}

std::size_t KeyTextHash(std::wstring_view key) noexcept
{
    // FNV-1a over the folded units.
    std::uint64_t h = 14695981039346656037ull;
    for (wchar_t c : key) {
        h ^= static_cast<std::uint16_t>(FoldKeyUnit(c));
        h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h);
}
