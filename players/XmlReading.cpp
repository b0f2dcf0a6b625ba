// XmlReading: XmlLite over a memory stream, and the element walk.
#include "players/XmlReading.h"

#include <algorithm>
#include <cwctype>

#include "support/SystemLibrary.h"

namespace {

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
using CreateMemStreamFunction = IStream*(WINAPI*)(const BYTE*, UINT);

CreateXmlReaderFunction CreateXmlReaderEntry()
{
    static CreateXmlReaderFunction entry =
        SystemLibraryEntry<CreateXmlReaderFunction>("xmllite.dll", "CreateXmlReader");
    return entry;
}

CreateMemStreamFunction CreateMemStreamEntry()
{
    // Exported by name since Windows Vista; by ordinal 12 before that.
    static CreateMemStreamFunction entry = [] {
        auto f = SystemLibraryEntry<CreateMemStreamFunction>("shlwapi.dll", "SHCreateMemStream");
        return f ? f : SystemLibraryEntry<CreateMemStreamFunction>("shlwapi.dll", MAKEINTRESOURCEA(12));
    }();
    return entry;
}

}  // namespace

XmlDocumentReader::XmlDocumentReader(std::string_view document)
{
    CreateXmlReaderFunction createReader = CreateXmlReaderEntry();
    CreateMemStreamFunction createStream = CreateMemStreamEntry();
    if (!createReader || !createStream || document.empty() || document.size() > 0x7fffffff) return;
    *m_stream.put() = createStream(reinterpret_cast<const BYTE*>(document.data()), static_cast<UINT>(document.size()));
    if (!m_stream.get()) return;
    ComRef<IXmlReader> reader;
    if (FAILED(createReader(__uuidof(IXmlReader), reinterpret_cast<void**>(reader.put()), nullptr))) return;
    if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit))) return;
    // A stop for whatever reads this reader, one level beyond the walk's
    // cap: readers differ in whether the root counts (Wine's stops at 31
    // levels for a cap of 32). A reader without it still reads; the walk
    // keeps its own count.
    reader->SetProperty(XmlReaderProperty_MaxElementDepth, MaxXmlDepth + 1);
    if (FAILED(reader->SetInput(m_stream.get()))) return;
    std::swap(*m_reader.put(), *reader.put());
}

std::wstring XmlElement::Attribute(std::wstring_view name) const
{
    for (const auto& [attribute, value] : attributes)
        if (attribute == name) return value;
    return std::wstring();
}

bool ReadXmlElements(std::string_view document, std::wstring_view root,
                     const std::function<void(const XmlElement&)>& visit, std::size_t textCap)
{
    XmlDocumentReader opened(document);
    IXmlReader* reader = opened.get();
    if (!reader) return false;

    // The elements open around the reader's position, outermost first. The
    // depth is counted here, element by element: readers differ in the
    // depth they give an end tag.
    std::vector<XmlElement> open;
    bool rootSeen = false;
    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader->Read(&type)) == S_OK) {
        const WCHAR* value = nullptr;
        UINT length = 0;
        switch (type) {
        case XmlNodeType_Element: {
            if (open.size() >= MaxXmlDepth || FAILED(reader->GetLocalName(&value, &length))) return false;
            XmlElement element;
            element.name.assign(value, length);
            element.depth = open.size();
            if (element.depth == 0) {
                if (element.name != root) return false;
                rootSeen = true;
            }
            // Asked on the element itself, before the attributes.
            const bool empty = reader->IsEmptyElement();
            for (HRESULT a = reader->MoveToFirstAttribute(); a == S_OK; a = reader->MoveToNextAttribute()) {
                const WCHAR* name = nullptr;
                UINT nameLength = 0;
                if (FAILED(reader->GetQualifiedName(&name, &nameLength)) || FAILED(reader->GetValue(&value, &length)))
                    continue;
                element.attributes.emplace_back(std::wstring(name, nameLength), std::wstring(value, length));
            }
            reader->MoveToElement();
            if (empty)
                visit(element);
            else
                open.push_back(std::move(element));
            break;
        }
        case XmlNodeType_EndElement: {
            if (open.empty()) return false;
            XmlElement element = std::move(open.back());
            open.pop_back();
            visit(element);
            break;
        }
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace:
            if (!open.empty() && open.back().text.size() < textCap && SUCCEEDED(reader->GetValue(&value, &length))) {
                std::wstring& text = open.back().text;
                text.append(value, std::min<std::size_t>(length, textCap - text.size()));
            }
            break;
        default:
            break;
        }
    }
    // An element still open: the document was cut short, and the reader
    // let it end without an error.
    return SUCCEEDED(hr) && rootSeen && open.empty();
}

std::wstring XmlTrimmed(const std::wstring& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first])) ++first;
    while (last > first && std::iswspace(text[last - 1])) --last;
    return text.substr(first, last - first);
}
