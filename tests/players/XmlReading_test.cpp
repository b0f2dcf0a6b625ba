// The element walk the player's answers are read with: which elements it
// hands over, in which order, with which depth, attributes and own text,
// where it cuts a long text, and the documents it refuses (a table of
// each).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "players/XmlReading.h"
#include "support/Ansi.h"

namespace {

// An element as a line: "depth name [attr=value ...] 'text'".
std::string Line(const XmlElement& element)
{
    std::string line = std::to_string(element.depth);
    line.append(" ").append(ToAnsi(element.name));
    for (const auto& [name, value] : element.attributes)
        line.append(" ").append(ToAnsi(name)).append("=").append(ToAnsi(value));
    return line.append(" '").append(ToAnsi(element.text)).append("'");
}

// `levels` elements each inside the one before, the outermost <r>.
std::string Nested(unsigned levels)
{
    std::string open = "<r>", close = "</r>";
    for (unsigned i = 1; i < levels; ++i) {
        open += "<e>";
        close.insert(0, "</e>");
    }
    return open + close;
}

TEST(XmlReading, ElementsComeWhenTheirEndIsRead)
{
    struct Case {
        const char* what;
        std::string document;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"children before their parent, siblings in order",
         "<r><a>1</a><b x=\"y\"><c/>2</b></r>", {"1 a '1'", "2 c ''", "1 b x=y '2'", "0 r ''"}},
        {"an element's own text, not its children's, blanks and CDATA kept",
         "<r> A <i>in</i> B<![CDATA[<C>]]></r>", {"1 i 'in'", "0 r ' A  B<C>'"}},
        {"attributes by the names written, entities read",
         "<r p:q=\"1\" id=\"a&amp;b\" xmlns:p=\"urn:x\"/>", {"0 r p:q=1 id=a&b xmlns:p=urn:x ''"}},
        {"a declaration, comments and processing instructions pass",
         "<?xml version=\"1.0\"?>\n<!-- c --><r><?pi x?>t<!-- c --></r>\n", {"0 r 't'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> lines;
        EXPECT_TRUE(ReadXmlElements(c.document, L"r", [&](const XmlElement& e) { lines.push_back(Line(e)); }));
        EXPECT_EQ(lines, c.lines);
    }
    // UTF-8 read to UTF-16.
    std::wstring text;
    ReadXmlElements("<r>K\xC3\xBC\xF0\x9F\x93\xBA</r>", L"r", [&](const XmlElement& e) { text = e.text; });
    EXPECT_EQ(text, L"K\u00fc\U0001F4FA");
    // An attribute asked for by name.
    ReadXmlElements("<r id=\"7\" ui-location=\"home\"/>", L"r", [](const XmlElement& e) {
        EXPECT_EQ(e.Attribute(L"ui-location"), L"home");
        EXPECT_EQ(e.Attribute(L"id"), L"7");
        EXPECT_EQ(e.Attribute(L"type"), L"");
    });
}

TEST(XmlReading, AnElementsTextIsCutAtTheCap)
{
    std::wstring text, inner;
    auto keep = [&](const XmlElement& e) { (e.depth == 0 ? text : inner) = e.text; };
    ASSERT_TRUE(ReadXmlElements("<r>" + std::string(5000, 'x') + "<i>" + std::string(10, 'y') + "</i>z</r>", L"r",
                                keep));
    EXPECT_EQ(text, std::wstring(DefaultXmlTextCap, L'x'));
    EXPECT_EQ(inner, std::wstring(10, L'y'));
    ASSERT_TRUE(ReadXmlElements("<r>abc<i>defgh</i>d</r>", L"r", keep, 4));
    EXPECT_EQ(text, L"abcd");
    EXPECT_EQ(inner, L"defg");
}

TEST(XmlReading, WhatIsNoDocumentOfTheRootIsRefused)
{
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"not XML", "Netflix"},
        {"another root", "<apps><r/></apps>"},
        {"not well-formed", "<r><a></r>"},
        {"a document type", "<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>"},
        {"nested deeper than the cap", Nested(MaxXmlDepth + 1)},
    };
    for (const auto& [what, document] : refused) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(ReadXmlElements(document, L"r", [](const XmlElement&) {}));
    }
    // A root of another name hands nothing over.
    int handed = 0;
    EXPECT_FALSE(ReadXmlElements("<apps><r/><r/></apps>", L"r", [&](const XmlElement&) { ++handed; }));
    EXPECT_EQ(handed, 0);
    // As deep as the cap is read whole.
    handed = 0;
    EXPECT_TRUE(ReadXmlElements(Nested(MaxXmlDepth), L"r", [&](const XmlElement&) { ++handed; }));
    EXPECT_EQ(handed, static_cast<int>(MaxXmlDepth));
}

}  // namespace
