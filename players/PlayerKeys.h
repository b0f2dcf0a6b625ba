// PlayerKeys: the names of the remote's keys on the player's HTTP interface,
// taken from the key's command line ("press up" -> "Up"), and the name of a
// typed character ("Lit_" and the character's UTF-8 bytes, percent-encoded).
#pragma once

#include <string>
#include <string_view>

// The HTTP key name of a key command line ("press <key>"); "" for a line
// that names no key of the remote. "press pause" is "Play": the player's
// one key for play and pause.
std::string HttpKeyName(std::wstring_view command);

// "Lit_" and `text` as UTF-8, every byte outside A-Z a-z 0-9 - . _ ~
// written as %XX. Meant for one typed character (a surrogate pair is one
// character); "" when `text` is empty or not valid UTF-16.
std::string LiteralKeyName(std::wstring_view text);
