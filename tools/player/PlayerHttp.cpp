// The HTTP control interface: each request is reported as
// "received: <method> <target>" and answered: device-info, the active app,
// keys (pressed, held down, let go), the apps list, icons and launches.
#include "PlayerHttp.h"

#include "PlayerApps.h"
#include "PlayerConnection.h"
#include "PlayerHttpWire.h"
#include "PlayerText.h"

using PlayerHttpWire::HttpAnswer;

// Fields come from the options, apart from the fixed model name, network type and wake-on-WLAN.
// powerMode is written as given; Answer passes "PowerOn" or "Ready".
std::string DeviceInfoDocument(const PlayerOptions& options, std::string_view powerMode)
{
    std::string name = EscapeForXml(options.name);
    std::string mac = EscapeForXml(options.mac.empty() ? DefaultMac(options.address) : options.mac);
    // The wireless adapter has a MAC of its own; the player is on the wire.
    std::string wifiMac = mac.size() > 4 ? mac.substr(0, 3) + "01" + mac.substr(5) : mac;
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n"
           "<device-info>\r\n"
           "\t<serial-number>" + EscapeForXml(options.serial) + "</serial-number>\r\n"
           "\t<model-name>Tavelin Simulated Player</model-name>\r\n"
           "\t<friendly-device-name>" + name + "</friendly-device-name>\r\n"
           "\t<user-device-name>" + name + "</user-device-name>\r\n"
           "\t<is-tv>" + flag(options.tv) + "</is-tv>\r\n"
           "\t<power-mode>" + std::string(powerMode) + "</power-mode>\r\n"
           "\t<supports-find-remote>" + flag(options.findRemote) + "</supports-find-remote>\r\n"
           "\t<wifi-mac>" + wifiMac + "</wifi-mac>\r\n"
           "\t<ethernet-mac>" + mac + "</ethernet-mac>\r\n"
           "\t<network-type>ethernet</network-type>\r\n"
           "\t<supports-wake-on-wlan>false</supports-wake-on-wlan>\r\n"
           "\t<ecp-setting-mode>" + std::string(options.limited ? "limited" : "enabled") + "</ecp-setting-mode>\r\n"
           "</device-info>\r\n";
}

std::string ActiveAppDocument(std::string_view appId, std::string_view appName, bool screensaver)
{
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<active-app>\r\n";
    // An empty id stands for the home screen, written as an app element without attributes;
    // otherwise the escaped id and name fill the app element.
    if (appId.empty())
        document += "\t<app>Roku</app>\r\n";
    else
        document += "\t<app id=\"" + EscapeForXml(appId) + "\" type=\"appl\" version=\"1.0.0\">" + EscapeForXml(appName) +
                    "</app>\r\n";
    if (screensaver)
        document += "\t<screensaver id=\"9001\" type=\"ssvr\" version=\"1.0.0\">Simulated screensaver</screensaver>\r\n";
    return document + "</active-app>\r\n";
}

// Always returns true. A connection ends through closeWhenSent, which is set here for a request
// that is not kept alive or for a stream the reader cannot parse.
bool Player::ReceiveHttp(Connection& c, std::string_view bytes)
{
    // Nothing more is read once an answer that closes the connection is queued.
    if (c.closeWhenSent) return true;
    // Requests are answered in arrival order. Once one is not kept alive, any later requests that
    // arrived in the same batch go unanswered.
    for (const auto& request : c.requests.Feed(bytes)) {
        m_report("received: " + EscapeForLog(request.method + " " + request.target));
        c.out += Answer(request);
        if (!request.keepAlive) {
            c.closeWhenSent = true;
            return true;
        }
    }
    // Requests parsed before the fault were already answered above, so the 400 is queued after
    // their answers.
    if (c.requests.Failed()) {
        m_report("connection " + std::to_string(c.id) + ": a request that is not HTTP or too large");
        c.out += HttpAnswer(400, "Bad Request", "", "", false);
        c.closeWhenSent = true;
    }
    return true;
}

std::string Player::Answer(const HttpRequest& request)
{
    // The checks run in a fixed order: 401 when disabled, then 403 for Forbidden mode or a Host
    // that is a name, then the Ready-mode gate. So a disabled player answers 401 even to a request
    // with a bad Host.
    if (m_options.disabled) return HttpAnswer(401, "Unauthorized", "", "", request.keepAlive);
    if (m_options.forbidden || !HostIsAddress(request.host))
        return HttpAnswer(403, "Forbidden", "", "", request.keepAlive);
    if (auto refused = PowerGate(request)) return *refused;
    if (request.target == "/query/device-info") {
        if (request.method != "GET") return HttpAnswer(405, "Method Not Allowed", "", "", request.keepAlive);
        return HttpAnswer(200, "OK", DeviceInfoDocument(m_options, m_power == Power::On ? "PowerOn" : "Ready"),
                          "text/xml; charset=\"utf-8\"", request.keepAlive);
    }
    if (request.target == "/query/active-app") {
        if (request.method != "GET") return HttpAnswer(405, "Method Not Allowed", "", "", request.keepAlive);
        return HttpAnswer(200, "OK", ActiveAppDocument(activeAppId, AppName(activeAppId), screensaver),
                          "text/xml; charset=\"utf-8\"", request.keepAlive);
    }
    // A key route needs something after its prefix. "/keypress/" alone is not a key: it falls
    // through AnswerApps and ends in 404.
    for (const char* kind : {"/keypress/", "/keydown/", "/keyup/"}) {
        std::string_view prefix = kind;
        if (request.target.rfind(prefix, 0) == 0 && request.target.size() > prefix.size()) return AnswerKey(request);
    }
    if (auto answer = AnswerApps(request)) return *answer;
    return HttpAnswer(404, "Not Found", "", "", request.keepAlive);
}

// Returns nothing when the target is not an apps route (the list, an icon or a launch), leaving
// Answer to send 404.
std::optional<std::string> Player::AnswerApps(const HttpRequest& request)
{
    const std::string& target = request.target;
    const bool keep = request.keepAlive;
    constexpr std::string_view IconPrefix = "/query/icon/", LaunchPrefix = "/launch/";
    bool list = target == "/query/apps";
    bool icon = target.rfind(IconPrefix, 0) == 0 && target.size() > IconPrefix.size();
    bool launch = target.rfind(LaunchPrefix, 0) == 0 && target.size() > LaunchPrefix.size();
    if (!list && !icon && !launch) return std::nullopt;
    // Launches take POST, and the list and icons take GET. The method is checked before Limited
    // mode, so a wrong method gets 405 even there.
    if (request.method != (launch ? "POST" : "GET")) return HttpAnswer(405, "Method Not Allowed", "", "", keep);
    // A player in Limited mode shows no apps and starts none.
    if (m_options.limited) return HttpAnswer(403, "Forbidden", LimitedModeText, "text/plain", keep);
    if (list) return HttpAnswer(200, "OK", AppListDocument(), "text/xml; charset=\"utf-8\"", keep);

    // The id is whatever follows the prefix, passed through DecodedPathPart before the lookup; an
    // unknown id answers 404.
    std::string id = DecodedPathPart(std::string_view(target).substr(icon ? IconPrefix.size() : LaunchPrefix.size()));
    const SimulatedApp* app = FindSimulatedApp(id);
    if (!app) return HttpAnswer(404, "Not Found", "", "", keep);
    if (icon) {
        std::string type;
        // The icon is found by the app's position, its offset from the start of SimulatedApps(),
        // so FindSimulatedApp's result must point into that same list. An empty icon answers 500.
        const std::string& bytes = SimulatedIcon(static_cast<std::size_t>(app - SimulatedApps().data()), type);
        if (bytes.empty()) return HttpAnswer(500, "Internal Server Error", "", "", keep);
        return HttpAnswer(200, "OK", bytes, type, keep);
    }
    // A launch, even of the app already active, makes it the active app and ends the screensaver.
    activeAppId = app->id;
    screensaver = false;
    m_report("active app: " + EscapeForLog(app->id) + " (" + EscapeForLog(app->name) + ")");
    return HttpAnswer(200, "OK", "", "", keep);
}

// A key pressed, held down or let go. Any key ends the screensaver; a key
// held down is reported, and so is its release with the time it was held.
std::string Player::AnswerKey(const HttpRequest& request)
{
    if (request.method != "POST") return HttpAnswer(405, "Method Not Allowed", "", "", request.keepAlive);
    if (m_options.limited) return HttpAnswer(403, "Forbidden", LimitedModeText, "text/plain", request.keepAlive);
    // The screensaver ends only after the method and Limited checks pass, so a refused key leaves
    // it running.
    screensaver = false;
    std::string_view target = request.target;
    // The key is everything after the second slash, taken as it stands: "/keydown/Select" gives
    // "Select". Only keypress reaches PowerKey.
    std::string key(target.substr(target.find('/', 1) + 1));
    if (target.rfind("/keypress/", 0) == 0) PowerKey(key);
    if (target.rfind("/keydown/", 0) == 0) {
        // Only one key is tracked as held; a second keydown reports the first and replaces it.
        if (!m_heldKey.empty()) m_report("key " + EscapeForLog(m_heldKey) + " was still held");
        m_heldKey = key;
        m_heldSince = std::chrono::steady_clock::now();
        m_report("holding " + EscapeForLog(key));
    } else if (target.rfind("/keyup/", 0) == 0) {
        // A keyup for another key leaves the held key and its start time as they were.
        if (key == m_heldKey) {
            auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                              m_heldSince);
            m_report("let go of " + EscapeForLog(key) + " after " + std::to_string(held.count()) + " ms");
            m_heldKey.clear();
        } else {
            m_report("let go of " + EscapeForLog(key) + ", which was not held");
        }
    }
    return HttpAnswer(200, "OK", "", "", request.keepAlive);
}

// The name of an app the player has, by its id; the id itself for one it
// does not know.
std::string Player::AppName(std::string_view id) const
{
    const SimulatedApp* app = FindSimulatedApp(id);
    return app ? app->name : std::string(id);
}
