// RemoteLayout: the remote picture at 100 %, shared by the resource
// generator that draws it and by the window and tests that must agree with
// what is drawn: the picture's size, the twelve key areas, and the outline
// keyed out in magenta (the rounded bottom corners and the notch on both
// side edges). Other scales follow with DisplayScale.
//
// The key table describes each key area once: its rectangle, the line it
// sends over the line protocol, its key name on the HTTP interface, its
// accessible name, its place in reading order and the keyboard keys that
// press it. Everything else about a key area is derived from it.
#pragma once

#include <array>
#include <cstddef>

#include "skin/DisplayScale.h"

namespace RemoteLayout {

inline constexpr int Width = 138;
inline constexpr int Height = 425;

// The picture's size at `percent`: its far edges scaled like any other.
constexpr int WidthAt(int percent) { return DisplayScale::ScaleEdge(Width, percent); }
constexpr int HeightAt(int percent) { return DisplayScale::ScaleEdge(Height, percent); }

// Windows virtual-key codes of the keys without a character that press a
// key area (the same numbers as the system's VK_ names; this header stays
// free of Windows headers for the generator).
namespace VirtualKey {
inline constexpr unsigned Home = 0x24;
inline constexpr unsigned Left = 0x25;
inline constexpr unsigned Up = 0x26;
inline constexpr unsigned Right = 0x27;
inline constexpr unsigned Down = 0x28;
}  // namespace VirtualKey

// A keyboard key that presses a key area: a key without a character, by
// its virtual key, or a typed character (0 where unused).
struct KeyboardKey {
    unsigned virtualKey = 0;
    wchar_t character = 0;
};

struct KeyArea {
    DisplayScale::PixelRect rect;      // holds one drawn key cap
    const wchar_t* line;               // the line protocol's command, without CR LF
    const char* http;                  // the key's name on the HTTP interface
    const wchar_t* name;               // the accessible name: what the key does
    int readingPlace;                  // 0-based, row by row, left to right
    std::array<KeyboardKey, 3> keys;   // the keyboard keys that press it
};

inline constexpr int KeyCount = 12;

// The line protocol has no rewind: the rewind key sends "press back" there,
// like the back arrow, and "Rev" through HTTP. "press pause" is "Play" on
// the HTTP interface, the player's one key for play and pause.
inline constexpr std::array<KeyArea, KeyCount> KeyTable{{
    {{24, 24, 63, 49}, L"press back", "Back", L"Back", 0, {{{0, L'\b'}}}},   // arrow pointing left
    {{74, 24, 113, 49}, L"press home", "Home", L"Home", 1, {{{VirtualKey::Home, 0}}}},   // house
    {{48, 58, 87, 83}, L"press up", "Up", L"Up", 2, {{{VirtualKey::Up, 0}}}},   // up chevron
    {{90, 84, 115, 121}, L"press right", "Right", L"Right", 5, {{{VirtualKey::Right, 0}}}},   // right chevron
    {{48, 124, 87, 149}, L"press down", "Down", L"Down", 6, {{{VirtualKey::Down, 0}}}},   // down chevron
    {{20, 84, 45, 121}, L"press left", "Left", L"Left", 3, {{{VirtualKey::Left, 0}}}},   // left chevron
    {{48, 90, 87, 115}, L"press select", "Select", L"OK", 4, {{{0, L'\r'}}}},   // OK, in the pad's well
    {{76, 160, 115, 185}, L"press info", "Info", L"Info", 8, {{{0, L'i'}, {0, L'I'}, {0, L'*'}}}},   // asterisk
    {{24, 160, 63, 185}, L"press instantreplay", "InstantReplay", L"Instant replay", 7,
     {{{0, L'r'}, {0, L'R'}}}},   // circular arrow
    {{24, 196, 47, 217}, L"press back", "Rev", L"Rewind", 9, {{{0, L','}}}},   // rewind
    {{56, 196, 81, 217}, L"press pause", "Play", L"Play/Pause", 10, {{{0, L' '}}}},   // play/pause
    {{92, 196, 115, 217}, L"press fwd", "Fwd", L"Fast forward", 11, {{{0, L'.'}}}},   // fast-forward
}};

// Pixel rectangles of the twelve key areas, in key-index order; each holds
// one drawn key cap (the OK key sits in the direction pad's well).
inline constexpr std::array<DisplayScale::PixelRect, KeyCount> Keys = [] {
    std::array<DisplayScale::PixelRect, KeyCount> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = KeyTable[i].rect;
    return keys;
}();

// The key areas in reading order: ReadingOrder[place] is the index of the
// area at that place.
inline constexpr std::array<int, KeyCount> ReadingOrder = [] {
    std::array<int, KeyCount> order{};
    for (int i = 0; i < KeyCount; ++i) order[static_cast<std::size_t>(KeyTable[i].readingPlace)] = i;
    return order;
}();

struct Point {
    double x, y;
};

// The centre of key `index`'s drawn symbol at `percent`, in pixels (a
// fractional position; the pixel holding it is its floor).
constexpr Point KeyCentre(int index, int percent = 100)
{
    const DisplayScale::PixelRect& k = Keys[index];
    return {(k.left + k.right) / 2.0 * percent / 100.0, (k.top + k.bottom) / 2.0 * percent / 100.0};
}

// The bottom corners: the outside of a quarter ellipse this wide and high
// in the last rows of the picture.
inline constexpr int CornerWidth = 26;
inline constexpr int CornerRows = 24;

// The notch on both side edges, at 100 %: NotchDepth[i] pixels deep on
// row NotchRow + i.
inline constexpr int NotchRow = 240;
inline constexpr std::array<int, 2> NotchDepth{4, 1};

}  // namespace RemoteLayout
