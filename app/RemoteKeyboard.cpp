// RemoteKeyboard: the key map applied, the held key, text entry, the focus.
#include "app/RemoteKeyboard.h"

#include "app/Guard.h"
#include "app/PlayerSession.h"
#include "app/RemoteSkin.h"
#include "players/PlayerKeys.h"

namespace {
// How long a note of the keyboard stays in the status line before the
// timer shows the socket's state again.
constexpr ULONGLONG NoteMs = 3000;
// A key held down repeats its WM_KEYDOWN and WM_CHAR with this bit set.
constexpr LPARAM RepeatBit = 1 << 30;
}  // namespace

std::wstring RemoteKeyboard::NoMeaningInLineMode(const wchar_t* what)
{
    return std::wstring(L"Status: ") + (what ? what : L"This key") + L" has no meaning in line mode.";
}

void RemoteKeyboard::KeyDown(WPARAM key, LPARAM flags)
{
    if (key == VK_F3) {
        m_host.findPlayers();
        return;
    }
    if (key == VK_TAB) {
        ReleaseHeldKey();
        m_textEntry = false;
        m_host.focusAddressBox();
        return;
    }
    // One press is one click: a key held down does not repeat it.
    if (flags & RepeatBit) return;
    m_lastKeyDown = key;
    if (m_textEntry && key == VK_ESCAPE) {
        m_textEntry = false;
        ShowNote(L"Status: Text entry ended");
        return;
    }
    Act(RemoteKeys::ForVirtualKey(static_cast<UINT>(key)), key);
}

void RemoteKeyboard::Char(WPARAM character, LPARAM flags)
{
    if (flags & RepeatBit) return;
    auto unit = static_cast<wchar_t>(character);
    if (m_textEntry && TextEntryKey(unit)) return;
    Act(RemoteKeys::ForCharacter(unit), m_lastKeyDown);
}

void RemoteKeyboard::KeyUp(WPARAM key)
{
    if (key == m_heldKey) ReleaseHeldKey();
}

void RemoteKeyboard::Act(const RemoteKeys::Action& action, WPARAM heldKey)
{
    switch (action.effect) {
    case RemoteKeys::Effect::None:
        return;
    case RemoteKeys::Effect::KeyArea:
        ReleaseHeldKey();
        if (action.keyArea < 0 || action.keyArea >= RemoteLayout::KeyCount) return;
        // The area looks pressed until its key comes up, like a held mouse
        // button; the command goes at once, as a click would send it.
        m_heldArea = action.keyArea;
        m_heldKey = heldKey;
        Guard([&] { m_keys[static_cast<std::size_t>(action.keyArea)].ShowPressed(true); });
        m_host.pressKeyArea(action.keyArea);
        return;
    case RemoteKeys::Effect::PlayerKey:
        SendPlayerKey(action.playerKey, action.what);
        return;
    case RemoteKeys::Effect::TextEntry:
        SendPlayerKey(nullptr, action.what);
        return;
    }
}

void RemoteKeyboard::ReleaseHeldKey()
{
    if (m_heldArea >= 0 && m_heldArea < RemoteLayout::KeyCount)
        Guard([&] { m_keys[static_cast<std::size_t>(m_heldArea)].ShowPressed(false); });
    m_heldArea = -1;
    m_heldKey = 0;
}

// Keys of the player's own, and text entry (`name` null): sent where the
// session takes keys by name, with the click sound like a key area; over
// the line protocol the status line says the key has no meaning there;
// while not connected nothing happens, as with a key area.
void RemoteKeyboard::SendPlayerKey(const char* name, const wchar_t* what)
{
    PlayerSession::NamedKey outcome = PlayerSession::NamedKey::NotConnected;
    if (name) {
        Guard([&] { outcome = m_session.SendKeyName(name); });
        if (outcome == PlayerSession::NamedKey::Sent) Guard([&] { m_host.playClick(); });
    } else if (m_session.TakesKeyNames()) {
        m_textEntry = true;
        m_highSurrogate = 0;
        ShowNote(L"Status: Text entry: typed characters go to the player; Esc ends it.");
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

void RemoteKeyboard::ShowNote(const std::wstring& text)
{
    if (m_status) Guard([&] { m_status->SetCaption(text); });
    m_noteUntil = GetTickCount64() + NoteMs;
}

bool RemoteKeyboard::HoldsStatusLine()
{
    if (m_noteUntil != 0 && GetTickCount64() < m_noteUntil) return true;
    m_noteUntil = 0;
    return false;
}

void RemoteKeyboard::FocusChanged(bool gained)
{
    if (!gained) {
        ReleaseHeldKey();
        m_textEntry = false;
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
