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
#pragma once

#include <memory>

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
    LinkState State() const override { return m_state; }
    std::wstring Name() const override { return m_name; }
    void Disconnect() override;

    // How the last connect attempt ended.
    const DeviceInfoResult& ConnectResult() const noexcept { return m_connectResult; }

    // The status line for the outcome of a key request.
    static std::wstring StatusLine(const HttpOutcome& outcome);
    // True when a key's answer refuses it as a player in Limited mode does.
    static bool RefusedAsLimited(const HttpOutcome& outcome);

private:
    void SetState(LinkState state);
    void Tell(const std::wstring& status);

    Options m_options;
    std::unique_ptr<HttpExchange> m_exchange;
    LinkState m_state = LinkState::Closed;
    std::wstring m_name;
    DeviceInfoResult m_connectResult;
};
