// PlayersMenu: the search, the menu, choosing a player, the recent players.
#include "app/PlayersMenu.h"

#include <algorithm>

#include "support/Guard.h"
#include "app/WindowOptions.h"
#include "app/RemoteCommands.h"
#include "support/DottedAddress.h"

// A menu shows "&" as the underline of the next letter ("&&" shows one
// "&") and a tab as the start of a right-aligned column: a name from the
// network shows as written, its tabs as spaces.
std::wstring PlayersMenu::MenuText(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t ch : text) {
        out += ch == L'\t' ? L' ' : ch;
        if (ch == L'&') out += L'&';
    }
    return out;
}

PlayersMenu::PlayersMenu(Discovery::Seams discovery, ShowMenu showMenu, Host host)
    : m_discoverySeams(std::move(discovery)), m_showMenu(std::move(showMenu)), m_host(std::move(host))
{
    m_discovery = std::make_unique<Discovery>(m_discoverySeams);
    m_discovery->Done = [this](const std::vector<FoundPlayer>& found) {
        m_found = found;
        if (m_host.searchEnded) Guard([&] { m_host.searchEnded(found); });
        if (m_window) PostMessageW(m_window, m_playersFoundMessage, 0, 0);
    };
}

PlayersMenu::~PlayersMenu() = default;

void PlayersMenu::Attach(HWND window, UINT playersFound)
{
    m_window = window;
    m_playersFoundMessage = playersFound;
    m_retry.OnDue([this] { PlayersFound(); });
}

void PlayersMenu::ContextMenu(LPARAM at)
{
    POINT where{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    if (at == static_cast<LPARAM>(-1)) where = m_host.belowAddressBox();
    Show(nullptr, where);
}

bool PlayersMenu::Waiting() const
{
    bool waiting = false;
    Guard([&] { waiting = m_host.waiting(); });
    return waiting;
}

void PlayersMenu::FindPlayers(POINT at)
{
    // No search starts while a connect is being waited for.
    if (!m_discovery || m_discovery->Running() || Waiting()) return;
    m_menuAt = at;
    Guard([&] { m_discovery->Start(); });
}

void PlayersMenu::PlayersFound()
{
    if (!m_window) return;
    m_retry.Stop();
    // The menu would run inside the wait of a connect under way, or inside
    // a menu that is open; it opens once that wait is over or that menu
    // has closed.
    if (m_menuOpen || Waiting()) {
        m_retry.Start(100);
        return;
    }
    std::vector<FoundPlayer> found = std::move(m_found);
    m_found.clear();
    Show(&found, m_menuAt);
}

std::vector<PlayersMenu::MenuItem> PlayersMenu::Items(const std::vector<FoundPlayer>* found,
                                                      const std::vector<RecentPlayer>& recent)
{
    std::vector<MenuItem> items;
    items.push_back({IdFindPlayers, RemoteCommands::MenuItemText(RemoteCommands::Command::FindPlayers), true});
    if (found) {
        items.push_back({0, L"", false});
        if (found->empty()) {
            items.push_back({0, L"No players found", false});
            items.push_back({0, L"Type the player's address in the Roku IP box", false});
        }
        for (UINT i = 0; i < found->size() && i < MaxFoundInMenu; ++i)
            items.push_back({IdFoundPlayer0 + i, MenuText(PlayerMenuText((*found)[i].name, (*found)[i].address)), true});
    }
    if (!recent.empty()) {
        items.push_back({0, L"", false});
        items.push_back({0, L"Recent players", false});
        for (UINT i = 0; i < recent.size() && i < RecentPlayers::MaxCount; ++i)
            items.push_back({IdRecentPlayer0 + i, MenuText(PlayerMenuText(recent[i].name, recent[i].address)), true});
    }
    return items;
}

UINT PlayersMenu::TrackMenu(HMENU menu, HWND owner, POINT at)
{
    // The owner must be in front, or the menu does not close when the user
    // clicks elsewhere; the posted message lets it close at once after.
    SetForegroundWindow(owner);
    UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                                   at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    return chosen;
}

void PlayersMenu::Show(const std::vector<FoundPlayer>* found, POINT at)
{
    std::vector<RecentPlayer> recent;
    Guard([&] { recent = RecentPlayers::Load(); });
    std::vector<MenuItem> items = Items(found, recent);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (const auto& item : items) {
        if (item.text.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING | (item.enabled ? 0 : MF_GRAYED), item.id, item.text.c_str());
    }
    bool apps = false;
    if (m_host.appsAvailable) Guard([&] { apps = m_host.appsAvailable(); });
    if (apps) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, IdApps, RemoteCommands::MenuItemText(RemoteCommands::Command::OpenApps).c_str());
    }
    if (m_host.appendPlayerKeys) Guard([&] { m_host.appendPlayerKeys(menu); });
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    WindowOptions::AppendItems(menu, m_alwaysOnTop);
    UINT chosen = 0;
    // The menu's own loop runs the window's messages: a search ending now
    // waits for it to close.
    m_menuOpen = true;
    Guard([&] { chosen = m_showMenu(menu, m_window, at); });
    m_menuOpen = false;
    DestroyMenu(menu);
    if (!m_window) return;

    if (chosen == WindowOptions::IdAlwaysOnTop) {
        m_alwaysOnTop = !m_alwaysOnTop;
        Guard([&] { WindowOptions::SaveAlwaysOnTop(m_alwaysOnTop); });
        m_host.applyAlwaysOnTop();
    } else if (Waiting()) {
        // A menu opened during a connect's wait: choosing a player or a
        // search starts nothing new while that attempt is under way.
    } else if (chosen == IdFindPlayers) {
        FindPlayers(at);
    } else if (chosen == IdApps) {
        if (m_host.openApps) m_host.openApps(at);
    } else if (found && chosen >= IdFoundPlayer0 &&
               chosen < IdFoundPlayer0 + std::min<std::size_t>(found->size(), MaxFoundInMenu)) {
        m_host.connectTo((*found)[chosen - IdFoundPlayer0].address);
    } else if (chosen >= IdRecentPlayer0 && chosen < IdRecentPlayer0 + recent.size()) {
        m_host.connectTo(recent[chosen - IdRecentPlayer0].address);
    } else if (chosen != 0 && m_host.choosePlayerKey) {
        Guard([&] { m_host.choosePlayerKey(chosen); });
    }
}

void PlayersMenu::LoadAlwaysOnTop()
{
    Guard([&] { m_alwaysOnTop = WindowOptions::LoadAlwaysOnTop(); });
}

// The name may have arrived during the connect wait, before this runs.
void PlayersMenu::RememberConnection(const std::wstring& address, const std::wstring& name)
{
    m_connectedAddress = DecimalAddress(address);
    RecentPlayers::RecordConnection(m_connectedAddress, name);
}

void PlayersMenu::RememberName(const std::wstring& name)
{
    if (!m_connectedAddress.empty() && !name.empty()) RecentPlayers::RecordName(m_connectedAddress, name);
}
