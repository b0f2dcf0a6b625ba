// XmlReading: XmlLite over a memory stream.
#include "players/XmlReading.h"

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
    if (FAILED(reader->SetInput(m_stream.get()))) return;
    std::swap(*m_reader.put(), *reader.put());
}

std::wstring XmlAttribute(IXmlReader& reader, const wchar_t* name)
{
    std::wstring value;
    if (reader.MoveToAttributeByName(name, nullptr) != S_OK) return value;
    const WCHAR* text = nullptr;
    UINT length = 0;
    if (SUCCEEDED(reader.GetValue(&text, &length))) value.assign(text, length);
    reader.MoveToElement();
    return value;
}

std::wstring XmlTrimmed(const std::wstring& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && std::iswspace(text[first])) ++first;
    while (last > first && std::iswspace(text[last - 1])) --last;
    return text.substr(first, last - first);
}
