// RemoteKeys: what a key of the keyboard does while the remote has the
// focus. The remote's own keys act exactly like a click on their key area;
// the player keys the picture lacks exist only on the player's HTTP
// interface; F2 opens text entry (HTTP only too). Keys without a character
// (arrows, Home, F2) are looked up by their virtual key, all others by the
// character they type, so the map holds on any keyboard layout. A letter
// counts by its key and the Shift state, not by the case it types: Caps
// Lock changes nothing.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace RemoteKeys {

enum class Effect {
    None,        // the key means nothing to the remote
    KeyArea,     // same as a click on key area `keyArea`
    PlayerKey,   // an HTTP-only key of the player, `playerKey`
    TextEntry,   // opens text entry (HTTP only)
};

struct Action {
    Effect effect = Effect::None;
    int keyArea = -1;                  // KeyArea: the key area's index
    const char* playerKey = nullptr;   // PlayerKey: its name on the HTTP interface
    const wchar_t* what = nullptr;     // PlayerKey, TextEntry: what the key does, for the status line
};

// A key that types no character (WM_KEYDOWN's virtual key).
Action ForVirtualKey(UINT virtualKey);
// A typed character (WM_CHAR), Enter, Backspace and Space among them; a
// letter stands for its key, pressed with Shift or without (`shift`).
Action ForCharacter(wchar_t character, bool shift);

// What the keys do, for screen readers: each key area's keys and the
// player's own keys, from the map.
std::wstring KeysDescription();

// The keyboard key that sends a player key of the map ("Shift+P" for
// "PowerOn"), as a person names it; "" when no key sends it.
std::wstring KeyboardKeyOf(std::string_view playerKey);

// Names of the keys of the HTTP interface used while typing text.
inline constexpr char BackspaceKey[] = "Backspace";
inline constexpr char EnterKey[] = "Enter";

}  // namespace RemoteKeys
