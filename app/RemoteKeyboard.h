// RemoteKeyboard: the remote driven from the keyboard while its surface has
// the focus. Keys of the key table act like a click on their key area, and
// the area looks pressed until the key comes up; the player's own keys go
// to the player where the session takes them by name; an arrow held goes
// to the player as a held key where it takes them; F2 starts text
// entry, where each typed character goes to the player as its own key
// until Esc. A dotted frame around the keys shows that the surface has the
// focus, and the control that had the focus gets it back when the window
// is activated again.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>

#include "app/RemoteKeys.h"
#include "app/SkinLabel.h"
#include "skin/RemoteLayout.h"

class PlayerSession;
class RemoteSkin;

class RemoteKeyboard {
public:
    using KeyAreas = std::array<SkinLabel, RemoteLayout::KeyCount>;

    // What the keyboard asks of the window: a click on a key area, the
    // focus in the address box, the click sound, and the hold of a key
    // area: its start (the press's number when it may become a hold, else
    // 0) and its end (true when no click is due). The window's own
    // commands (F3, F4, the menu keys) are the window's, before the
    // keyboard sees their keys.
    struct Host {
        std::function<void(int keyArea)> pressKeyArea;
        std::function<void()> focusAddressBox;
        std::function<void()> playClick;
        std::function<unsigned(int keyArea)> beginHold;
        std::function<bool(unsigned press)> endHold;
        // "Power on" (Shift+P): true when the window took it (it may wake
        // a player that does not answer); false leaves it to the keyboard.
        std::function<bool()> powerOn;
    };

    RemoteKeyboard(PlayerSession& session, KeyAreas& keys, const RemoteSkin& skin, Host host)
        : m_session(session), m_keys(keys), m_skin(skin), m_host(std::move(host))
    {
    }

    // The window and its status line, once they exist.
    void Attach(HWND window, SkinLabel& statusLine)
    {
        m_window = window;
        m_status = &statusLine;
    }

    // The surface's keyboard messages.
    void KeyDown(WPARAM key, LPARAM flags);
    void Char(WPARAM character, LPARAM flags);
    void KeyUp(WPARAM key);
    void FocusChanged(bool gained);
    void Activated(WPARAM state);

    // True while a note of the keyboard is to stay in the status line (the
    // typing line for as long as text entry lasts).
    bool HoldsStatusLine();
    // Whether the status line keeps the typing line rather than show
    // `answer`, an answer of the player; an answer other than a key taken
    // ends text entry.
    bool KeepsStatusLine(const std::wstring& answer);
    // The focus cue: a dotted frame around the keys, clear of every key
    // area so it lies on the picture alone; empty while the surface does
    // not have the focus.
    RECT FocusCue() const;

    // While connected through the line protocol, which has no such thing:
    // a note that `what` has no meaning there, and true.
    bool NoteInLineMode(const wchar_t* what);

    // The texts of the status line notes.
    static std::wstring NoMeaningInLineMode(const wchar_t* what);
    static const wchar_t TextEntryLine[];

private:
    void Act(const RemoteKeys::Action& action, WPARAM heldKey);
    // Lets the held key area go; `letGo` when its key came up (or another
    // key was pressed), so a short press held for the player is a click.
    void ReleaseHeldKey(bool letGo);
    void SendPlayerKey(const char* name, const wchar_t* what);
    bool TextEntryKey(wchar_t character);
    void EndTextEntry();
    void ShowNote(const std::wstring& text);
    RECT KeysFrame() const;

    PlayerSession& m_session;
    KeyAreas& m_keys;
    const RemoteSkin& m_skin;
    Host m_host;
    HWND m_window = nullptr;
    SkinLabel* m_status = nullptr;

    WPARAM m_lastKeyDown = 0;      // the virtual key of the last key pressed on the surface
    WPARAM m_heldKey = 0;          // the key holding m_heldArea down
    int m_heldArea = -1;           // the key area shown pressed by the keyboard
    unsigned m_holdPress = 0;      // its press as a hold for the player (no repeats of its own), or 0
    bool m_textEntry = false;      // typed characters go to the player as text
    wchar_t m_highSurrogate = 0;   // the first half of a character typed in two
    ULONGLONG m_noteUntil = 0;     // the status line keeps a note until then
    HWND m_focusBefore = nullptr;  // the control that had the focus when the window was left
};
