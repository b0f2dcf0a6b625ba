// PlayerKeys: the names of the remote's keys on the player's HTTP interface,
// taken from the key table (key area 2 -> "Up"), and the name of a typed
// character ("Lit_" and the character's UTF-8 bytes, percent-encoded).
#pragma once

#include <string>
#include <string_view>

// The HTTP key name of key area `keyArea`; "" for an index outside the
// table.
std::string HttpKeyName(int keyArea);

// "Lit_" and `text` as UTF-8, every byte outside A-Z a-z 0-9 - . _ ~
// written as %XX. Meant for one typed character (a surrogate pair is one
// character); "" when `text` is empty or not valid UTF-16.
std::string LiteralKeyName(std::wstring_view text);
