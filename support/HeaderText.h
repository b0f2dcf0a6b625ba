// Small routines for reading text protocol headers ("Name: value" lines):
// names compare without regard to ASCII letter case, and values lose the
// blanks around them. Header-only, so tools outside the program use them too.
#pragma once

#include <algorithm>
#include <cctype>
#include <string_view>

namespace HeaderText {

inline bool SameLetters(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Without the spaces and tabs at either end.
inline std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace HeaderText
