// TextHandling: delimited fields of a text. See the header for
// the widths and the failures.
#include "support/TextHandling.h"

#include <windows.h>

#include <limits>

#include "support/RaisedError.h"

namespace TextHandling {

namespace {

// The bound for the 16-bit results and for the 16-bit text length.
constexpr std::int32_t MaxInt16 = std::numeric_limits<std::int16_t>::max();

[[noreturn]] void RaiseOverflow(const wchar_t* routine)
{
    throw RaisedError(RuntimeError::Overflow, std::wstring(L"TextHandling.") + routine, L"Overflow");
}

[[noreturn]] void RaiseInvalidCall(const wchar_t* routine)
{
    throw RaisedError(RuntimeError::InvalidCall, std::wstring(L"TextHandling.") + routine,
                      L"Invalid procedure call or argument");
}

// A value that must fit a signed 16-bit result.
std::int16_t Narrow16(std::int32_t value, const wchar_t* routine)
{
    // A result outside -32768..32767 raises error 6 instead of wrapping.
    if (value > MaxInt16 || value < std::numeric_limits<std::int16_t>::min()) RaiseOverflow(routine);
    return static_cast<std::int16_t>(value);
}

// The 16-bit routines count positions in a 16-bit counter: a longer text
// overflows it before any answer is known.
void Check16BitLength(std::wstring_view text, const wchar_t* routine)
{
    // A text of 32768 units or more raises error 6, even when the answer would be small.
    if (text.size() > static_cast<size_t>(MaxInt16)) RaiseOverflow(routine);
}

// Lower case as the system maps it, one UTF-16 unit for one, so positions
// stay where they were.
std::wstring Lower(std::wstring_view text)
{
    std::wstring out(text);
    // CharLowerBuffW lowers in place, one unit for one, so lengths and positions stay the same.
    if (!out.empty()) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
    return out;
}

std::wstring_view OrSpace(std::wstring_view delimiter)
{
    // An empty delimiter stands for a single space in every routine that calls this.
    return delimiter.empty() ? std::wstring_view(L" ") : delimiter;
}

std::int32_t Length(std::wstring_view text) { return static_cast<std::int32_t>(text.size()); }

// The characters from 1-based position `start` on equal `what` (a match
// needs all of `what` inside the text).
bool MatchesAt(std::wstring_view text, std::int32_t start, std::wstring_view what)
{
    size_t from = static_cast<size_t>(start - 1);
    // A start below 1 wraps to a huge offset and fails the bound check. At the end of the text,
    // only an empty `what` matches.
    return from <= text.size() && text.substr(from, what.size()) == what;
}

// The index clamped to the last field, as GetField and FieldBound do.
std::int16_t ClampIndex(std::wstring_view text, std::int16_t index, std::wstring_view delimiter,
                        const wchar_t* routine)
{
    // A negative index raises error 5. An index past the last field is clamped: in "a,b,c" with
    // ",", the count is 3, so index 7 reads field 2.
    if (index < 0) RaiseInvalidCall(routine);
    std::uint8_t count = FieldCount(text, delimiter);
    if (index >= count) index = static_cast<std::int16_t>(count - 1);
    return index;
}

}  // namespace

std::int16_t CountFieldsByChar(std::wstring_view strText, std::wstring_view strDelimiter)
{
    Check16BitLength(strText, L"CountFieldsByChar");
    std::int32_t count = 1;
    // Only a one-unit delimiter is counted, case-sensitively: "a,b,c" with "," gives 3. A longer
    // delimiter always gives 1 field, so the clamp sends every index to field 0.
    if (strDelimiter.size() == 1) {
        for (wchar_t c : strText)
            if (c == strDelimiter[0]) ++count;
    }
    return Narrow16(count, L"CountFieldsByChar");
}

std::uint8_t FieldCount(std::wstring_view strText, std::wstring_view strDelimiter)
{
    std::int16_t count = CountFieldsByChar(strText, OrSpace(strDelimiter));
    // More than 255 fields raises error 6.
    if (count > 255) RaiseOverflow(L"FieldCount");
    return static_cast<std::uint8_t>(count);
}

std::int16_t FindNthDelimiter(std::wstring_view strText, std::wstring_view strDelimiter, std::int16_t intN)
{
    Check16BitLength(strText, L"FindNthDelimiter");
    if (intN >= 1) {
        std::int32_t found = 0;
        // The last position where the whole delimiter still fits. A delimiter longer than the text
        // makes this 0 or less, and nothing is searched.
        const std::int32_t lastStart = Length(strText) - Length(strDelimiter) + 1;
        for (std::int32_t j = 1; j <= lastStart; ++j) {
            // Matches are tested at every position and are case-sensitive: in "a,b,c" the 2nd ","
            // is at 4.
            if (MatchesAt(strText, j, strDelimiter) && ++found == intN)
                return Narrow16(j, L"FindNthDelimiter");
        }
    }
    // When there is no N-th delimiter, or N is below 1, the answer is one past the end, as if a
    // delimiter followed the text: 6 for "a,b,c".
    return Narrow16(Length(strText) + 1, L"FindNthDelimiter");
}

std::int32_t FindDelimiterBackward(std::wstring_view strText, std::int32_t lngPosition,
                                   std::wstring_view strDelimiter)
{
    // Both sides are lowered, so this search ignores case, unlike FindNthDelimiter.
    const std::wstring text = Lower(strText);
    const std::wstring delimiter = Lower(OrSpace(strDelimiter));
    // A start past the end holds no whole delimiter.
    std::int32_t j = lngPosition > Length(text) ? Length(text) : lngPosition;
    for (; j >= 1; --j)
        if (MatchesAt(text, j, delimiter)) return j;
    // 0 when no delimiter starts at or before the position.
    return 0;
}

std::int32_t CountCharUpTo(std::wstring_view strText, std::int32_t lngPosition)
{
    if (lngPosition > Length(strText)) lngPosition = Length(strText);
    if (lngPosition < 1) return 0;
    const std::wstring text = Lower(strText.substr(0, static_cast<size_t>(lngPosition)));
    // The unit at the (clamped) position is the one counted, case-insensitively, up to and
    // including it: in "a,b,c" at 4 it is ",", and there are 2.
    const wchar_t wanted = text.back();
    std::int32_t count = 0;
    for (wchar_t c : text)
        if (c == wanted) ++count;
    return count;
}

std::int32_t FieldIndexAt(std::wstring_view strText, std::int32_t lngCaret, std::wstring_view strDelimiter)
{
    // Gives the 0-based field holding the caret for a one-unit delimiter. In "a,b,c", caret 5
    // finds "," at 4, and the count of "," up to 4 is 2. A caret in field 0 finds no delimiter, so
    // the count is 0.
    return CountCharUpTo(strText, FindDelimiterBackward(strText, lngCaret, strDelimiter));
}

std::wstring GetField(std::wstring_view strText, std::int16_t intIndex, std::wstring_view strDelimiter)
{
    const std::wstring_view delimiter = OrSpace(strDelimiter);
    const std::int16_t index = ClampIndex(strText, intIndex, delimiter, L"GetField");
    if (index == 0) {
        std::int16_t first = FindNthDelimiter(strText, delimiter, 1);
        // Field 0 is the first - 1 units before the first delimiter, or the whole text when there
        // is none.
        return std::wstring(strText.substr(0, static_cast<size_t>(first - 1)));
    }
    // index <= 254 after the clamp, so index + 1 fits.
    std::int16_t p = FindNthDelimiter(strText, delimiter, index);
    std::int16_t q = FindNthDelimiter(strText, delimiter, static_cast<std::int16_t>(index + 1));
    // p is the 1-based position of the delimiter before the field, so as a 0-based offset it
    // points just past a one-unit delimiter. For "a,b,c" index 1: p = 2, q = 4, giving "b".
    return std::wstring(strText.substr(static_cast<size_t>(p), static_cast<size_t>(q - p - 1)));
}

std::wstring LastField(std::wstring_view strText, std::wstring_view strDelimiter)
{
    const std::wstring_view delimiter = OrSpace(strDelimiter);
    // The count is at least 1, so the last index is never negative.
    return GetField(strText, static_cast<std::int16_t>(FieldCount(strText, delimiter) - 1), delimiter);
}

std::int16_t FieldBound(std::wstring_view strText, std::int16_t intIndex, bool blnStart,
                        std::wstring_view strDelimiter)
{
    const std::wstring_view delimiter = OrSpace(strDelimiter);
    const std::int16_t index = ClampIndex(strText, intIndex, delimiter, L"FieldBound");
    if (blnStart) {
        // The start is the 1-based position of the field's first unit: "a,b,c" index 1 gives 2 + 1
        // = 3.
        if (index == 0) return 1;
        return Narrow16(FindNthDelimiter(strText, delimiter, index) + 1, L"FieldBound");
    }
    // For field 0 the end answer is its length, which is also its last position.
    if (index == 0) return static_cast<std::int16_t>(FindNthDelimiter(strText, delimiter, 1) - 1);
    std::int32_t before = FindNthDelimiter(strText, delimiter, index);
    std::int32_t after = FindNthDelimiter(strText, delimiter, static_cast<std::int16_t>(index + 1));
    // For a later field the answer is its length (q - p - 1): "a,b,c" index 1 gives 1.
    return static_cast<std::int16_t>(after - before - 1);
}

bool HasField(std::wstring_view strText, std::wstring_view strWanted, std::wstring_view strDelimiter)
{
    const std::wstring_view delimiter = OrSpace(strDelimiter);
    const std::wstring wanted = Lower(strWanted);
    const std::uint8_t count = FieldCount(strText, delimiter);
    // Whole fields are compared case-insensitively; a match inside a field does not count.
    for (std::int16_t i = 0; i < count; ++i)
        if (Lower(GetField(strText, i, delimiter)) == wanted) return true;
    return false;
}

std::wstring ReplaceFields(std::wstring_view strText, std::wstring_view strWanted,
                           std::wstring_view strReplacement, std::wstring_view strDelimiter)
{
    const std::wstring_view delimiter = OrSpace(strDelimiter);
    const std::wstring wanted = Lower(strWanted);
    std::wstring text(strText);
    // The fields are counted once, before any replacement; each is then read
    // from the text as replaced so far.
    const std::uint8_t count = FieldCount(text, delimiter);
    for (std::int16_t i = 0; i < count; ++i)
        if (Lower(GetField(text, i, delimiter)) == wanted) text = SetField(text, i, strReplacement, delimiter);
    return text;
}

std::wstring SetField(std::wstring_view strText, std::int16_t intIndex, std::wstring_view strNewField,
                      std::wstring_view strDelimiter)
{
    if (intIndex < 0) RaiseInvalidCall(L"SetField");
    const std::wstring_view delimiter = OrSpace(strDelimiter);
    const std::uint8_t count = FieldCount(strText, delimiter);
    std::wstring out;
    // An index past the last field appends a delimiter and the new field: "a,b" with index 5 gives
    // "a,b,x".
    if (intIndex >= count) {
        out.append(strText).append(delimiter).append(strNewField);
        return out;
    }
    // The text is rebuilt field by field, joined by the delimiter, with only the chosen field
    // swapped.
    for (std::int16_t i = 0; i < count; ++i) {
        if (i > 0) out.append(delimiter);
        if (i == intIndex) out.append(strNewField);
        else out.append(GetField(strText, i, delimiter));
    }
    return out;
}

}  // namespace TextHandling
