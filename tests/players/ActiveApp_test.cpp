// What a player shows, read from its answers to GET /query/active-app, as a
// table: the home screen in its older and newer forms, apps and inputs,
// a screensaver in front of either, names the status line must not take
// as they come, and answers that tell nothing.
#include <gtest/gtest.h>

#include "players/ActiveApp.h"

namespace {

using Kind = ActiveApp::Kind;

// One row of the table: the answer's bytes as the player sends them, the kind ParseActiveApp must
// find, and the text Shown() must give; name is only the label SCOPED_TRACE prints when the row
// fails.
struct DocumentCase {
    const char* name;
    std::string document;
    Kind kind;
    std::wstring shown;
};

// Worked rows: 40 W's come back as MaxShownAppName of them, while MaxShownAppName - 1 a's followed
// by two four-byte characters come back with one of those characters whole, so the cut counts a
// surrogate pair as one character and never keeps half of one. A screensaver element wins over the
// app beside it, even when it is empty, and shows a fixed word. Every row that tells nothing gives
// Kind::Unknown and empty text rather than a guess, including a DOCTYPE whose entity would have
// given a name.
const DocumentCase Documents[] = {
    {"home, older form", "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<active-app>\n\t<app>Roku</app>\n</active-app>\n",
     Kind::Home, L"Home"},
    {"home, newer form",
     "<active-app><app id=\"100\" type=\"appl\" version=\"1.0\" ui-location=\"home\">Home</app></active-app>",
     Kind::Home, L"Home"},
    {"an app", "<active-app><app id=\"12\" type=\"appl\" version=\"5.1.98\">Netflix</app></active-app>", Kind::App,
     L"Netflix"},
    {"an app with odd attributes and space",
     "<active-app><app subtype=\"ndka\" id=\"837\" extra=\"\" type=\"appl\">\n  YouTube  \n</app></active-app>",
     Kind::App, L"YouTube"},
    {"a TV input", "<active-app><app id=\"tvinput.hdmi1\" type=\"tvin\" version=\"1.0.0\">HDMI 1</app></active-app>",
     Kind::App, L"HDMI 1"},
    {"entities and UTF-8",
     "<active-app><app id=\"7\" type=\"appl\">Tom &amp; Jerry &#x2013; K\xC3\xBC" "che</app></active-app>", Kind::App,
     L"Tom & Jerry \u2013 K\u00fcche"},
    {"control characters go", "<active-app><app id=\"7\" type=\"appl\">Net&#x7F;fl&#x9F;ix</app></active-app>",
     Kind::App, L"Netflix"},
    {"a long name is cut",
     "<active-app><app id=\"7\" type=\"appl\">" + std::string(40, 'W') + "</app></active-app>", Kind::App,
     std::wstring(MaxShownAppName, L'W')},
    {"a cut never splits a pair",
     "<active-app><app id=\"7\" type=\"appl\">" + std::string(MaxShownAppName - 1, 'a') +
         "\xF0\x9F\x8E\xAC\xF0\x9F\x8E\xAC</app></active-app>",
     Kind::App, std::wstring(MaxShownAppName - 1, L'a') + L"\U0001F3AC"},
    {"the screensaver in front of an app",
     "<active-app><app id=\"12\" type=\"appl\">Netflix</app>"
     "<screensaver id=\"55\" type=\"ssvr\" version=\"2.0\">Default screensaver</screensaver></active-app>",
     Kind::Screensaver, L"Screensaver"},
    {"the screensaver in front of home, empty element",
     "<active-app><app>Roku</app><screensaver id=\"55\" type=\"ssvr\"/></active-app>", Kind::Screensaver,
     L"Screensaver"},
    {"the first app is the one shown",
     "<active-app><app id=\"1\" type=\"appl\">First</app><app id=\"2\" type=\"appl\">Second</app></active-app>",
     Kind::App, L"First"},
    {"an app without a name", "<active-app><app id=\"12\" type=\"appl\"/></active-app>", Kind::Unknown, L""},
    {"an app of blanks", "<active-app><app id=\"12\" type=\"appl\"> \n </app></active-app>", Kind::Unknown, L""},
    {"no app", "<active-app></active-app>", Kind::Unknown, L""},
    {"another root", "<apps><app id=\"12\" type=\"appl\">Netflix</app></apps>", Kind::Unknown, L""},
    {"an app deeper down", "<active-app><x><app id=\"12\">Netflix</app></x></active-app>", Kind::Unknown, L""},
    {"not well-formed", "<active-app><app id=\"12\">Netflix</active-app>", Kind::Unknown, L""},
    {"not XML", "Netflix", Kind::Unknown, L""},
    {"empty", "", Kind::Unknown, L""},
    {"document type refused",
     "<!DOCTYPE active-app [<!ENTITY n \"Spoof\">]><active-app><app id=\"1\">&n;</app></active-app>", Kind::Unknown,
     L""},
};

TEST(ActiveApp, AnswersAsTheStatusLineShowsThem)
{
    // Each row is parsed on its own from its own string, and both the kind and the shown text are
    // checked, so a row cannot pass on the kind alone; the trace names the row that failed.
    for (const DocumentCase& c : Documents) {
        SCOPED_TRACE(c.name);
        ActiveApp app = ParseActiveApp(c.document);
        EXPECT_EQ(app.kind, c.kind);
        EXPECT_EQ(app.Shown(), c.shown);
    }
}

}  // namespace
