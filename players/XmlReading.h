// XmlReading: the system's XML reader (XmlLite) over a document held in
// memory, for the small documents players answer with, and one walk over
// the elements of such a document. xmllite.dll and the memory stream of
// shlwapi.dll are loaded on first use, as the other libraries the remote
// needs only after start-up. Document types are prohibited (no entity of
// the player's own, and none expanded), and elements nest at most
// MaxXmlDepth deep.
#pragma once

#include <objidl.h>
#include <xmllite.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/ComRef.h"

// Far deeper than any player's answer; a deeper document is refused.
constexpr unsigned MaxXmlDepth = 32;
// The text of one element kept by the walk (characters); beyond it the
// text is cut.
constexpr std::size_t DefaultXmlTextCap = 1024;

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

// One element as the walk hands it over: its local name, its depth (0 for
// the root), its attributes by their names as written, and its own text
// (text, CDATA and blanks directly inside it, not its children's; at most
// the walk's cap).
struct XmlElement {
    std::wstring name;
    std::size_t depth = 0;
    std::vector<std::pair<std::wstring, std::wstring>> attributes;
    std::wstring text;

    // The value of attribute `name`; "" when it has none of that name.
    std::wstring Attribute(std::wstring_view name) const;
};

// Hands every element of `document` to `visit` once its end is read (so
// with all its text; an element's children come before it, siblings in
// their order). False when the document is empty, not well-formed (as
// the system's reader finds it: Wine's lets a document end inside its
// root), holds a document type, nests deeper than MaxXmlDepth (counting
// the root), or has a root not named
// `root`; the elements handed over before that was known are then to be
// forgotten by the caller. A root of another name is refused before any
// element is handed over.
bool ReadXmlElements(std::string_view document, std::wstring_view root,
                     const std::function<void(const XmlElement&)>& visit, std::size_t textCap = DefaultXmlTextCap);

// `text` without white space around it.
std::wstring XmlTrimmed(const std::wstring& text);
