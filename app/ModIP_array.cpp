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
    // At most six rows are looked at: a seventh ends the listing.
    std::wstring list;
    const AddressTableRows table = ReadAddressTable(source);
    for (std::size_t i = 0; i < table.rows.size() && i < RowStoreSize; ++i) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &table.rows[i].address, sizeof bytes);
        std::wstring address = IPToString(bytes);
        if (address != L"127.0.0.1") list += address + L",";
    }
    return list;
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
