#include "net/WireText.h"

#include <windows.h>

#include <algorithm>

namespace WireText {
namespace {

// Where a piece of bytes that would end at `end` may end without cutting a
// character of the ANSI code page in two.
std::size_t ByteCut(const std::uint8_t* bytes, std::size_t start, std::size_t end, std::size_t count,
                    UINT codePage)
{
    if (end >= count) return count;
    if (codePage == CP_ACP) codePage = GetACP();
    CPINFO info{};
    if (!GetCPInfo(codePage, &info) || info.MaxCharSize < 2) return end;
    if (codePage == CP_UTF8) {
        std::size_t cut = end;
        // Back to the first byte of the sequence that holds the cut.
        while (cut > start && cut > end - 3 && (bytes[cut] & 0xC0) == 0x80) --cut;
        return cut > start ? cut : end;
    }
    // Double-byte code pages: a lead byte is known only by walking from a
    // known character start.
    std::size_t at = start;
    while (at < end) at += IsDBCSLeadByteEx(codePage, bytes[at]) ? 2 : 1;
    return at == end ? end : end - 1;
}

std::size_t TextCut(std::wstring_view text, std::size_t end)
{
    if (end >= text.size()) return text.size();
    bool highHalf = text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF;
    return highHalf && end > 1 ? end - 1 : end;
}

}  // namespace

std::wstring FromBytes(const std::uint8_t* bytes, std::size_t count, std::size_t piece, unsigned codePage)
{
    std::wstring out;
    piece = std::clamp<std::size_t>(piece, 4, INT_MAX);
    for (std::size_t start = 0; start < count;) {
        std::size_t end = ByteCut(bytes, start, start + std::min(piece, count - start), count, codePage);
        const char* from = reinterpret_cast<const char*>(bytes + start);
        int length = static_cast<int>(end - start);
        int n = MultiByteToWideChar(codePage, 0, from, length, nullptr, 0);
        if (n > 0) {
            std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(n));
            MultiByteToWideChar(codePage, 0, from, length, out.data() + at, n);
        }
        start = end;
    }
    return out;
}

std::vector<std::uint8_t> ToBytes(std::wstring_view text, std::size_t piece, unsigned codePage)
{
    std::vector<std::uint8_t> out;
    piece = std::clamp<std::size_t>(piece, 2, INT_MAX / 4);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = TextCut(text, start + std::min(piece, text.size() - start));
        const wchar_t* from = text.data() + start;
        int length = static_cast<int>(end - start);
        int n = WideCharToMultiByte(codePage, 0, from, length, nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            std::size_t at = out.size();
            out.resize(at + static_cast<std::size_t>(n));
            WideCharToMultiByte(codePage, 0, from, length, reinterpret_cast<char*>(out.data() + at), n, nullptr,
                                nullptr);
        }
        start = end;
    }
    return out;
}

}  // namespace WireText
