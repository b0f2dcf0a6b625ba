// TextHandling: routines that treat a text as a list of fields
// separated by a delimiter text. The address filter uses
// FieldCount, FieldIndexAt and GetField with the delimiter ".".
//
// Positions are 1-based (position 1 is the first character); a caret
// position counts the characters before the caret. Fields are numbered
// from 0 and may be empty; the empty text is one empty field.
//
// The routines keep fixed widths: 16-bit counts and positions in
// CountFieldsByChar, FindNthDelimiter, GetField, FieldBound and SetField,
// an 8-bit count from FieldCount, 32-bit positions elsewhere. Where a value
// does not fit its width the routine raises RaisedError 6 ("Overflow")
// instead of returning a wrong result:
//   - FieldCount (and every routine that calls it) for more than 255 fields;
//   - CountFieldsByChar and FindNthDelimiter (and their callers) for texts
//     longer than 32,767 characters, or a result beyond 32,767.
// A negative field index raises RaisedError 5 ("Invalid procedure call or
// argument") in GetField, FieldBound and SetField: it names no field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TextHandling {

// 1 plus the number of characters equal to the whole delimiter; a
// delimiter of more than one character never matches, giving 1.
std::int16_t CountFieldsByChar(std::wstring_view strText, std::wstring_view strDelimiter);

// CountFieldsByChar with an empty delimiter meaning a single space, as an
// unsigned 8-bit count.
std::uint8_t FieldCount(std::wstring_view strText, std::wstring_view strDelimiter);

// The start position of the n-th (possibly overlapping) occurrence of the
// delimiter, or the text's length plus 1 when n < 1 or there are fewer.
std::int16_t FindNthDelimiter(std::wstring_view strText, std::wstring_view strDelimiter, std::int16_t intN);

// The highest start position at or below lngPosition where the delimiter
// occurs, ignoring case; 0 when none. Empty delimiter means a space.
std::int32_t FindDelimiterBackward(std::wstring_view strText, std::int32_t lngPosition,
                                   std::wstring_view strDelimiter);

// How many of the characters 1..lngPosition equal the character at
// lngPosition, ignoring case (position clamped to the text's length).
std::int32_t CountCharUpTo(std::wstring_view strText, std::int32_t lngPosition);

// The index of the field in which a caret stands.
std::int32_t FieldIndexAt(std::wstring_view strText, std::int32_t lngCaret, std::wstring_view strDelimiter);

// Field intIndex, clamped to the last field.
std::wstring GetField(std::wstring_view strText, std::int16_t intIndex, std::wstring_view strDelimiter);

// Not called by the program.
std::wstring LastField(std::wstring_view strText, std::wstring_view strDelimiter);
std::int16_t FieldBound(std::wstring_view strText, std::int16_t intIndex, bool blnStart,
                        std::wstring_view strDelimiter);
bool HasField(std::wstring_view strText, std::wstring_view strWanted, std::wstring_view strDelimiter);
std::wstring ReplaceFields(std::wstring_view strText, std::wstring_view strWanted,
                           std::wstring_view strReplacement, std::wstring_view strDelimiter);
std::wstring SetField(std::wstring_view strText, std::int16_t intIndex, std::wstring_view strNewField,
                      std::wstring_view strDelimiter);

}  // namespace TextHandling
