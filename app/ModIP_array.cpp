// ModIP_array: local address list, subnet prefix and the address box's
// keystroke filter.
#include "app/ModIP_array.h"

#include <array>
#include <cstring>
#include <vector>

#include "support/TextHandling.h"

namespace ModIP_array {

namespace {

constexpr std::size_t RowStoreSize = 6;
constexpr std::size_t RowBytes = sizeof(MIB_IPADDRROW);   // 24
constexpr std::uint16_t Backspace = 8, CtrlC = 3, CtrlW = 23, CtrlX = 24, Dot = 46;

bool IsDigit(std::uint16_t code)
{
    // Codes above the 16-bit signed range are no digits either.
    return code <= 0x7FFF && iswithin(static_cast<std::int16_t>(code), 48, 57);
}

// The value of the leading decimal digits of a text, 0 when there are none;
// anything above 255 is reported as 256 so long texts cannot overflow.
int LeadingValue(const std::wstring& text)
{
    int value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') break;
        value = value * 10 + (c - L'0');
        if (value > 255) return 256;
    }
    return value;
}

}  // namespace

bool iswithin(std::int16_t value, std::uint8_t lowerBound, std::uint8_t upperBound)
{
    return lowerBound <= value && value <= upperBound;
}

std::wstring IPToString(const std::uint8_t* address)
{
    std::array<std::uint8_t, 4> bytes{};
    std::memcpy(bytes.data(), address, bytes.size());
    std::wstring text;
    for (std::uint8_t b : bytes) text += std::to_wstring(b) + L".";
    text.pop_back();
    return text;
}

std::wstring GetLocalIPList(const AddressTableSource& source)
{
    std::wstring list;
    try {
        ULONG size = 0;
        source(nullptr, &size, TRUE);
        if (size == 0) return list;
        std::vector<std::uint8_t> buffer(size);
        source(reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data()), &size, FALSE);
        if (buffer.size() < sizeof(DWORD)) return list;
        std::uint32_t rows = 0;
        std::memcpy(&rows, buffer.data(), sizeof rows);

        // The rows are copied into a store of six; a seventh row ends the
        // listing. A row count larger than the buffer holds ends it too,
        // rather than reading past the table.
        std::array<std::array<std::uint8_t, RowBytes>, RowStoreSize> store{};
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (i >= RowStoreSize) break;
            std::size_t offset = sizeof(DWORD) + RowBytes * i;
            if (offset + RowBytes > buffer.size()) break;
            std::memcpy(store[i].data(), buffer.data() + offset, RowBytes);
            std::wstring address = IPToString(store[i].data());
            if (address != L"127.0.0.1") list += address + L",";
        }
    } catch (...) {
        // The list built so far is the answer.
    }
    return list;
}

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

std::wstring SubnetPrefix(const std::wstring& localIPList)
{
    if (localIPList.empty()) return {};
    std::wstring rest = localIPList.substr(0, localIPList.size() - 1);
    std::wstring box;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = rest.find(L',', start);
        std::wstring address = rest.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
        // Everything up to and including the third dot.
        std::size_t dot = std::wstring::npos;
        std::size_t from = 0;
        for (int n = 0; n < 3; ++n) {
            dot = address.find(L'.', from);
            if (dot == std::wstring::npos) break;
            from = dot + 1;
        }
        box = dot == std::wstring::npos ? address : address.substr(0, dot + 1);
        if (comma == std::wstring::npos) break;
        start = comma + 1;
    }
    return box;
}

std::uint16_t FilterKeyPress(const std::wstring& text, std::int32_t caret, const std::wstring& selection,
                             std::uint16_t code)
{
    using namespace TextHandling;
    try {
        std::uint8_t fields = FieldCount(text, L".");
        if (fields > 4) return 0;
        if (fields == 4 && code == Dot) return 0;
        bool exempt = code == Backspace || code == CtrlW || code == CtrlC || code == CtrlX;
        if (!exempt && !IsDigit(code) && code != Dot) return 0;
        if (!selection.empty()) return code;
        if (IsDigit(code)) {
            // The digit is judged as if appended to the field holding the
            // caret, wherever the caret stands inside it.
            std::int32_t index = FieldIndexAt(text, caret, L".");
            std::wstring field = GetField(text, static_cast<std::int16_t>(index), L".");
            std::wstring grown = field + static_cast<wchar_t>(code);
            if (LeadingValue(grown) > 255) return 0;
            if (grown.size() > 3) return 0;
        }
        return code;
    } catch (...) {
        // A rule that cannot be evaluated refuses the key.
        return 0;
    }
}

}  // namespace ModIP_array
