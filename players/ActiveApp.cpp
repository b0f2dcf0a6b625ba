// ActiveApp: the <active-app> document read.
#include "players/ActiveApp.h"

#include "players/DeviceInfo.h"
#include "players/XmlReading.h"

namespace {

// At most `cap` characters of `text`, a surrogate pair counted once and
// never split.
std::wstring Cut(const std::wstring& text, std::size_t cap)
{
    std::size_t at = 0;
    for (std::size_t characters = 0; at < text.size() && characters < cap; ++characters) {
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
    XmlDocumentReader opened(document);
    IXmlReader* reader = opened.get();
    if (!reader) return ActiveApp{};

    bool rootSeen = false, appSeen = false, inApp = false, home = false, screensaver = false;
    std::wstring text;
    XmlNodeType type;
    HRESULT hr;
    while ((hr = reader->Read(&type)) == S_OK) {
        UINT depth = 0;
        reader->GetDepth(&depth);
        const WCHAR* value = nullptr;
        UINT length = 0;
        switch (type) {
        case XmlNodeType_Element:
            if (FAILED(reader->GetLocalName(&value, &length))) return ActiveApp{};
            if (depth == 0) {
                if (std::wstring_view(value, length) != L"active-app") return ActiveApp{};
                rootSeen = true;
            } else if (std::wstring_view(value, length) == L"screensaver") {
                screensaver = true;
            } else if (depth == 1 && !appSeen && std::wstring_view(value, length) == L"app") {
                // The first app is the one shown.
                appSeen = true;
                home = XmlAttribute(*reader, L"id").empty() || XmlAttribute(*reader, L"ui-location") == L"home";
                inApp = !reader->IsEmptyElement();
            }
            break;
        case XmlNodeType_EndElement:
            if (inApp && SUCCEEDED(reader->GetLocalName(&value, &length)) && std::wstring_view(value, length) == L"app")
                inApp = false;
            break;
        case XmlNodeType_Text:
        case XmlNodeType_CDATA:
        case XmlNodeType_Whitespace:
            if (inApp && depth == 2 && SUCCEEDED(reader->GetValue(&value, &length))) text.append(value, length);
            break;
        default:
            break;
        }
    }
    if (FAILED(hr) || !rootSeen) return ActiveApp{};
    ActiveApp app;
    if (screensaver) {
        app.kind = ActiveApp::Kind::Screensaver;
    } else if (appSeen && home) {
        app.kind = ActiveApp::Kind::Home;
    } else if (appSeen) {
        app.name = Cut(PlayerNameFromNetwork(XmlTrimmed(text)), MaxShownAppName);
        if (!app.name.empty()) app.kind = ActiveApp::Kind::App;
    }
    return app;
}
