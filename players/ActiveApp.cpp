// ActiveApp: the <active-app> document read.
#include "players/ActiveApp.h"

#include "players/DeviceInfo.h"
#include "players/XmlReading.h"

namespace {

// At most `cap` characters of `text`, a surrogate pair counted once and
// never split.
std::wstring Cut(const std::wstring& text, std::size_t cap)
{
    // at counts wchar_t units and characters counts characters; the loop stops at cap characters
    // or the text's end. Example: "a", a surrogate pair and "b" with cap 2 gives at 1, then 3, so
    // the first three units are kept.
    std::size_t at = 0;
    for (std::size_t characters = 0; at < text.size() && characters < cap; ++characters) {
        // A high surrogate as the last unit has no partner, so it counts as one character of one
        // unit.
        bool pair = text[at] >= 0xd800 && text[at] <= 0xdbff && at + 1 < text.size();
        at += pair ? 2 : 1;
    }
    return text.substr(0, at);
}

}  // namespace

std::wstring ActiveApp::Shown() const
{
    switch (kind) {
    case Kind::Home: return L"Home";
    case Kind::Screensaver: return L"Screensaver";
    case Kind::App: return name;
    case Kind::Unknown: break;
    }
    return std::wstring();
}

ActiveApp ParseActiveApp(std::string_view document)
{
    bool appSeen = false, home = false, screensaver = false;
    std::wstring text;
    bool read = ReadXmlElements(document, L"active-app", [&](const XmlElement& element) {
        // Depth 0 is the active-app element itself; only its descendants decide the result.
        if (element.depth == 0) return;
        // A screensaver at any depth wins over an app in the final choice.
        if (element.name == L"screensaver") {
            screensaver = true;
        } else if (element.depth == 1 && !appSeen && element.name == L"app") {
            // The first app is the one shown.
            appSeen = true;
            // An app with no id, or one placed at the home location, counts as the home screen.
            home = element.Attribute(L"id").empty() || element.Attribute(L"ui-location") == L"home";
            text = element.text;
        }
    });
    // A document that cannot be read gives a default-constructed ActiveApp.
    if (!read) return ActiveApp{};
    ActiveApp app;
    if (screensaver) {
        app.kind = ActiveApp::Kind::Screensaver;
    } else if (appSeen && home) {
        app.kind = ActiveApp::Kind::Home;
    } else if (appSeen) {
        app.name = Cut(PlayerNameFromNetwork(XmlTrimmed(text)), MaxShownAppName);
        // A name that is empty after trimming leaves kind as the default, as if no app were seen.
        if (!app.name.empty()) app.kind = ActiveApp::Kind::App;
    }
    return app;
}
