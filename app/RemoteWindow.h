// RemoteWindow: the remote's window itself. A borderless picture of a
// handheld remote, shaped by its magenta colour key, made at the size and
// centred place of its DPI, with its controls in reading order: twelve
// invisible key areas, the exit mark, the connect label, the status line,
// the captions, the address and name boxes, the link icon and the credit
// line, each named for screen readers. It paints the picture and the
// keyboard's focus cue, follows a change of DPI, drags itself by the
// status line and stores its place when a move ends, and routes each
// message, one line each, to the room that owns it (the keyboard, the
// players menu, the held key, the power keys) or to its owner (Host).
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "app/RemoteCommands.h"
#include "app/SkinLabel.h"
#include "skin/RemoteLayout.h"
#include "support/BaseWindow.h"

class AddressBox;
class KeyHold;
class PlayerPower;
class PlayersMenu;
class RemoteKeyboard;
class RemoteSkin;

// Makes a window layered and sets its colour key (0x00BBGGRR); the other
// extended style bits stay. Each of the two steps is guarded.
void ApplyColorKey(HWND hwnd, std::uint32_t color);

class RemoteWindow : public BaseWindow<RemoteWindow> {
public:
    static constexpr wchar_t ClassName[] = L"TavelinFrmMain";
    // The window's name in the settings, beside its position.
    static constexpr wchar_t FormName[] = L"FrmMain";
    using KeyAreas = std::array<SkinLabel, RemoteLayout::KeyCount>;

    // Messages posted to the window, each handled from its own queue:
    // when a search for players has ended (its menu opens from the message
    // loop, not from inside the search's own timer), Enter in the address
    // box, the menu's "Always on top" (after the menu's own handling), the
    // players menu by key, and a woken player's answer.
    enum Posted : UINT {
        ShownMessage = WM_APP + 1,   // work that can wait until the window is seen
        PlayersFoundMessage = WM_APP + 2,
        ConnectKeyMessage = WM_APP + 3,
        ApplyOnTopMessage = WM_APP + 4,
        MenuKeyMessage = WM_APP + 5,
        PlayerAwakeMessage = WM_APP + 30,
    };

    // The rooms the window's messages go to.
    struct Rooms {
        RemoteKeyboard& keyboard;
        PlayersMenu& menu;
        KeyHold& hold;
        PlayerPower& power;
        AddressBox& boxes;
    };
    // What the window hands to its owner: its creation, the exit mark (and
    // Alt+F4), the close, the connect label (and Enter in the address
    // box), a key area's click, the publisher's page, the question of
    // what the player shows, a command of the command table, and its end.
    struct Host {
        std::function<void()> created;
        std::function<void()> exitMark;
        std::function<void()> close;
        std::function<void()> connectLabel;
        std::function<void()> enterKey;
        std::function<void(int Index)> keyArea;
        std::function<void()> publisherPage;
        std::function<void()> askActiveApp;
        std::function<void(RemoteCommands::Command)> command;
        std::function<void()> gone;
    };

    // The rooms may be made after the window object; they are reached only
    // once the window's messages come.
    RemoteWindow(RemoteSkin& skin, Rooms rooms, Host host) : m_skin(skin), m_rooms(rooms), m_host(std::move(host)) {}
    ~RemoteWindow();

    // Creates the window at `place` (its WM_CREATE runs the owner's
    // `created` before this returns). False when it could not be made.
    bool Create(const RECT& place);
    // The controls, in reading order; the credit line's text is given.
    void CreateControls(const std::wstring& creditLine);
    // The window's place at `size`, centred on the primary screen in whole
    // pixels.
    static RECT CentredOnScreen(SIZE size);

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void OnWindowGone();

    bool Alive() const noexcept { return m_hwnd != nullptr; }
    // From the start of the unload on: no new attempt, hold or wake starts.
    bool Closing() const noexcept { return m_closing; }
    void BeginClosing() noexcept { m_closing = true; }
    void Post(Posted message) const
    {
        if (m_hwnd) PostMessageW(m_hwnd, message, 0, 0);
    }

    KeyAreas& KeyAreaLabels() noexcept { return m_button; }
    SkinLabel& ConnectLabel() noexcept { return m_label5; }
    SkinLabel& StatusLine() noexcept { return m_label4; }
    SkinLabel& LinkIcon() noexcept { return m_image2; }
    // The status line shows an answer of the player unless the keyboard
    // keeps its typing line; redrawn only when the line changes.
    void ShowStatus(const std::wstring& status);
    // Below the address box, in screen pixels: where the menus open.
    POINT BelowAddressBox() const;
    // Puts the window above the others or back among them, as the players
    // menu's "Always on top" says.
    void ApplyAlwaysOnTop();
    // The window's top and left in whole twips, to the settings store.
    void StorePosition();

private:
    void OnPaint();
    void OnShown();
    void OnDpiChanged(int dpi, const RECT& suggested);
    void DragWindow(WPARAM buttons);
    void MoveEnded();
    bool CommandKey(UINT msg, WPARAM key, LPARAM lParam);
    void SetBoxFont(HWND box, int id);
    // Each label (the key areas first) with its control id.
    void ForEachLabel(const std::function<void(SkinLabel&, int)>& visit);

    RemoteSkin& m_skin;
    Rooms m_rooms;
    Host m_host;
    bool m_closing = false;
    int m_movesEnded = 0;       // ends of the system's move loop, so a drag knows it stored
    unsigned m_mousePress = 0;  // the mouse's press as a hold, for its end

    KeyAreas m_button;
    SkinLabel m_label1, m_label2, m_label3, m_label4, m_label5, m_label6, m_image2;
};
