// A checker for use after free in the socket engine's tests. While a
// FreedMemoryGuard lives, every block the program allocates gets pages of
// its own, and freeing a block makes its pages inaccessible for the rest of
// the run (their addresses are never handed out again). Any later read or
// write of a freed object then stops the test program at once with an
// access violation, where without the guard it would read stale bytes and
// seem to work.
#pragma once

namespace looptest {

class FreedMemoryGuard {
public:
    FreedMemoryGuard();
    ~FreedMemoryGuard();
    FreedMemoryGuard(const FreedMemoryGuard&) = delete;
    FreedMemoryGuard& operator=(const FreedMemoryGuard&) = delete;
};

}  // namespace looptest
