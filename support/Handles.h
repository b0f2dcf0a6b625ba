// One owner per operating-system handle: move-only, closes once, and keeps
// the caller's last-error code across the close.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <utility>

template <typename H, auto Close, auto Invalid = H{}>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(H h) noexcept : m_h(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : m_h(std::exchange(o.m_h, Invalid)) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept
    {
        // The source's handle is taken out before this one's old handle is closed, leaving the
        // source empty.
        if (this != &o) reset(std::exchange(o.m_h, Invalid));
        return *this;
    }
    ~UniqueHandle() { reset(); }

    H get() const noexcept { return m_h; }
    // Closes any held handle first, so a call that writes a new handle through the pointer never
    // covers an open one.
    H* put() noexcept { reset(); return &m_h; }
    // Gives the handle up without closing it; closing it is then the caller's task.
    H release() noexcept { return std::exchange(m_h, Invalid); }
    explicit operator bool() const noexcept { return m_h != Invalid; }

    void reset(H h = Invalid) noexcept
    {
        if (m_h != Invalid) {
            // Saved and restored, so a caller reading the error of the call that failed still sees
            // that error, not one from the close.
            DWORD err = GetLastError();
            Close(m_h);
            SetLastError(err);
        }
        m_h = h;
    }

private:
    H m_h = Invalid;
};

// Adapters that discard the close result, so each fits the Close parameter as a plain function
// taking the handle.
inline void CloseHKey(HKEY h) noexcept { RegCloseKey(h); }
inline void CloseKernelObject(HANDLE h) noexcept { CloseHandle(h); }
inline void DeleteGdiObject(HGDIOBJ h) noexcept { DeleteObject(h); }

using UniqueHKey = UniqueHandle<HKEY, CloseHKey>;
using UniqueKernelObject = UniqueHandle<HANDLE, CloseKernelObject>;
using UniqueHFont = UniqueHandle<HFONT, DeleteGdiObject>;
using UniqueHBrush = UniqueHandle<HBRUSH, DeleteGdiObject>;
