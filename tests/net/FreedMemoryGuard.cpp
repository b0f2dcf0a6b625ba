// The allocator of the network test program: plain malloc and free, except
// while a FreedMemoryGuard lives (see FreedMemoryGuard.h). Guarded blocks
// come from one large reserved range, handed out in whole pages and never
// reused; freeing one decommits its pages. Only the thread that made the
// guard gets guarded blocks (a test's peers in other threads allocate
// plainly), so no lock is taken.
#include "FreedMemoryGuard.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t PageSize = 4096;
constexpr size_t HeaderSize = 16;                       // keeps the block 16-byte aligned
constexpr size_t ArenaSize = size_t(16) << 30;          // address space only
constexpr size_t LargestGuarded = size_t(1) << 20;      // larger blocks are not guarded

char* g_arena = nullptr;
size_t g_used = 0;
int g_guards = 0;
DWORD g_thread = 0;   // the thread whose blocks are guarded

bool InArena(const void* p) noexcept
{
    return g_arena != nullptr && p >= g_arena && p < g_arena + ArenaSize;
}

void* GuardedBlock(size_t size) noexcept
{
    if (g_guards == 0 || GetCurrentThreadId() != g_thread || size > LargestGuarded) return nullptr;
    if (g_arena == nullptr) {
        g_arena = static_cast<char*>(VirtualAlloc(nullptr, ArenaSize, MEM_RESERVE, PAGE_NOACCESS));
        if (g_arena == nullptr) return nullptr;
    }
    size_t span = (size + HeaderSize + PageSize - 1) & ~(PageSize - 1);
    if (g_used + span > ArenaSize) return nullptr;
    char* base = g_arena + g_used;
    if (VirtualAlloc(base, span, MEM_COMMIT, PAGE_READWRITE) == nullptr) return nullptr;
    g_used += span;
    *reinterpret_cast<size_t*>(base) = span;
    return base + HeaderSize;
}

// A touch of a freed block ends the program at once with a clear message
// (an access violation would otherwise wait for a debugger).
LONG CALLBACK ReportTouchOfFreedMemory(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    const void* address = reinterpret_cast<const void*>(record->ExceptionInformation[1]);
    if (!InArena(address)) return EXCEPTION_CONTINUE_SEARCH;
    std::fprintf(stderr, "\n*** %s of freed memory at %p\n", record->ExceptionInformation[0] ? "write" : "read",
                 address);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
}

void* Allocate(size_t size)
{
    if (void* p = GuardedBlock(size)) return p;
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void Free(void* p) noexcept
{
    if (p == nullptr) return;
    if (InArena(p)) {
        char* base = static_cast<char*>(p) - HeaderSize;
        VirtualFree(base, *reinterpret_cast<size_t*>(base), MEM_DECOMMIT);
        return;
    }
    std::free(p);
}

}  // namespace

namespace looptest {
FreedMemoryGuard::FreedMemoryGuard()
{
    static PVOID handler = AddVectoredExceptionHandler(1, ReportTouchOfFreedMemory);
    (void)handler;
    if (g_guards++ == 0) g_thread = GetCurrentThreadId();
}
FreedMemoryGuard::~FreedMemoryGuard() { --g_guards; }
}  // namespace looptest

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }
