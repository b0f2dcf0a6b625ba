// BaseWindow<T>: the one way every window of the program, seen or
// message-only, reaches its object. The class T names its window class
// (`static constexpr wchar_t ClassName[]`) and handles its messages
// (`LRESULT HandleMessage(UINT, WPARAM, LPARAM)`); the class is registered
// once, `this` is stored at WM_NCCREATE and cleared at WM_NCDESTROY, and a
// message before the first or after the last goes to DefWindowProc. T may
// add `void OnWindowGone()`, called once the window is gone (after its
// last message), to drop what it kept of it.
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
        if (m_hwnd) DestroyWindow(m_hwnd);
    }

    // Registers T's class on first use and creates its window; false when
    // either fails.
    bool CreateBaseWindow(DWORD exStyle, const wchar_t* title, DWORD style, const RECT& place, HWND parent,
                          INT_PTR id = 0)
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        if (!GetClassInfoExW(instance, T::ClassName, &wc)) {
            wc = WNDCLASSEXW{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = Route;
            wc.hInstance = instance;
            wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            wc.lpszClassName = T::ClassName;
            if (!RegisterClassExW(&wc)) return false;
        }
        return CreateWindowExW(exStyle, T::ClassName, title, style, place.left, place.top, place.right - place.left,
                               place.bottom - place.top, parent, reinterpret_cast<HMENU>(id), instance,
                               static_cast<T*>(this)) != nullptr;
    }

    // A window that is never seen and only carries messages (timers,
    // notifications).
    bool CreateMessageWindow() { return m_hwnd || CreateBaseWindow(0, L"", 0, RECT{}, HWND_MESSAGE); }

    HWND m_hwnd = nullptr;

private:
    static LRESULT CALLBACK Route(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg == WM_NCCREATE) {
            auto* self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            self->m_hwnd = hwnd;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        auto* self = reinterpret_cast<T*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            self->m_hwnd = nullptr;
            if constexpr (requires { self->OnWindowGone(); }) self->OnWindowGone();
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        }
        return self->HandleMessage(msg, wParam, lParam);
    }
};
