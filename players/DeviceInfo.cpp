// DeviceInfo: the document read by the system's XML reader, and the fetch.
#include "players/DeviceInfo.h"

#include <array>
#include <string>

#include "players/MacAddress.h"
#include "players/XmlReading.h"

// Drops C0 controls, DEL and C1 controls, keeps blanks and does no trimming, and stops at
// MaxPlayerName characters, a high surrogate followed by a low one counting once. For example,
// L"Den\x01 TV" gives L"Den TV". A lone surrogate is kept and counted as one character.
std::wstring PlayerNameFromNetwork(std::wstring_view name)
{
    std::wstring shown;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size() && characters < MaxPlayerName; ++i) {
        wchar_t c = name[i];
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
        shown.push_back(c);
        // The low half of a pair goes with its high half.
        if (c >= 0xd800 && c <= 0xdbff && i + 1 < name.size() && name[i + 1] >= 0xdc00 && name[i + 1] <= 0xdfff)
            shown.push_back(name[++i]);
        ++characters;
    }
    return shown;
}

std::wstring DeviceInfo::Name() const
{
    // The names are tried in this order. A name made only of control characters cleans to "" and
    // falls through to the next one.
    for (const std::wstring* name : {&userDeviceName, &friendlyDeviceName, &modelName}) {
        std::wstring shown = PlayerNameFromNetwork(*name);
        if (!shown.empty()) return shown;
    }
    return std::wstring();
}

bool DeviceInfo::Limited() const
{
    return ecpSettingMode == L"limited";
}

bool DeviceInfo::IsTv() const
{
    // These compare exactly, with case, so "True" or " true" gives false.
    return isTv == L"true";
}

bool DeviceInfo::FindsRemote() const
{
    return supportsFindRemote == L"true";
}

std::wstring DeviceInfo::WakeMac() const
{
    auto usable = [](const std::wstring& text) { return MacAddressText(text); };
    // Wired is chosen when the player says ethernet, or says nothing and gives a wired MAC. The
    // result is whatever MacAddressText makes of that text, so a malformed MAC gives no fall-back
    // to wireless.
    if (networkType == L"ethernet" || (networkType.empty() && !ethernetMac.empty())) return usable(ethernetMac);
    // Reached when network-type is "wifi" or "", or when it is "ethernet" but fails the first test
    // only by value. A type other than these two gives "".
    if ((networkType == L"wifi" || networkType.empty()) && supportsWakeOnWlan == L"true") return usable(wifiMac);
    return std::wstring();
}

DeviceInfo ParseDeviceInfo(std::string_view document)
{
    DeviceInfo info;
    struct Field {
        const wchar_t* element;
        std::wstring* text;
        bool seen;
    };
    // The fields are matched by exact element name at depth 1; the `seen` flag keeps the first
    // occurrence, so a repeated <model-name> leaves the first value in place.
    std::array<Field, 12> fields{{{L"user-device-name", &info.userDeviceName, false},
                                  {L"friendly-device-name", &info.friendlyDeviceName, false},
                                  {L"model-name", &info.modelName, false},
                                  {L"serial-number", &info.serialNumber, false},
                                  {L"ecp-setting-mode", &info.ecpSettingMode, false},
                                  {L"is-tv", &info.isTv, false},
                                  {L"power-mode", &info.powerMode, false},
                                  {L"supports-find-remote", &info.supportsFindRemote, false},
                                  {L"wifi-mac", &info.wifiMac, false},
                                  {L"ethernet-mac", &info.ethernetMac, false},
                                  {L"network-type", &info.networkType, false},
                                  {L"supports-wake-on-wlan", &info.supportsWakeOnWlan, false}}};
    // The first element of each name under the root gives its field.
    bool read = ReadXmlElements(document, L"device-info", [&](const XmlElement& element) {
        if (element.depth != 1) return;
        for (Field& f : fields) {
            if (f.seen || element.name != f.element) continue;
            f.seen = true;
            *f.text = XmlTrimmed(element.text);
        }
    });
    // On a failed read, any fields already filled are discarded, so the result is all or nothing.
    return read ? info : DeviceInfo{};
}

DeviceInfoResult DeviceInfoFromOutcome(const HttpOutcome& outcome)
{
    DeviceInfoResult result;
    result.error = outcome.error;
    result.description = outcome.description;
    result.status = outcome.status;
    result.reason = outcome.reason;
    // Only a 200 answer with no error is parsed. Otherwise `info` stays default, with every field
    // empty.
    if (result.Answered()) result.info = ParseDeviceInfo(outcome.body);
    return result;
}

DeviceInfoFetch::DeviceInfoFetch(const std::wstring& address, long port, Completion done, HttpExchange::Limits limits)
    : m_exchange(address, port, limits)
{
    m_exchange.Request("GET", DeviceInfoPath, [this, done = std::move(done)](const HttpOutcome& outcome) {
        // This is set before the callback, so a caller whose fetch completed inside the
        // constructor sees Finished() true.
        m_finished = true;
        // The callback may destroy this object: nothing of it is touched after.
        Completion call = done;
        if (call) call(DeviceInfoFromOutcome(outcome));
    });
}

std::unique_ptr<DeviceInfoFetch> FetchDeviceInfo(const std::wstring& address, DeviceInfoFetch::Completion done,
                                                 long port, unsigned timeoutMs)
{
    HttpExchange::Limits limits;
    // Only the timeout is set; the other limits keep HttpExchange's defaults.
    limits.timeoutMs = timeoutMs;
    return std::make_unique<DeviceInfoFetch>(address, port, std::move(done), limits);
}
