// PercentEncoding: text made safe for one segment of a URL path. The
// UTF-16 text becomes UTF-8, strictly; the letters, digits and "-._~" stay
// as they are and every other byte is written as %XX with capital hex
// digits. Text that is not valid UTF-16 (half of a surrogate pair without
// its other half) has no encoding: rather nothing sent than a character
// the user did not type.
#pragma once

#include <string>
#include <string_view>

// `text` percent-encoded; "" for the empty text and for text that is not
// valid UTF-16.
std::string PercentEncoded(std::wstring_view text);
