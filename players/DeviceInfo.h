// DeviceInfo: what a player tells about itself at GET /query/device-info
// on its HTTP port, read with the system's XML reader (XmlLite), and a
// fetch of it that runs on the message loop and ends with a callback.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "players/HttpExchange.h"

struct DeviceInfo {
    std::wstring userDeviceName;       // <user-device-name>
    std::wstring friendlyDeviceName;   // <friendly-device-name>
    std::wstring modelName;            // <model-name>
    std::wstring serialNumber;         // <serial-number>
    std::wstring ecpSettingMode;       // <ecp-setting-mode>: how far the player lets remotes control it
    std::wstring isTv;                 // <is-tv>: "true" for a TV with the player built in
    std::wstring powerMode;            // <power-mode>: PowerOn, Ready, DisplayOff, Headless
    std::wstring supportsFindRemote;   // <supports-find-remote>: "true" when its remote can be made to sound
    std::wstring wifiMac;              // <wifi-mac>
    std::wstring ethernetMac;          // <ethernet-mac>
    std::wstring networkType;          // <network-type>: "wifi" or "ethernet"
    std::wstring supportsWakeOnWlan;   // <supports-wake-on-wlan>

    // The name to show: the user's name for the player, else its friendly
    // name, else its model name, each as PlayerNameFromNetwork gives it;
    // "" when it has none of them.
    std::wstring Name() const;
    // True when the player lets remotes only look, not press keys
    // (<ecp-setting-mode>limited</ecp-setting-mode>).
    bool Limited() const;
    // True for a TV (<is-tv>true</is-tv>): it has channels and inputs.
    bool IsTv() const;
    // True when the player can make its remote sound (FindRemote).
    bool FindsRemote() const;
    // The MAC address a wake packet must name, "aa:bb:cc:dd:ee:ff", or ""
    // when the player cannot be woken so: the adapter of the network it is
    // on (an older player that does not say which: its wired one), and a
    // wireless one only where the player wakes on WLAN.
    std::wstring WakeMac() const;
};

// A player's name as the remote shows it, whoever sent it (device-info,
// discovery, a greeting): control characters removed, at most
// MaxPlayerName characters (a surrogate pair is one).
constexpr std::size_t MaxPlayerName = 64;
std::wstring PlayerNameFromNetwork(std::wstring_view name);

// The elements directly under a <device-info> root. A document that is not
// well-formed XML, is empty, has another root or holds a document type
// declaration gives all fields empty. Text is trimmed of surrounding white
// space; entities and character references come out as the characters
// they stand for.
DeviceInfo ParseDeviceInfo(std::string_view document);

constexpr long DeviceInfoPort = 8060;
constexpr char DeviceInfoPath[] = "/query/device-info";

struct DeviceInfoResult {
    long error = 0;             // a socket error or HttpFault number, 0 when the player answered
    std::wstring description;   // the error's text
    int status = 0;             // the answer's status
    std::string reason;
    DeviceInfo info;            // parsed when status is 200

    bool Answered() const noexcept { return error == 0 && status == 200; }
};

// One fetch of a player's device-info. Destroying the object before it
// completes cancels it: no callback follows. The callback may destroy it.
// It runs from the message loop, except for an address the socket engine
// refuses at once (not an IPv4 address or name): then it runs before the
// constructor returns.
class DeviceInfoFetch {
public:
    using Completion = std::function<void(const DeviceInfoResult&)>;

    // `address` is the player's dotted IP address.
    DeviceInfoFetch(const std::wstring& address, long port, Completion done, HttpExchange::Limits limits = {});
    bool Finished() const noexcept { return m_finished; }

private:
    HttpExchange m_exchange;
    bool m_finished = false;
};

// Starts fetching the device-info of the player at `address` (port 8060
// unless given); `done` runs on the message loop when it has ended.
std::unique_ptr<DeviceInfoFetch> FetchDeviceInfo(const std::wstring& address, DeviceInfoFetch::Completion done,
                                                 long port = DeviceInfoPort, unsigned timeoutMs = 5000);

// The device-info result of an HTTP outcome.
DeviceInfoResult DeviceInfoFromOutcome(const HttpOutcome& outcome);
