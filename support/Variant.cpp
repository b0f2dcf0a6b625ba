#include "support/Variant.h"

#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <limits>

#include "support/Ansi.h"
#include "support/RaisedError.h"

namespace {

RaisedError TypeMismatch() { return RaisedError(RuntimeError::TypeMismatch, L"Variant", L"Type mismatch"); }
RaisedError Overflow() { return RaisedError(RuntimeError::Overflow, L"Variant", L"Overflow"); }

// Takes the first character of a user-locale setting such as the decimal separator; a failed call
// or an empty answer gives the fallback.
wchar_t LocaleChar(LCTYPE type, wchar_t fallback)
{
    wchar_t buf[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buf, 8) > 0 && buf[0] != 0) return buf[0];
    return fallback;
}

// Formats a floating value with at most `digits` significant digits, no
// trailing zeros, and the locale's decimal separator.
std::wstring FormatFloat(double v, int digits)
{
    wchar_t buf[64];
    // %G keeps at most `digits` significant digits and drops trailing zeros, so 2.5 gives "2.5"
    // and 1e20 gives "1E+20". Only the '.' is then swapped for the locale's separator.
    swprintf(buf, 64, L"%.*G", digits, v);
    std::wstring s = buf;
    wchar_t dec = LocaleChar(LOCALE_SDECIMAL, L'.');
    for (auto& c : s)
        if (c == L'.') c = dec;
    return s;
}

// The exact decimal of an amount held as a count of ten-thousandths: at
// most four places, no trailing zeros, the locale's decimal separator.
std::wstring FormatCurrency(std::int64_t scaled)
{
    // The magnitude in unsigned arithmetic, so the most negative amount
    // has one too.
    const std::uint64_t magnitude = scaled < 0 ? 0 - static_cast<std::uint64_t>(scaled)
                                               : static_cast<std::uint64_t>(scaled);
    // Example: scaled -12500 gives magnitude 12500, so the text so far is "-1" and the fraction is
    // 2500, giving "-1.25".
    std::wstring s = scaled < 0 ? L"-" : L"";
    s += std::to_wstring(magnitude / 10000);
    std::uint64_t fraction = magnitude % 10000;
    if (fraction != 0) {
        std::wstring places = std::to_wstring(fraction);
        // Pads to four places so a fraction of 5 becomes "0005", that is 0.0005, before the
        // trailing zeros are cut.
        places.insert(0, 4 - places.size(), L'0');
        places.erase(places.find_last_not_of(L'0') + 1);
        s += LocaleChar(LOCALE_SDECIMAL, L'.');
        s += places;
    }
    return s;
}

template <typename Int>
Int CheckedRound(double v)
{
    // NaN fails both comparisons below and would pass the range test, so it is rejected first.
    if (std::isnan(v)) throw Overflow();
    double r = RoundHalfEven(v);
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max()))
        throw Overflow();
    return static_cast<Int>(r);
}

}  // namespace

double RoundHalfEven(double value)
{
    double floor = std::floor(value);
    double diff = value - floor;
    // Example: 2.5 has floor 2 and diff 0.5, and 2 is even, giving 2. For 3.5 the result is 4. For
    // -2.5 the floor is -3, fmod gives -1, so the result is -2.
    if (diff > 0.5) return floor + 1;
    if (diff < 0.5) return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

std::optional<double> ParseLocaleNumber(std::wstring_view text)
{
    const wchar_t dec = LocaleChar(LOCALE_SDECIMAL, L'.');
    const wchar_t group = LocaleChar(LOCALE_STHOUSAND, L',');

    size_t i = 0, n = text.size();
    auto skipSpaces = [&] { while (i < n && std::iswspace(text[i])) ++i; };
    skipSpaces();
    std::string plain;  // C-locale form for strtod
    if (i < n && (text[i] == L'+' || text[i] == L'-')) {
        if (text[i] == L'-') plain += '-';
        ++i;
    }
    bool digits = false;
    for (; i < n; ++i) {
        wchar_t c = text[i];
        if (c >= L'0' && c <= L'9') { plain += static_cast<char>(c); digits = true; }
        else if (c == group && c != dec && digits) continue;
        else break;
    }
    if (i < n && text[i] == dec) {
        plain += '.';
        for (++i; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i) {
            plain += static_cast<char>(text[i]);
            digits = true;
        }
    }
    // At least one digit must precede any exponent, so "." and "e5" are rejected.
    if (!digits) return std::nullopt;
    if (i < n && (text[i] == L'e' || text[i] == L'E')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < n && (text[j] == L'+' || text[j] == L'-')) exp += static_cast<char>(text[j++]);
        bool expDigits = false;
        for (; j < n && text[j] >= L'0' && text[j] <= L'9'; ++j) {
            exp += static_cast<char>(text[j]);
            expDigits = true;
        }
        // An 'e' without digits rejects the whole text rather than ending the number before it.
        if (!expDigits) return std::nullopt;
        plain += exp;
        i = j;
    }
    skipSpaces();
    // Any character left after trailing spaces means the text is not a number.
    if (i != n) return std::nullopt;
    double v = std::strtod(plain.c_str(), nullptr);
    // Values too large for a double are refused.
    if (std::isinf(v)) return std::nullopt;
    return v;
}

ValueKind Variant::Kind() const noexcept
{
    // Indexed by the variant's alternative order, so this table must list kinds in exactly the
    // order of m_value's alternatives.
    static constexpr ValueKind kinds[] = {KindEmpty, KindInt16, KindInt32, KindSingle, KindDouble, KindCurrency,
                                        KindDate, KindText, KindBoolean, KindByte, KindByteArray};
    return kinds[m_value.index()];
}

bool Variant::IsNumeric() const
{
    switch (Kind()) {
    case KindInt16: case KindInt32: case KindSingle: case KindDouble:
    case KindCurrency: case KindBoolean: case KindByte:
        return true;
    case KindText:
        return ParseLocaleNumber(std::get<std::wstring>(m_value)).has_value();
    default:
        return false;
    }
}

std::wstring Variant::ToText() const
{
    switch (Kind()) {
    case KindEmpty: return {};
    case KindInt16: return std::to_wstring(std::get<std::int16_t>(m_value));
    case KindInt32: return std::to_wstring(std::get<std::int32_t>(m_value));
    case KindByte: return std::to_wstring(std::get<std::uint8_t>(m_value));
    case KindSingle: return FormatFloat(std::get<float>(m_value), 7);
    case KindDouble: return FormatFloat(std::get<double>(m_value), 15);
    case KindCurrency: return FormatCurrency(std::get<Currency>(m_value).scaled);
    case KindDate: return FormatFloat(std::get<Date>(m_value).days, 15);
    // Any nonzero bit pattern reads as True.
    case KindBoolean: return std::get<Boolean>(m_value).bits != 0 ? L"True" : L"False";
    case KindText: return std::get<std::wstring>(m_value);
    case KindByteArray: {
        const auto& b = std::get<ByteArray>(m_value);
        return FromAnsi(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
    }
    throw TypeMismatch();
}

double Variant::ToDouble() const
{
    switch (Kind()) {
    case KindEmpty: return 0;
    case KindInt16: return std::get<std::int16_t>(m_value);
    case KindInt32: return std::get<std::int32_t>(m_value);
    case KindByte: return std::get<std::uint8_t>(m_value);
    case KindSingle: return std::get<float>(m_value);
    case KindDouble: return std::get<double>(m_value);
    case KindCurrency: return static_cast<double>(std::get<Currency>(m_value).scaled) / 10000.0;
    case KindDate: return std::get<Date>(m_value).days;
    case KindBoolean: return std::get<Boolean>(m_value).bits != 0 ? -1 : 0;
    case KindText: {
        const auto& s = std::get<std::wstring>(m_value);
        if (auto v = ParseLocaleNumber(s)) return *v;
        // Checked only after the number parse fails, ignoring case; true gives -1, matching the
        // Boolean kind.
        if (_wcsicmp(s.c_str(), L"True") == 0) return -1;
        if (_wcsicmp(s.c_str(), L"False") == 0) return 0;
        throw TypeMismatch();
    }
    case KindByteArray: break;
    }
    throw TypeMismatch();
}

// Example: the text "2.5" gives 2.5 and then 2, while 1E10 throws an overflow.
std::int32_t Variant::ToLong() const { return CheckedRound<std::int32_t>(ToDouble()); }

ByteArray Variant::ToBytes() const
{
    if (auto b = std::get_if<ByteArray>(&m_value)) return *b;
    if (auto s = std::get_if<std::wstring>(&m_value)) {
        std::string a = ToAnsi(*s);
        return ByteArray(a.begin(), a.end());
    }
    // An empty value gives an empty array; every other kind is a type mismatch.
    if (Kind() == KindEmpty) return {};
    throw TypeMismatch();
}
