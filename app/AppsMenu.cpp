// AppsMenu: the list and icons per player, the menu built from them, and
// reopening it once more has come.
#include "app/AppsMenu.h"

#include "support/Guard.h"
#include "players/PlayerSession.h"

AppsMenu::AppsMenu(PlayerSession& session, PlayersMenu::ShowMenu showMenu, std::function<void()> endMenu, Host host)
    : m_session(session), m_showMenu(std::move(showMenu)), m_endMenu(std::move(endMenu)), m_host(std::move(host))
{
}

bool AppsMenu::Available() const
{
    return m_session.TakesKeyNames();
}

std::vector<PlayersMenu::MenuItem> AppsMenu::Items(const std::vector<PlayerApp>* list, bool loading,
                                                   std::vector<int>* entries)
{
    std::vector<PlayersMenu::MenuItem> items;
    std::vector<int> of;
    auto add = [&](PlayersMenu::MenuItem item, int entry) {
        items.push_back(std::move(item));
        of.push_back(entry);
    };
    if (!list) {
        add({0, loading ? LoadingText : NotAvailableText, false}, -1);
    } else {
        UINT apps = 0, inputs = 0;
        for (std::size_t i = 0; i < list->size(); ++i) {
            const PlayerApp& app = (*list)[i];
            if (app.input || apps >= MaxApps) continue;
            add({IdApp0 + apps++, PlayersMenu::MenuText(app.name), true}, static_cast<int>(i));
        }
        if (apps == 0) add({0, NoAppsText, false}, -1);
        for (std::size_t i = 0; i < list->size(); ++i) {
            const PlayerApp& app = (*list)[i];
            if (!app.input || inputs >= MaxInputs) continue;
            if (inputs == 0) {
                add({0, L"", false}, -1);
                add({0, InputsText, false}, -1);
            }
            add({IdInput0 + inputs++, PlayersMenu::MenuText(app.name), true}, static_cast<int>(i));
        }
    }
    if (entries) *entries = std::move(of);
    return items;
}

AppsMenu::Player* AppsMenu::Current()
{
    const std::wstring address = m_session.AppsAddress();
    return address.empty() ? nullptr : &m_players[address];
}

// Requests made on an earlier connection were forgotten with it; the list
// is asked for again, and so are icons that never came.
void AppsMenu::Refresh(Player& player)
{
    const std::wstring address = m_session.AppsAddress();
    if (address.empty()) return;
    const unsigned generation = m_session.AppsGeneration();
    if (player.generation != generation) {
        player.generation = generation;
        player.fetching = false;
        for (auto& [id, icon] : player.icons) icon.pending = false;
    }
    if (!player.fetching) {
        player.fetching = m_session.FetchAppList([this, address, generation](const HttpOutcome& outcome) {
            ListArrived(address, generation, outcome);
        });
    }
    FetchNextIcon(address);
}

void AppsMenu::ListArrived(const std::wstring& address, unsigned generation, const HttpOutcome& outcome)
{
    Player& player = m_players[address];
    if (player.generation != generation) return;
    player.fetching = false;
    std::optional<std::vector<PlayerApp>> list;
    if (outcome.error == 0 && outcome.status == 200) list = ParseAppList(outcome.body);
    if (list) {
        if (list != player.list) ++player.version;
        player.list = std::move(list);
    } else if (outcome.error != 0 || outcome.status != 200) {
        // Why there is no new list: refused (the Limited line), or the
        // error. A list that is no list says nothing more than the menu.
        Tell(PlayerSession::AnswerLine(outcome));
    }
    // "Loading apps..." gives way to "Apps not available".
    if (!player.list) ++player.version;
    FetchNextIcon(address);
    ReopenIfBehind(address);
}

// One icon at a time, in the list's order, each once.
void AppsMenu::FetchNextIcon(const std::wstring& address)
{
    Player& player = m_players[address];
    if (m_session.AppsAddress() != address || !player.list) return;
    for (const auto& [id, icon] : player.icons)
        if (icon.pending) return;
    for (const PlayerApp& app : *player.list) {
        Icon& icon = player.icons[app.id];
        if (icon.done) continue;
        const unsigned generation = player.generation;
        icon.pending = m_session.FetchAppIcon(app.id, [this, address, id = app.id, generation](const HttpOutcome& o) {
            IconArrived(address, id, generation, o);
        });
        return;
    }
}

void AppsMenu::IconArrived(const std::wstring& address, const std::wstring& id, unsigned generation,
                           const HttpOutcome& outcome)
{
    Player& player = m_players[address];
    if (player.generation != generation) return;
    Icon& icon = player.icons[id];
    icon.pending = false;
    icon.done = true;
    // The next icon is on its way while this one is decoded.
    FetchNextIcon(address);
    // Whatever else came (an error, a refusal, no image) shows blank; the
    // bytes are kept only when they are an image.
    if (outcome.error == 0 && outcome.status == 200) {
        int side = AppIconSide(m_host.dpi ? m_host.dpi() : 96);
        icon.bitmap = DecodeAppIcon(outcome.body, side);
        icon.side = side;
        if (icon.bitmap) {
            icon.bytes = outcome.body;
            ++player.version;
        }
    }
    ReopenIfBehind(address);
}

bool AppsMenu::Settled(const Player& player) const
{
    if (player.fetching) return false;
    for (const auto& [id, icon] : player.icons)
        if (icon.pending) return false;
    return true;
}

// An open menu that shows less than there is now is closed, to be opened
// again with it: once everything asked for has come, or the wait is over.
void AppsMenu::ReopenIfBehind(const std::wstring& address)
{
    if (!m_open || m_reopen || address != m_openAddress) return;
    const Player& player = m_players[address];
    if (player.version == m_shownVersion || (!Settled(player) && !m_waitOver)) return;
    m_reopen = true;
    if (m_endMenu) Guard([&] { m_endMenu(); });
}

void AppsMenu::WaitEnded()
{
    m_wait.Stop();
    m_waitOver = true;
    if (m_open) ReopenIfBehind(m_openAddress);
}

// The icon of an entry at `side` pixels, decoded again from its bytes
// after a change of DPI; blank where there is none.
HBITMAP AppsMenu::IconOf(Player& player, const std::wstring& id, int side)
{
    auto found = player.icons.find(id);
    if (found != player.icons.end()) {
        Icon& icon = found->second;
        if (!icon.bytes.empty() && icon.side != side) {
            icon.bitmap = DecodeAppIcon(icon.bytes, side);
            icon.side = side;
        }
        if (icon.bitmap) return icon.bitmap.get();
    }
    if (!m_blank || m_blankSide != side) {
        m_blank = BlankAppIcon(side);
        m_blankSide = side;
    }
    return m_blank.get();
}

HMENU AppsMenu::Build(Player& player, std::map<UINT, std::wstring>& ids)
{
    std::vector<int> entries;
    auto items = Items(player.list ? &*player.list : nullptr, player.fetching, &entries);
    HMENU menu = CreatePopupMenu();
    if (!menu) return nullptr;
    const int side = AppIconSide(m_host.dpi ? m_host.dpi() : 96);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item.text.empty()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE;
        info.wID = item.id;
        info.dwTypeData = const_cast<wchar_t*>(item.text.c_str());
        info.fState = item.enabled ? MFS_ENABLED : MFS_GRAYED;
        if (entries[i] >= 0) {
            const std::wstring& id = (*player.list)[static_cast<std::size_t>(entries[i])].id;
            info.fMask |= MIIM_BITMAP;
            info.hbmpItem = IconOf(player, id, side);
            ids[item.id] = id;
        }
        InsertMenuItemW(menu, static_cast<UINT>(i), TRUE, &info);
    }
    return menu;
}

void AppsMenu::Open(POINT at)
{
    if (m_open || !m_window) return;
    bool waiting = false;
    if (m_host.waiting) Guard([&] { waiting = m_host.waiting(); });
    if (waiting) return;
    Player* player = Current();
    if (!player) return;
    const std::wstring address = m_session.AppsAddress();
    Refresh(*player);
    m_waitOver = false;
    m_wait.Start(ListWaitMs);

    // Each round shows the menu once; a round ends with a choice, with the
    // menu dismissed, or with the menu closed to show more, at most once
    // for the list and once more for the icons after the wait.
    for (int round = 0; round < 4; ++round) {
        if (m_session.AppsAddress() != address) break;
        std::map<UINT, std::wstring> ids;   // what each item launches
        HMENU menu = Build(*player, ids);
        if (!menu) break;
        m_shownVersion = player->version;
        m_openAddress = address;
        m_reopen = false;
        m_open = true;
        UINT chosen = 0;
        Guard([&] { chosen = m_showMenu(menu, m_window, at); });
        m_open = false;
        DestroyMenu(menu);
        if (!m_window) return;
        if (chosen) {
            auto id = ids.find(chosen);
            if (id != ids.end() && m_session.AppsAddress() == address)
                Guard([&] { m_session.LaunchApp(id->second); });
            break;
        }
        if (!m_reopen) break;
    }
    m_reopen = false;
    m_waitOver = true;
    m_wait.Stop();
}

void AppsMenu::Tell(const std::wstring& status)
{
    if (m_host.status) Guard([&] { m_host.status(status); });
}
