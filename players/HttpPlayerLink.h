// HttpPlayerLink: a player reached through its HTTP control interface
// (port 8060). Connecting asks for the device-info and succeeds on a 200
// answer, the name taken from the document; each key is one
// POST /keypress/<Key> on the exchange's keep-alive connection.
//
// The link gives the status lines: at connect "Connected", or the Limited
// line for a player that lets remotes only look (its device-info says so),
// or the Disabled line when the device-info is refused (401: control by
// apps switched off; 403); then one line for every answer to a key:
// connected, the Limited line for a key refused (403, or 400 with the
// player's Limited-mode text), or the error, with the number of waiting
// keys dropped behind a failed one.
//
// A key can be held: key down now, key up when it is let go, one key at a
// time. A key up always follows its key down: it is sent again when a
// failure took it from the queue, and a key held (or let go and not yet
// sent) when the link disconnects still goes out, on the connection the
// link leaves behind (Parting).
//
// While connected, the link can ask what the player shows (one question
// at a time, and only while no key is out or waiting, so it never holds
// one up); the connected line then names it: "Status: Connected - Netflix",
// "... - Home", "... - Screensaver".
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "players/ActiveApp.h"
#include "players/DeviceInfo.h"
#include "players/HttpExchange.h"
#include "players/PlayerLink.h"

class HttpPlayerLink : public PlayerLink {
public:
    struct Options {
        long port = DeviceInfoPort;
        HttpExchange::Limits limits;
    };

    // Shown for a player in Limited mode, at connect and for each refused
    // key: its owner allows full control in its settings. The long lines fit
    // four lines of the window's status label, which holds no more; hence
    // no "Status:" in front.
    static constexpr wchar_t LimitedStatus[] =
        L"Limited control: set Advanced system settings > Control by mobile apps to Enabled";
    // A refused key or device-info says the same.
    static constexpr const wchar_t* RefusedStatus = LimitedStatus;
    // Shown when the player has control by apps switched off (device-info
    // answered 401): the link does not connect.
    static constexpr wchar_t DisabledStatus[] =
        L"Control by apps is off: see Advanced system settings > Control by mobile apps";
    // What a player in Limited mode answers (400) to a key.
    static constexpr char LimitedAnswer[] = "ECP command not allowed in Limited mode.";
    static constexpr wchar_t DroppedStatus[] = L"Status: Player busy; a waiting key was dropped.";
    static constexpr wchar_t ConnectedStatus[] = L"Status: Connected";

    HttpPlayerLink() : HttpPlayerLink(Options{}) {}
    explicit HttpPlayerLink(Options options) : m_options(options) {}

    void Connect(const std::wstring& address) override;
    void SendKey(int keyArea) override;
    // Sends a key by its name on the HTTP interface ("VolumeUp", "Lit_a"),
    // for the keys the remote's picture lacks and for typed text; nothing
    // unless connected. The name must be safe in a path (LiteralKeyName
    // gives such names).
    void SendKeyName(const std::string& key);
    // The same, and `answered` learns afterwards whether the player
    // answered at all (any status) or the request got no answer (a socket
    // error or time-out); not for a key dropped from a full queue.
    void SendKeyNameThen(const std::string& key, std::function<void(bool answered)> answered);
    // Holds the key of that name (as for SendKeyName): POST /keydown/<key>,
    // after letting go of another key still held. Nothing unless connected.
    void KeyDown(const std::string& key);
    // Lets go of the key held: POST /keyup/<key>; nothing for a key not held.
    void KeyUp(const std::string& key);
    // The key held down, "" for none.
    const std::string& HeldKey() const noexcept { return m_heldKey; }
    // Asks the player what it shows (GET /query/active-app), unless not
    // connected or a request is out or waiting. The answer changes the
    // connected line; an answer that tells nothing leaves it plain.
    void AskActiveApp();
    const ActiveApp& Showing() const noexcept { return m_showing; }
    // True while key ups sent on disconnecting are still on their way.
    bool Parting();

    LinkState State() const override { return m_state; }
    std::wstring Name() const override { return m_name; }
    void Disconnect() override;

    // The apps: the list (GET /query/apps, answered within AppListWaitMs)
    // and an app's icon (its body up to MaxIconBytes) on a kept connection
    // of their own, so a menu's icons never hold a key back; a launch
    // (POST /launch/<id>) in order with the keys, whose answer gives a
    // status line as a key's does. `done` runs with the answer unless the
    // link is disconnected or connects anew first; false (and no call)
    // while not connected, and for an id that has no path (AppIconPath).
    static constexpr unsigned AppListWaitMs = 2000;
    bool FetchAppList(HttpExchange::Completion done);
    bool FetchAppIcon(const std::wstring& id, HttpExchange::Completion done);
    bool Launch(const std::wstring& id);
    // The address the link was last asked to connect to.
    const std::wstring& Address() const noexcept { return m_address; }
    // Counts connects and disconnects: requests made under an older count
    // were forgotten, their completions never come.
    unsigned Generation() const noexcept { return m_generation; }

    // How the last connect attempt ended.
    const DeviceInfoResult& ConnectResult() const noexcept { return m_connectResult; }

    // The status line for the outcome of a key request.
    static std::wstring StatusLine(const HttpOutcome& outcome);
    // True when a key's answer refuses it as a player in Limited mode does.
    static bool RefusedAsLimited(const HttpOutcome& outcome);
    // True for the connected line, with or without what the player shows.
    static bool IsConnectedLine(std::wstring_view status);

private:
    void SetState(LinkState state);
    void Tell(const std::wstring& status);
    // Shows the status line of a key's answer (or the connect), with what
    // the player shows after the connected line; `always` tells it even
    // when the line is unchanged (every key's answer is told).
    void Show(std::wstring keyStatus, bool always);
    void SendKeyRequest(const std::string& path, const std::string& keyUp,
                        std::function<void(bool answered)> answered = {});
    void RequestKeyUp(const std::string& key);
    void ResendKeyUps();
    bool Part();

    Options m_options;
    HttpExchange* AppsExchange();

    unsigned m_generation = 0;   // counts the connections: an answer of an earlier one is passed over
    std::unique_ptr<HttpExchange> m_exchange;
    std::unique_ptr<HttpExchange> m_appsExchange;   // the list and the icons
    LinkState m_state = LinkState::Closed;
    std::wstring m_name;
    std::wstring m_address;
    DeviceInfoResult m_connectResult;
    std::string m_heldKey;
    std::vector<std::string> m_keyUpsWaiting;   // key ups requested and not yet ended, oldest first
    std::vector<std::unique_ptr<HttpExchange>> m_parting;   // carrying the key ups of a disconnect
    ActiveApp m_showing;
    std::wstring m_keyStatus;   // the line of the last key's answer (or of the connect)
    std::wstring m_told;        // the line last told
};
