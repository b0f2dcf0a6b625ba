// AppsMenu: the player's apps and TV inputs in a menu of their own, opened
// by F4 or by "Apps" in the players menu while connected through HTTP:
// the apps in the player's order, each with its icon at the menu's icon
// size for the window's DPI, then the inputs under "Inputs". Choosing one
// launches it.
//
// The list is asked for each time the menu opens. The last list of each
// player is remembered for the run and shows at once; with none yet the
// menu says "Loading apps...". Icons are fetched once per player per run,
// one after another, and kept in memory (their bytes, and the bitmap for
// the current size). Once the list and its icons are in, or after at most
// ListWaitMs, a menu that shows less is closed and opened again in the
// same place with what came. An icon that does not come, is no image or is
// too large shows blank.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/PlayersMenu.h"
#include "players/AppIcon.h"
#include "players/AppList.h"

class PlayerSession;
struct HttpOutcome;

class AppsMenu {
public:
    static constexpr UINT IdApp0 = PlayersMenu::IdApp0;
    static constexpr UINT IdInput0 = PlayersMenu::IdInput0;
    static constexpr unsigned ListWaitMs = 2000;
    static constexpr wchar_t LoadingText[] = L"Loading apps...";
    static constexpr wchar_t NoAppsText[] = L"No apps";
    static constexpr wchar_t NotAvailableText[] = L"Apps not available";
    static constexpr wchar_t InputsText[] = L"Inputs";

    // What the menu asks of the window: whether a connect is being waited
    // for, a status line to show, and the window's DPI.
    struct Host {
        std::function<bool()> waiting;
        std::function<void(const std::wstring& status)> status;
        std::function<int()> dpi;
    };

    // `endMenu` closes the menu that `showMenu` shows (EndMenu).
    AppsMenu(PlayerSession& session, PlayersMenu::ShowMenu showMenu, std::function<void()> endMenu, Host host);
    AppsMenu(const AppsMenu&) = delete;
    AppsMenu& operator=(const AppsMenu&) = delete;

    // The window, once it exists.
    void Attach(HWND window)
    {
        m_window = window;
        m_wait.OnDue([this] { WaitEnded(); });
    }
    void Detach() { m_window = nullptr; }

    // True while connected through a link that lists apps.
    bool Available() const;
    // Opens the menu at screen position `at` (F4, "Apps"), unless one is
    // open or a connect is being waited for.
    void Open(POINT at);
    // True while the menu is on screen.
    bool IsOpen() const noexcept { return m_open; }

    // The menu's items for a list (null: none yet), `loading` while one is
    // asked for: apps, then "Inputs" and the inputs; "Loading apps..." or
    // "Apps not available" without a list, "No apps" for an empty one.
    // `entries` receives, item by item, the index of its entry in the list
    // (-1 for an item without one).
    static std::vector<PlayersMenu::MenuItem> Items(const std::vector<PlayerApp>* list, bool loading,
                                                    std::vector<int>* entries = nullptr);

private:
    struct Icon {
        bool done = false;       // fetched (whatever came)
        bool pending = false;    // asked for under `generation`
        std::string bytes;       // the image as it came ("" for none)
        UniqueHBitmap bitmap;    // decoded at `side`; none: blank
        int side = 0;
    };
    struct Player {
        std::optional<std::vector<PlayerApp>> list;
        bool fetching = false;   // the list is asked for under `generation`
        unsigned generation = 0;
        std::map<std::wstring, Icon> icons;
        unsigned version = 0;    // grows with every change the menu would show
    };

    Player* Current();
    void Refresh(Player& player);
    void ListArrived(const std::wstring& address, unsigned generation, const HttpOutcome& outcome);
    void FetchNextIcon(const std::wstring& address);
    void IconArrived(const std::wstring& address, const std::wstring& id, unsigned generation,
                     const HttpOutcome& outcome);
    bool Settled(const Player& player) const;
    void ReopenIfBehind(const std::wstring& address);
    HMENU Build(Player& player, std::map<UINT, std::wstring>& ids);
    HBITMAP IconOf(Player& player, const std::wstring& id, int side);
    void Tell(const std::wstring& status);
    // The end of the wait for the player's list.
    void WaitEnded();

    PlayerSession& m_session;
    PlayersMenu::ShowMenu m_showMenu;
    std::function<void()> m_endMenu;
    Host m_host;
    HWND m_window = nullptr;
    MessageTimer m_wait;
    std::map<std::wstring, Player> m_players;   // by the player's address
    UniqueHBitmap m_blank;
    int m_blankSide = 0;
    bool m_open = false;           // the menu is on screen
    std::wstring m_openAddress;    // for the player at this address
    unsigned m_shownVersion = 0;   // showing that player's state of this version
    bool m_waitOver = true;        // the wait for the list has ended
    bool m_reopen = false;         // the menu was closed to show more
};
