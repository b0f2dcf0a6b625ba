// DottedAddress: dotted IPv4 address texts as the system's conversion
// must see them.
#pragma once

#include <cstdint>
#include <string>

// The text to connect to for a typed address text: each field's leading
// zeros dropped ("192.168.001.010" gives "192.168.1.10"), because the
// system's address conversion reads a field with a leading zero as octal
// (010 is 8, and 08 no address at all). A field of zeros keeps one "0".
// Text with any character other than digits and dots comes back unchanged.
std::wstring DecimalAddress(const std::wstring& text);

// "a.b.c.d" for an IPv4 address as the system holds it (network byte
// order, as in in_addr.s_addr).
std::string DottedText(std::uint32_t networkOrder);
