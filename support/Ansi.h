// Conversion between the program's UTF-16 text and the ANSI code page,
// for every place where text crosses an 8-bit system interface (socket
// data, registry values, window and shell calls).
#pragma once

#include <string>
#include <string_view>

std::string ToAnsi(std::wstring_view text);
std::wstring FromAnsi(std::string_view bytes);
