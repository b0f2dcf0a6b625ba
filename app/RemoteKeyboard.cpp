// RemoteKeyboard: the key map applied, the held key, text entry, the focus.
#include "app/RemoteKeyboard.h"

#include <utility>

#include "support/Guard.h"
#include "players/PlayerSession.h"
#include "app/RemoteSkin.h"
#include "players/PlayerKeys.h"

namespace {
// How long a note of the keyboard stays in the status line before the
// timer shows the socket's state again.
constexpr ULONGLONG NoteMs = 3000;
// A key held down repeats its WM_KEYDOWN and WM_CHAR with this bit set.
constexpr LPARAM RepeatBit = 1 << 30;

// Keys whose command goes again with each repeat of the keyboard while
// held: moving through the player's lists and deleting typed text. Other
// keys go once per press.
bool RepeatsWhileHeld(WPARAM key) { return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT || key == VK_BACK; }
// Keys held for the player where it takes held keys: the arrows, which
// scroll its lists as its own remote's do.
bool HeldForPlayer(WPARAM key) { return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT; }
}  // namespace

const wchar_t RemoteKeyboard::TextEntryLine[] = L"Typing to the player: Esc ends";

std::wstring RemoteKeyboard::NoMeaningInLineMode(const wchar_t* what)
{
    return std::wstring(L"Status: ") + (what ? what : L"This key") + L" has no meaning in line mode.";
}

bool RemoteKeyboard::NoteInLineMode(const wchar_t* what)
{
    bool lineMode = false;
    Guard([&] { lineMode = m_session.Connected() && !m_session.TakesKeyNames(); });
    if (lineMode) ShowNote(NoMeaningInLineMode(what));
    return lineMode;
}

void RemoteKeyboard::KeyDown(WPARAM key, LPARAM flags)
{
    if (key == VK_TAB) {
        ReleaseHeldKey(false);
        EndTextEntry();
        m_host.focusAddressBox();
        return;
    }
    if (flags & RepeatBit) {
        // The arrows' repeats go as more presses of the area still held;
        // an arrow held for the player repeats at the player instead.
        if (key != VK_BACK && RepeatsWhileHeld(key) && key == m_heldKey && m_heldArea >= 0 && m_holdPress == 0)
            m_host.pressKeyArea(m_heldArea);
        return;
    }
    m_lastKeyDown = key;
    if (m_textEntry && key == VK_ESCAPE) {
        EndTextEntry();
        return;
    }
    Act(RemoteKeys::ForVirtualKey(static_cast<UINT>(key)), key);
}

void RemoteKeyboard::Char(WPARAM character, LPARAM flags)
{
    auto unit = static_cast<wchar_t>(character);
    if (flags & RepeatBit) {
        // Backspace held: one more back, or one more deleted character.
        if (!RepeatsWhileHeld(m_lastKeyDown) || unit != L'\b') return;
        if (m_textEntry && TextEntryKey(unit)) return;
        if (m_heldKey == m_lastKeyDown && m_heldArea >= 0) m_host.pressKeyArea(m_heldArea);
        return;
    }
    if (m_textEntry && TextEntryKey(unit)) return;
    // Letters by their key and Shift: the same with Caps Lock on or off.
    Act(RemoteKeys::ForCharacter(unit, GetKeyState(VK_SHIFT) < 0), m_lastKeyDown);
}

void RemoteKeyboard::KeyUp(WPARAM key)
{
    if (key == m_heldKey) ReleaseHeldKey(true);
}

void RemoteKeyboard::Act(const RemoteKeys::Action& action, WPARAM heldKey)
{
    switch (action.effect) {
    case RemoteKeys::Effect::None:
        return;
    case RemoteKeys::Effect::KeyArea:
        ReleaseHeldKey(true);
        if (action.keyArea < 0 || action.keyArea >= RemoteLayout::KeyCount) return;
        // The area looks pressed until its key comes up, like a held mouse
        // button; the command goes at once, as a click would send it, or
        // for an arrow held for the player, when it is let go or held.
        m_heldArea = action.keyArea;
        m_heldKey = heldKey;
        Guard([&] { m_keys[static_cast<std::size_t>(action.keyArea)].ShowPressed(true); });
        m_holdPress = 0;
        if (HeldForPlayer(heldKey) && m_host.beginHold) Guard([&] { m_holdPress = m_host.beginHold(action.keyArea); });
        if (m_holdPress == 0) m_host.pressKeyArea(action.keyArea);
        return;
    case RemoteKeys::Effect::PlayerKey:
        SendPlayerKey(action.playerKey, action.what);
        return;
    case RemoteKeys::Effect::TextEntry:
        SendPlayerKey(nullptr, action.what);
        return;
    }
}

void RemoteKeyboard::ReleaseHeldKey(bool letGo)
{
    const int area = m_heldArea;
    const unsigned press = std::exchange(m_holdPress, 0u);
    m_heldArea = -1;
    m_heldKey = 0;
    if (area < 0 || area >= RemoteLayout::KeyCount) return;
    Guard([&] { m_keys[static_cast<std::size_t>(area)].ShowPressed(false); });
    if (press == 0) return;
    bool noClick = false;
    Guard([&] { noClick = m_host.endHold(press); });
    // A press let go before it became a hold is a click.
    if (!noClick && letGo) m_host.pressKeyArea(area);
}

// Keys of the player's own, and text entry (`name` null): sent where the
// session takes keys by name, with the click sound like a key area; over
// the line protocol the status line says the key has no meaning there;
// while not connected nothing happens, as with a key area.
void RemoteKeyboard::SendPlayerKey(const char* name, const wchar_t* what)
{
    PlayerSession::NamedKey outcome = PlayerSession::NamedKey::NotConnected;
    if (name && std::string_view(name) == "PowerOn" && m_host.powerOn) {
        bool taken = false;
        Guard([&] { taken = m_host.powerOn(); });
        if (taken) return;
    }
    if (name) {
        Guard([&] { outcome = m_session.SendKeyName(name); });
        if (outcome == PlayerSession::NamedKey::Sent) Guard([&] { m_host.playClick(); });
    } else if (m_session.TakesKeyNames()) {
        m_textEntry = true;
        m_highSurrogate = 0;
        if (m_status) Guard([&] { m_status->SetCaption(TextEntryLine); });
        return;
    } else if (m_session.Connected()) {
        outcome = PlayerSession::NamedKey::NotInThisMode;
    }
    if (outcome == PlayerSession::NamedKey::NotInThisMode) ShowNote(NoMeaningInLineMode(what));
}

// Text entry: each typed character goes to the player as its own key
// (Lit_ and the character; a character typed as two UTF-16 halves goes once
// both are there), Backspace and Enter as those keys; other control
// characters are dropped. False when text entry is not on.
bool RemoteKeyboard::TextEntryKey(wchar_t character)
{
    if (!m_textEntry || !m_session.TakesKeyNames()) {
        m_textEntry = false;
        return false;
    }
    std::string key;
    if (character >= 0xD800 && character <= 0xDBFF) {
        m_highSurrogate = character;
        return true;
    }
    wchar_t high = m_highSurrogate;
    m_highSurrogate = 0;
    if (character >= 0xDC00 && character <= 0xDFFF) {
        // A second half without its first is no character.
        if (high) key = LiteralKeyName(std::wstring{high, character});
    } else if (character == L'\b') {
        key = RemoteKeys::BackspaceKey;
    } else if (character == L'\r') {
        key = RemoteKeys::EnterKey;
    } else if (character >= 0x20 && character != 0x7F) {
        key = LiteralKeyName(std::wstring_view(&character, 1));
    }
    if (!key.empty()) {
        Guard([&] { m_session.SendKeyName(key); });
        Guard([&] { m_host.playClick(); });
    }
    return true;
}

void RemoteKeyboard::EndTextEntry()
{
    if (!m_textEntry) return;
    m_textEntry = false;
    ShowNote(L"Status: Text entry ended");
}

// An answer of the player while text is typed: a key taken leaves the
// typing line where it is; anything else (a refusal, an error) ends text
// entry and is shown instead.
bool RemoteKeyboard::KeepsStatusLine(const std::wstring& answer)
{
    if (!m_textEntry) return false;
    if (HttpPlayerLink::IsConnectedLine(answer)) return true;
    m_textEntry = false;
    return false;
}

void RemoteKeyboard::ShowNote(const std::wstring& text)
{
    if (m_status) Guard([&] { m_status->SetCaption(text); });
    m_noteUntil = GetTickCount64() + NoteMs;
}

bool RemoteKeyboard::HoldsStatusLine()
{
    // The typing line stays until text entry ends; a link gone ends it.
    if (m_textEntry) {
        bool takes = false;
        Guard([&] { takes = m_session.TakesKeyNames(); });
        if (takes) return true;
        m_textEntry = false;
    }
    if (m_noteUntil != 0 && GetTickCount64() < m_noteUntil) return true;
    m_noteUntil = 0;
    return false;
}

void RemoteKeyboard::FocusChanged(bool gained)
{
    if (!gained) {
        ReleaseHeldKey(false);
        EndTextEntry();
    }
    RECT cue = KeysFrame();
    if (m_window) InvalidateRect(m_window, &cue, FALSE);
}

// The control that had the focus gets it back when the window is
// activated again; otherwise the surface takes it.
void RemoteKeyboard::Activated(WPARAM state)
{
    if (LOWORD(state) == WA_INACTIVE) {
        HWND focus = GetFocus();
        m_focusBefore = focus && IsChild(m_window, focus) ? focus : nullptr;
        return;
    }
    if (HIWORD(state)) return;   // minimized
    SetFocus(m_focusBefore && IsWindow(m_focusBefore) ? m_focusBefore : m_window);
}

RECT RemoteKeyboard::FocusCue() const
{
    if (!m_window || GetFocus() != m_window) return RECT{};
    return KeysFrame();
}

RECT RemoteKeyboard::KeysFrame() const
{
    RECT cue{};
    for (const SkinLabel& key : m_keys) {
        RECT r{};
        if (!key.hwnd() || !GetWindowRect(key.hwnd(), &r)) continue;
        MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&r), 2);
        UnionRect(&cue, &cue, &r);
    }
    if (IsRectEmpty(&cue)) return cue;
    int margin = m_skin.Scaled(4);
    InflateRect(&cue, margin, margin);
    return cue;
}
