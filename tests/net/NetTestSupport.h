// Fixtures shared by the socket engine's tests: catching the error a call
// raises, noting and closing the failure report's message box (under the
// lock of the one virtual screen), and the process's private and heap
// memory.
#pragma once

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "support/RaisedError.h"

namespace looptest {

// Runs `f` and returns the error it raised; a call that raises nothing is a
// failed expectation.
template <typename F>
RaisedError Caught(F&& f)
{
    try {
        f();
    } catch (const RaisedError& e) {
        return e;
    }
    ADD_FAILURE() << "no error raised";
    return RaisedError(0, L"", L"");
}

// The message boxes seen by CloseFailureBox since the last reset.
struct BoxSeen {
    int count = 0;
    std::string title;
    std::string text;
};
inline BoxSeen g_box;

inline BOOL CALLBACK NoteAndCloseBox(HWND hwnd, LPARAM)
{
    char cls[32] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    if (std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    char title[128] = {}, text[128] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    GetDlgItemTextA(hwnd, 0xFFFF, text, sizeof text);   // the box's text control
    ++g_box.count;
    g_box.title = title;
    g_box.text = text;
    PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

// Runs inside a message box's own loop: notes the box and presses OK.
inline void CALLBACK CloseFailureBox(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), NoteAndCloseBox, 0);
}

// The message box shows on the one virtual screen that the front-end tests
// drive with real X input: a case that shows one runs under their CTest
// lock, "front-end-state" (named in FRONT_END_SUITES, tests/CMakeLists.txt),
// and fails where CTest marked it as outside that lock.
inline void ExpectScreenLock()
{
    if (GetEnvironmentVariableA("TAVELIN_NO_FRONT_END_LOCK", nullptr, 0) != 0)
        ADD_FAILURE() << "this case shows a message box: name it in FRONT_END_SUITES (tests/CMakeLists.txt)";
}

// The process's committed private memory, in bytes, from a walk of its
// address space (the system's own counters read 0 under Wine).
inline size_t PrivateBytes()
{
    size_t total = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* p = nullptr; VirtualQuery(p, &info, sizeof info) == sizeof info;
         p = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) total += info.RegionSize;
    }
    return total;
}

// The bytes in use in every heap of the process, from a walk of each. Unlike
// PrivateBytes it does not move with the stacks of the system's worker
// threads, which come and go as they please.
inline size_t HeapBytes()
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    size_t total = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

}  // namespace looptest
