// AppList: the XmlLite reader over the answer, entry by entry.
#include "players/AppList.h"

#include <winsock2.h>
#include <windows.h>
#include <objidl.h>
#include <xmllite.h>

#include <algorithm>
#include <cwctype>

#include "support/ComRef.h"
#include "support/SystemLibrary.h"

namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
using CreateMemStreamFunction = IStream*(WINAPI*)(const BYTE*, UINT);

// Both libraries are loaded on first use, as for the device-info.
CreateXmlReaderFunction CreateXmlReaderEntry()
{
    static CreateXmlReaderFunction entry =
        SystemLibraryEntry<CreateXmlReaderFunction>("xmllite.dll", "CreateXmlReader");
    return entry;
}

CreateMemStreamFunction CreateMemStreamEntry()
{
    static CreateMemStreamFunction entry = [] {
        auto f = SystemLibraryEntry<CreateMemStreamFunction>("shlwapi.dll", "SHCreateMemStream");
        return f ? f : SystemLibraryEntry<CreateMemStreamFunction>("shlwapi.dll", MAKEINTRESOURCEA(12));
    }();
    return entry;
}

// Control characters removed, blanks around trimmed, at most `cap`
// characters (a surrogate pair is one).
std::wstring Shown(std::wstring_view text, std::size_t cap)
{
    std::wstring out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size() && characters < cap; ++i) {
        wchar_t c = text[i];
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
        if (c == L' ' && out.empty()) continue;
        out.push_back(c);
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff)
            out.push_back(text[++i]);
        ++characters;
    }
    while (!out.empty() && std::iswspace(out.back())) out.pop_back();
    return out;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string PathPart(const std::wstring& id)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : Utf8(id)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(Hex[c >> 4]);
            out.push_back(Hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

std::string AppIconPath(const std::wstring& id) { return "/query/icon/" + PathPart(id); }
std::string AppLaunchPath(const std::wstring& id) { return "/launch/" + PathPart(id); }

std::optional<std::vector<PlayerApp>> ParseAppList(std::string_view document)
{
    CreateXmlReaderFunction createReader = CreateXmlReaderEntry();
    CreateMemStreamFunction createStream = CreateMemStreamEntry();
    if (!createReader || !createStream || document.empty() || document.size() > 0x7fffffff) return std::nullopt;

    ComRef<IStream> stream;
    *stream.put() = createStream(reinterpret_cast<const BYTE*>(document.data()), static_cast<UINT>(document.size()));
    ComRef<IXmlReader> reader;
    if (!stream.get() || FAILED(createReader(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.put()), nullptr)))
        return std::nullopt;
    reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    reader->SetProperty(XmlReaderProperty_MaxElementDepth, 32);
    if (FAILED(reader->SetInput(stream.get()))) return std::nullopt;

    std::vector<PlayerApp> apps;
    std::size_t appCount = 0, inputCount = 0;
    struct Open {
        std::wstring id, type, text;
    };
    std::optional<Open> open;   // the <app> element being read
    bool rootSeen = false;
    // Ends the open entry: kept when it has an id of its own and room.
    auto close = [&] {
        if (!open) return;
        Open entry = std::move(*open);
        open.reset();
        if (entry.id.empty() || entry.id.size() > MaxAppId) return;
        bool input = entry.type == L"tvin";
        if (!input && entry.type != L"appl" && !entry.type.empty()) return;
        if (std::any_of(apps.begin(), apps.end(), [&](const PlayerApp& a) { return a.id == entry.id; })) return;
        std::size_t& count = input ? inputCount : appCount;
        if (count >= (input ? MaxInputs : MaxApps)) return;
        ++count;
        std::wstring name = Shown(entry.text, MaxAppName);
        apps.push_back({entry.id, name.empty() ? Shown(entry.id, MaxAppName) : name, input});
    };

    // The depth is counted here, element by element: readers differ in the
    // depth they give an end tag.
    std::size_t level = 0;   // elements open around the reader's position
    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader->Read(&type)) == S_OK) {
        const WCHAR* value = nullptr;
        UINT length = 0;
        switch (type) {
        case XmlNodeType_Element: {
            if (FAILED(reader->GetLocalName(&value, &length))) return std::nullopt;
            std::wstring_view name(value, length);
            const bool empty = reader->IsEmptyElement();
            const std::size_t at = level;
            if (!empty) ++level;
            if (at == 0) {
                if (name != L"apps") return std::nullopt;
                rootSeen = true;
                break;
            }
            if (at != 1 || name != L"app") break;
            open = Open{};
            for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
                const WCHAR* attribute = nullptr;
                UINT attributeLength = 0;
                if (FAILED(reader->GetLocalName(&attribute, &attributeLength)) ||
                    FAILED(reader->GetValue(&value, &length)))
                    continue;
                std::wstring_view attributeName(attribute, attributeLength);
                if (attributeName == L"id") open->id.assign(value, length);
                if (attributeName == L"type") open->type.assign(value, length);
            }
            if (empty) close();
            break;
        }
        case XmlNodeType_EndElement:
            if (level > 0) --level;
            if (level == 1) close();
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace:
            // Enough text for a capped name, never more.
            if (open && level == 2 && open->text.size() < 4 * MaxAppName &&
                SUCCEEDED(reader->GetValue(&value, &length)))
                open->text.append(value, std::min<std::size_t>(length, 4 * MaxAppName));
            break;
        default:
            break;
        }
    }
    if (FAILED(hr) || !rootSeen) return std::nullopt;
    return apps;
}
