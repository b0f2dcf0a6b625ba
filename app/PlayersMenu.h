// PlayersMenu: the menu a right click on the remote's surface (or the menu
// key) opens, and the search F3 starts: "Find players", the players a
// search found or a note that none answered, the recent players, and the
// window's own "Always on top". Choosing a player connects to it as typing
// its address and clicking "Connect" would. The recent players are
// recorded here as connections succeed and names arrive.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "players/Discovery.h"
#include "players/RecentPlayers.h"
#include "support/MessageTimer.h"

class PlayersMenu {
public:
    // Commands of the players menu.
    enum MenuId : UINT {
        IdFindPlayers = 500,
        IdFoundPlayer0 = 510,    // the players a search found, in order (up to 64)
        IdRecentPlayer0 = 610,   // the players connected to last, most recent first
        IdApps = 690,            // opens the apps menu
        IdApp0 = 700,            // the apps menu's apps, in the player's order (up to 150)
        IdInput0 = 860,          // and its TV inputs (up to 40)
    };
    static constexpr UINT MaxFoundInMenu = 64;
    // One item of the players menu; id 0 is a separator, a disabled item
    // only tells something.
    struct MenuItem {
        UINT id = 0;
        std::wstring text;
        bool enabled = true;
        bool operator==(const MenuItem&) const = default;
    };
    // The players part of the menu: "Find players", then (after a search)
    // the players found or a note that none answered with a hint, then the
    // recent players.
    static std::vector<MenuItem> Items(const std::vector<FoundPlayer>* found, const std::vector<RecentPlayer>& recent);

    // A name from the network as a menu item's text: "&" doubled, tabs as
    // spaces.
    static std::wstring MenuText(const std::wstring& text);

    // Shows a popup menu and returns the chosen command (0 for none).
    using ShowMenu = std::function<UINT(HMENU menu, HWND owner, POINT at)>;
    static UINT TrackMenu(HMENU menu, HWND owner, POINT at);

    // What the menu asks of the window: connect to an address as "Connect"
    // would, where the address box lies on screen, whether a connect is
    // being waited for, and to apply "Always on top".
    struct Host {
        std::function<void(const std::wstring& address)> connectTo;
        std::function<POINT()> belowAddressBox;
        std::function<bool()> waiting;
        std::function<void()> applyAlwaysOnTop;
        // Whether the player's apps can be listed, and the apps menu at a
        // screen position.
        std::function<bool()> appsAvailable;
        std::function<void(POINT at)> openApps;
        // The player's keys: appended before the window's own items, a
        // chosen one handed back (true when it was one of them), and the
        // players each search found.
        std::function<void(HMENU menu)> appendPlayerKeys;
        std::function<bool(UINT id)> choosePlayerKey;
        std::function<void(const std::vector<FoundPlayer>& found)> searchEnded;
    };

    PlayersMenu(Discovery::Seams discovery, ShowMenu showMenu, Host host);
    ~PlayersMenu();
    PlayersMenu(const PlayersMenu&) = delete;
    PlayersMenu& operator=(const PlayersMenu&) = delete;

    // The window, once it exists; `playersFound` is the message posted to it
    // when a search has ended, `retryTimer` the timer that retries the menu.
    void Attach(HWND window, UINT playersFound);
    void Detach() { m_window = nullptr; }
    // Ends any search for good (the window is going).
    void Stop() { m_discovery.reset(); }

    // A right click at screen position `at`, or the menu key (-1).
    void ContextMenu(LPARAM at);
    // F3: searches and shows what it found below the address box. A search
    // under way is not started again, nor one while a connect is waited for.
    void FindPlayers() { FindPlayers(m_host.belowAddressBox()); }
    // The search has ended (its message or the retry timer): the menu
    // opens, unless a connect is being waited for or a menu is open.
    void PlayersFound();

    bool AlwaysOnTop() const noexcept { return m_alwaysOnTop; }
    // The stored choice, read when the window shows.
    void LoadAlwaysOnTop();

    // A connection to the address in the box succeeded, with the name shown
    // so far; a name shown later.
    void RememberConnection(const std::wstring& address, const std::wstring& name);
    void RememberName(const std::wstring& name);
    void ForgetConnection() { m_connectedAddress.clear(); }

private:
    void FindPlayers(POINT at);
    void Show(const std::vector<FoundPlayer>* found, POINT at);
    bool Waiting() const;

    Discovery::Seams m_discoverySeams;
    ShowMenu m_showMenu;
    Host m_host;
    HWND m_window = nullptr;
    UINT m_playersFoundMessage = 0;
    MessageTimer m_retry;   // opens the found players' menu once nothing is in its way
    std::unique_ptr<Discovery> m_discovery;
    std::vector<FoundPlayer> m_found;   // the last search's players, until its menu shows
    POINT m_menuAt{};                   // where that menu opens
    std::wstring m_connectedAddress;    // the address of the current connection
    bool m_alwaysOnTop = false;
    bool m_menuOpen = false;            // a menu of this room is on screen
};
