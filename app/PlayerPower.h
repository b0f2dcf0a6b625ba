// PlayerPower: the player's keys that have no key area, by mouse, and
// "Power on" for a player that does not answer.
//
// While the player takes keys by name (through HTTP) the players menu lists
// Power on, Power off, Volume up, Volume down and Mute; for a TV (device-info
// says is-tv) also Channel up, Channel down and an "Input" submenu (Tuner,
// HDMI 1-4, AV 1); where the player can make its remote sound, Find
// remote. Each item shows its keyboard key where it has one.
//
// "Power on" (the item, or Shift+P) on a player that does not answer wakes
// it: the wake packet for its MAC address (stored with the recent player,
// or from the discovery answers of this run), then the player is asked for
// until it answers (15 s at most), connected to as "Connect" would, and
// sent PowerOn. A player that does not answer is one that is not connected
// (the address in the box is the player meant; the menu offers "Power on"
// for it when its MAC is known), or a connected one whose PowerOn request
// got no answer at all.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "players/Discovery.h"
#include "players/PlayerWake.h"

class PlayerSession;

class PlayerPower {
public:
    // Menu commands: IdPlayerKey0 + the key's place in the key list.
    static constexpr UINT IdPlayerKey0 = 1000;
    static constexpr UINT MaxPlayerKeys = 40;

    // What the window asks the player, for the menu.
    struct Facts {
        bool takesKeys = false;   // connected through a link that takes keys by name
        bool tv = false;
        bool findsRemote = false;
        bool canWake = false;     // not connected, and the MAC for the address in the box is known
    };
    struct MenuItem {
        UINT id = 0;
        std::wstring text;        // "Volume up\t+"
        bool input = false;       // in the "Input" submenu
        bool operator==(const MenuItem&) const = default;
    };
    // The items for these facts, in the menu's order.
    static std::vector<MenuItem> Items(const Facts& facts);
    // The player's name of the key behind a command ("VolumeUp"), or null.
    static const char* KeyOf(UINT id);

    // What the room asks of the window: the address in the box, connect
    // to an address as "Connect" would, whether a connect is waited for,
    // the click sound, a status line to show, and to run `Awake` from the
    // window's own message (not inside the network event that ended the
    // wake).
    struct Host {
        std::function<std::wstring()> addressInBox;
        std::function<void(const std::wstring& address)> connectTo;
        std::function<bool()> waiting;
        std::function<void()> playClick;
        std::function<void(const std::wstring& status)> showStatus;
        std::function<void()> postAwake;
    };

    PlayerPower(PlayerSession& session, PlayerWake::Seams wake, Host host);
    ~PlayerPower();
    PlayerPower(const PlayerPower&) = delete;
    PlayerPower& operator=(const PlayerPower&) = delete;

    // The players menu: its items appended to `menu` (with a separator in
    // front when there are any), and a chosen command; false for a command
    // that is not one of these.
    void AppendItems(HMENU menu);
    bool Choose(UINT id);

    // "Power on" from the menu or the keyboard. False when it means nothing
    // here (connected through the line protocol): the caller says so.
    bool PowerOn();
    // The wake has had its answer: connect and send PowerOn.
    void Awake();

    // A search ended with these players: their WAKEUP MACs are kept for
    // the run.
    void SearchEnded(const std::vector<FoundPlayer>& found);
    // A connection to `address` succeeded: the MAC that wakes the player
    // is stored with the recent player.
    void Connected(const std::wstring& address);

    // True while a line of this room is to stay in the status line.
    bool HoldsStatusLine();
    bool Waking() const noexcept { return m_wake.Running(); }
    // Ends a wake under way (the window is going).
    void Stop();

    // The MAC that wakes the player at `address`: the stored one, else one
    // a search of this run gave; "" when none is known.
    std::wstring MacFor(const std::wstring& address) const;

    static constexpr wchar_t WakingStatus[] = L"Status: Waking the player...";
    static std::wstring NotWokenStatus(const std::wstring& address);
    static std::wstring UnknownMacStatus(const std::wstring& address);

private:
    Facts CurrentFacts() const;
    void Wake(const std::wstring& address);
    void WakeEnded(bool answered);
    void ShowNote(const std::wstring& text);
    void SendKey(const char* key);

    PlayerSession& m_session;
    Host m_host;
    PlayerWake m_wake;
    std::map<std::wstring, std::wstring> m_foundMacs;   // address -> MAC, from this run's searches
    std::wstring m_wakingAddress;
    ULONGLONG m_noteUntil = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);   // expires with the object
};
