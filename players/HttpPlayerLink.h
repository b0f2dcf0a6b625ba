// HttpPlayerLink: a player reached through its HTTP control interface
// (port 8060). Connecting asks for the device-info and succeeds on a 200
// answer, the name taken from the document; each key is one
// POST /keypress/<Key> on the exchange's keep-alive connection. Every
// answer to a key gives a status line: connected, refused (403, with where
// the owner allows control), or the error.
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

    // Shown for a 403: the player refuses remote control until its owner
    // allows it in its settings. Four lines of the window's status label,
    // which holds no more; hence no "Status:" in front.
    static constexpr wchar_t RefusedStatus[] =
        L"Player refuses control: see System > Advanced system settings > Control by mobile apps";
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
    LinkState State() const override { return m_state; }
    std::wstring Name() const override { return m_name; }
    void Disconnect() override;

    // How the last connect attempt ended.
    const DeviceInfoResult& ConnectResult() const noexcept { return m_connectResult; }

    // The status line for the outcome of a key request.
    static std::wstring StatusLine(const HttpOutcome& outcome);

private:
    void SetState(LinkState state);

    Options m_options;
    std::unique_ptr<HttpExchange> m_exchange;
    LinkState m_state = LinkState::Closed;
    std::wstring m_name;
    DeviceInfoResult m_connectResult;
};
