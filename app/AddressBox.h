// AddressBox: the window's two text boxes. The address box (Text1) takes
// a dotted IPv4 address: typed characters pass the keystroke filter, Enter
// connects or disconnects, Tab and Shift+Tab move to the remote's surface,
// and the window's command keys work there as on the surface. The name
// box (Text2) shows the player's name, read-only and no Tab stop; Tab goes
// on from it to the address box and Shift+Tab back to the surface.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/RemoteCommands.h"

class AddressBox {
public:
    // What the boxes ask of the window: Enter's connect (or disconnect),
    // a command of the command table, and the keystroke filter's verdict
    // on a typed character (false refuses it; it may change the code).
    struct Host {
        std::function<void()> enter;
        std::function<void(RemoteCommands::Command)> command;
        std::function<bool(std::uint16_t& KeyAscii)> keyPress;
    };

    explicit AddressBox(Host host) : m_host(std::move(host)) {}
    AddressBox(const AddressBox&) = delete;
    AddressBox& operator=(const AddressBox&) = delete;

    // Puts the boxes' procedures in front of the edit controls' own, once
    // the controls exist; each box hands its messages back to its own
    // procedure when it is destroyed.
    void Attach(HWND addressBox, HWND nameBox);
    void Detach() noexcept { m_address = m_name = nullptr; }

    HWND Address() const noexcept { return m_address; }
    HWND Name() const noexcept { return m_name; }

    // The keystroke filter on the address box as it stands: its text, the
    // caret and the selection. Returns the code to pass on (0 refuses).
    std::uint16_t Filter(std::uint16_t KeyAscii) const;

    // The player's name as the name box shows it, without the line end
    // the player's first text ends with.
    std::wstring NameShown() const;

private:
    static LRESULT CALLBACK AddressProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK NameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    Host m_host;
    HWND m_address = nullptr;
    HWND m_name = nullptr;
    WNDPROC m_addressProc = nullptr;   // the edit control's own procedure
    WNDPROC m_nameProc = nullptr;
};
