// BaseWindow<T>: the one way every window of the program, seen or
// message-only, reaches its object. The class T names its window class
// (`static constexpr wchar_t ClassName[]`) and handles its messages
// (`LRESULT HandleMessage(UINT, WPARAM, LPARAM)`, which passes what it does
// not handle to DefWindowProcW); the class is registered once, `this` is
// stored at WM_NCCREATE and cleared at WM_NCDESTROY, and a message before
// the first or after the last goes to DefWindowProc. T may add
// `void OnWindowGone()`, called once the window is gone (after its last
// message), to drop what it kept of it. Both may be private when T names
// BaseWindow<T> its friend.
//
// Destroying the object destroys its window, if it still has one, without
// a message to the object: by then T is already destroyed. A T that must
// hear WM_DESTROY destroys its window in its own destructor. The object
// may be destroyed inside one of its own messages; Route touches nothing
// of it after HandleMessage returns.
#pragma once

#include <windows.h>

template <typename T>
class BaseWindow {
public:
    HWND hwnd() const noexcept { return m_hwnd; }

    BaseWindow(const BaseWindow&) = delete;
    BaseWindow& operator=(const BaseWindow&) = delete;

protected:
    BaseWindow() = default;
    ~BaseWindow()
    {
        if (!m_hwnd) return;
        // Cut loose first: the messages of the destruction go to
        // DefWindowProc, not to an object that is no more.
        SetWindowLongPtrW(m_hwnd, GWLP_USERDATA, 0);
        // A window already in its WM_DESTROY (the object destroyed by a
        // handler of it) finishes its own destruction.
        if (!m_ending) DestroyWindow(m_hwnd);
    }

    // Registers T's class on first use and creates its window; false when
    // either fails or the object has a window already.
    bool CreateBaseWindow(DWORD exStyle, const wchar_t* title, DWORD style, const RECT& place, HWND parent,
                          INT_PTR id = 0)
    {
        if (m_hwnd) return false;
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        if (!GetClassInfoExW(instance, T::ClassName, &wc)) {
            wc = WNDCLASSEXW{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = Route;
            wc.hInstance = instance;
            // A window that is never seen needs no cursor, and the first
            // cursor a process loads costs Wine tens of milliseconds.
            if (parent != HWND_MESSAGE) wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            wc.lpszClassName = T::ClassName;
            if (!RegisterClassExW(&wc)) return false;
        }
        m_ending = false;
        HWND made = CreateWindowExW(exStyle, T::ClassName, title, style, place.left, place.top,
                                    place.right - place.left, place.bottom - place.top, parent,
                                    reinterpret_cast<HMENU>(id), instance, static_cast<T*>(this));
        // A window refused by its own WM_NCCREATE or WM_CREATE is gone,
        // whether or not its WM_NCDESTROY came through here.
        if (!made) m_hwnd = nullptr;
        return made != nullptr;
    }

    // A window that is never seen and only carries messages (timers,
    // notifications).
    bool CreateMessageWindow() { return m_hwnd || CreateBaseWindow(0, L"", 0, RECT{}, HWND_MESSAGE); }

    HWND m_hwnd = nullptr;

private:
    bool m_ending = false;   // the window is in its WM_DESTROY or later

    static LRESULT CALLBACK Route(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NCCREATE) {
            // A window of the class made without an object (by its name
            // alone) stays without one.
            auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            if (self) {
                self->m_hwnd = hwnd;
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            }
        }
        auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        if (msg == WM_DESTROY) self->m_ending = true;
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->m_hwnd = nullptr;
            if constexpr (requires { self->OnWindowGone(); }) self->OnWindowGone();
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        return self->HandleMessage(msg, wParam, lParam);
    }
};
