// DottedAddress: the text to connect to for a typed dotted address, and
// the text of an address the system holds.
#include "support/DottedAddress.h"

std::wstring DecimalAddress(const std::wstring& text)
{
    if (text.find_first_not_of(L"0123456789.") != std::wstring::npos) return text;
    std::wstring result;
    result.reserve(text.size());
    bool fieldStart = true;   // nothing but zeros kept back since the last dot
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'.') {
            result += c;
            fieldStart = true;
        } else if (c == L'0' && fieldStart) {
            // Dropped, unless the field ends here: "000" keeps its last zero.
            if (i + 1 == text.size() || text[i + 1] == L'.') result += c;
        } else {
            result += c;
            fieldStart = false;
        }
    }
    return result;
}

std::string DottedText(std::uint32_t networkOrder)
{
    // Network order: the first byte in memory is the first field.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&networkOrder);
    return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
           std::to_string(bytes[3]);
}
