// A value of any kind, as passed to and from the socket engine and the
// registry class. The kind numbers are the ones that identify values on
// the wire and in `varType` arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

enum ValueKind : int {
    KindEmpty = 0,
    KindInt16 = 2,      // 16-bit signed
    KindInt32 = 3,      // 32-bit signed
    KindSingle = 4,     // 32-bit IEEE 754
    KindDouble = 5,     // 64-bit IEEE 754
    KindCurrency = 6,   // 64-bit signed, the amount times 10,000
    KindDate = 7,       // 64-bit IEEE 754, days since 30 December 1899
    KindText = 8,
    KindBoolean = 11,   // 16-bit, true is -1
    KindByte = 17,
    KindByteArray = 8209,
};

using ByteArray = std::vector<std::uint8_t>;

class Variant {
public:
    // Distinct wrappers for kinds that share a C++ representation.
    struct Currency { std::int64_t scaled = 0; };   // amount * 10,000
    struct Date { double days = 0; };
    struct Boolean { std::int16_t bits = 0; };      // -1 true, 0 false; other patterns kept as they are

    Variant() = default;
    Variant(std::int16_t v) : m_value(v) {}
    Variant(std::int32_t v) : m_value(v) {}
    Variant(float v) : m_value(v) {}
    Variant(double v) : m_value(v) {}
    Variant(Currency v) : m_value(v) {}
    Variant(Date v) : m_value(v) {}
    Variant(std::wstring v) : m_value(std::move(v)) {}
    Variant(const wchar_t* v) : m_value(std::wstring(v)) {}
    Variant(bool v) : m_value(Boolean{static_cast<std::int16_t>(v ? -1 : 0)}) {}
    Variant(Boolean v) : m_value(v) {}
    Variant(std::uint8_t v) : m_value(v) {}
    Variant(ByteArray v) : m_value(std::move(v)) {}

    ValueKind Kind() const noexcept;
    bool IsEmpty() const noexcept { return Kind() == KindEmpty; }
    // True for the numeric kinds, and for a text that reads as a number.
    bool IsNumeric() const;

    // Conversions; each raises error 13 (type mismatch) for a value that has
    // no such reading and error 6 (overflow) for one out of range.
    std::wstring ToText() const;
    std::int32_t ToLong() const;        // nearest, a half going to the even neighbour
    double ToDouble() const;
    ByteArray ToBytes() const;          // a byte array as it is; a text as its ANSI bytes

    // Direct access for callers that know the kind.
    template <typename T> const T* Get() const noexcept { return std::get_if<T>(&m_value); }

    bool operator==(const Variant& other) const = default;

private:
    std::variant<std::monostate, std::int16_t, std::int32_t, float, double, Currency, Date,
                 std::wstring, Boolean, std::uint8_t, ByteArray> m_value;

    friend bool operator==(const Currency& a, const Currency& b) { return a.scaled == b.scaled; }
    friend bool operator==(const Date& a, const Date& b) { return a.days == b.days; }
    friend bool operator==(const Boolean& a, const Boolean& b) { return a.bits == b.bits; }
};

// Reads a number written in the user's locale format (its decimal and
// grouping separators), with optional sign, surrounding spaces and an
// exponent. Empty when the text is no number.
std::optional<double> ParseLocaleNumber(std::wstring_view text);

// Rounds to the nearest integer, a fraction of exactly one half going to
// the even neighbour.
double RoundHalfEven(double value);
