// AddressBox: the address and name boxes' procedures and the keystroke
// filter's view of the box.
#include "app/AddressBox.h"

#include "app/ModIP_array.h"
#include "app/ModMain.h"
#include "support/Guard.h"

namespace {
// A key held down repeats its WM_KEYDOWN with this bit set.
constexpr LPARAM RepeatBit = 1 << 30;

// Each box finds its AddressBox in its own user data, which the edit
// control leaves to its owner.
AddressBox* Of(HWND box) { return reinterpret_cast<AddressBox*>(GetWindowLongPtrW(box, GWLP_USERDATA)); }

WNDPROC Subclass(HWND box, AddressBox* self, WNDPROC procedure)
{
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    return reinterpret_cast<WNDPROC>(SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}
}  // namespace

void AddressBox::Attach(HWND addressBox, HWND nameBox)
{
    m_address = addressBox;
    m_name = nameBox;
    if (m_name) m_nameProc = Subclass(m_name, this, NameProc);
    if (m_address) m_addressProc = Subclass(m_address, this, AddressProc);
}

std::uint16_t AddressBox::Filter(std::uint16_t KeyAscii) const
{
    Guard([&] {
        std::wstring text = ModMain::WindowText(m_address);
        DWORD start = 0, end = 0;
        SendMessageW(m_address, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        std::wstring selection;
        if (end > start && end <= text.size()) selection = text.substr(start, end - start);
        KeyAscii = ModIP_array::FilterKeyPress(text, static_cast<std::int32_t>(start), selection, KeyAscii);
    });
    return KeyAscii;
}

std::wstring AddressBox::NameShown() const
{
    std::wstring name = ModMain::WindowText(m_name);
    while (!name.empty() && (name.back() == L'\r' || name.back() == L'\n' || name.back() == L' ')) name.pop_back();
    return name;
}

LRESULT CALLBACK AddressBox::AddressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    AddressBox* self = Of(hwnd);
    WNDPROC original = self ? self->m_addressProc : nullptr;
    if (!original) return DefWindowProcW(hwnd, msg, wParam, lParam);
    // The window's command keys, down and up; the context-menu message the
    // system makes of the Menu key and Shift+F10 is theirs too, so the box
    // never opens its own menu from the keyboard.
    if (msg == WM_CONTEXTMENU && lParam == -1) return 0;
    const auto command = RemoteCommands::ForKey(msg, wParam, GetKeyState(VK_SHIFT) < 0, RemoteCommands::AddressBox);
    if (command != RemoteCommands::Command::None) {
        if (RemoteCommands::IsKeyDown(msg)) self->m_host.command(command);
        return 0;
    }
    if (msg == WM_KEYDOWN && (wParam == VK_TAB || wParam == VK_RETURN)) {
        // Tab and Shift+Tab move to the remote's surface (the only other
        // stop); Enter connects or disconnects. Their characters still meet
        // the filter, which refuses them.
        if (wParam == VK_TAB) SetFocus(GetParent(hwnd));
        else if (!(lParam & RepeatBit)) self->m_host.enter();
        return 0;
    }
    if (msg == WM_CHAR) {
        auto KeyAscii = static_cast<std::uint16_t>(wParam);
        if (!self->m_host.keyPress(KeyAscii)) return 0;
        wParam = KeyAscii;
    } else if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        self->m_address = nullptr;
    }
    return CallWindowProcW(original, hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK AddressBox::NameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    AddressBox* self = Of(hwnd);
    WNDPROC original = self ? self->m_nameProc : nullptr;
    if (!original) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_KEYDOWN && wParam == VK_TAB) {
        if (GetKeyState(VK_SHIFT) < 0 || !self->m_address) SetFocus(GetParent(hwnd));
        else SetFocus(self->m_address);
        return 0;
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
        self->m_name = nullptr;
    }
    return CallWindowProcW(original, hwnd, msg, wParam, lParam);
}
