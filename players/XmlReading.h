// XmlReading: the system's XML reader (XmlLite) over a document held in
// memory, for the small documents players answer with. xmllite.dll and the
// memory stream of shlwapi.dll are loaded on first use, as the other
// libraries the remote needs only after start-up. Document types are
// prohibited: no entity of the player's own, and none expanded.
#pragma once

#include <objidl.h>
#include <xmllite.h>

#include <string>
#include <string_view>

#include "support/ComRef.h"

// A reader positioned before the first node of `document`; holds nothing
// (get() is null) for an empty document, one beyond 2 GiB, or where the
// system lacks the reader.
class XmlDocumentReader {
public:
    explicit XmlDocumentReader(std::string_view document);
    IXmlReader* get() const noexcept { return m_reader.get(); }

private:
    ComRef<IStream> m_stream;
    ComRef<IXmlReader> m_reader;
};

// The value of attribute `name` of the element the reader is on; "" when
// it has none of that name.
std::wstring XmlAttribute(IXmlReader& reader, const wchar_t* name);

// `text` without white space around it.
std::wstring XmlTrimmed(const std::wstring& text);
