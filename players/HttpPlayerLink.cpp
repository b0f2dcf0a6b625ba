// HttpPlayerLink: connect by device-info, keys by keypress requests, held
// keys by key down and key up, and the question of what the player shows.
#include "players/HttpPlayerLink.h"

#include <algorithm>

#include "players/AppIcon.h"
#include "players/AppList.h"
#include "players/PlayerKeys.h"
#include "support/Ansi.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text without blanks and line ends around it.
std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && Blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool HttpPlayerLink::RefusedAsLimited(const HttpOutcome& outcome)
{
    if (outcome.error != 0) return false;
    if (outcome.status == 403) return true;
    return outcome.status == 400 && Trimmed(outcome.body) == LimitedAnswer;
}

std::wstring HttpPlayerLink::StatusLine(const HttpOutcome& outcome)
{
    if (outcome.error == HttpFault::Dropped) return DroppedStatus;
    if (outcome.error != 0) {
        std::wstring line = ErrorStatusLine(outcome.error, outcome.description);
        if (outcome.dropped == 1) line += L" 1 waiting key dropped.";
        if (outcome.dropped > 1) line += L" " + std::to_wstring(outcome.dropped) + L" waiting keys dropped.";
        return line;
    }
    if (outcome.status >= 200 && outcome.status < 300) return ConnectedStatus;
    if (RefusedAsLimited(outcome)) return LimitedStatus;
    return ErrorStatusLine(outcome.status, FromAnsi(outcome.reason));
}

bool HttpPlayerLink::IsConnectedLine(std::wstring_view status)
{
    constexpr std::wstring_view connected = ConnectedStatus;
    return status == connected || (status.substr(0, connected.size()) == connected &&
                                    status.substr(connected.size(), 3) == L" - ");
}

void HttpPlayerLink::Connect(const std::wstring& address)
{
    if (!Part() && m_exchange) m_exchange->Close();
    ++m_generation;
    m_appsExchange.reset();
    m_exchange = std::make_unique<HttpExchange>(address, m_options.port, m_options.limits);
    m_address = address;
    m_name.clear();
    m_connectResult = DeviceInfoResult{};
    m_showing = ActiveApp{};
    m_told.clear();
    SetState(LinkState::Connecting);
    m_exchange->Request("GET", DeviceInfoPath, [this](const HttpOutcome& outcome) {
        m_connectResult = DeviceInfoFromOutcome(outcome);
        // The status line first, then the change of state, which ends the
        // caller's wait (and may end this object).
        if (m_connectResult.Answered()) {
            m_name = m_connectResult.info.Name();
            Show(m_connectResult.info.Limited() ? LimitedStatus : ConnectedStatus, true);
            SetState(LinkState::Connected);
            return;
        }
        m_exchange->Close();
        if (m_connectResult.error == 0 && m_connectResult.status == 401) Tell(DisabledStatus);
        if (m_connectResult.error == 0 && m_connectResult.status == 403) Tell(RefusedStatus);
        SetState(LinkState::Closed);
    });
}

void HttpPlayerLink::SendKey(int keyArea)
{
    SendKeyName(HttpKeyName(keyArea));
}

void HttpPlayerLink::SendKeyName(const std::string& key)
{
    SendKeyNameThen(key, {});
}

void HttpPlayerLink::SendKeyNameThen(const std::string& key, std::function<void(bool answered)> answered)
{
    if (m_state != LinkState::Connected || !m_exchange || key.empty()) return;
    SendKeyRequest("/keypress/" + key, "", std::move(answered));
}

void HttpPlayerLink::KeyDown(const std::string& key)
{
    if (m_state != LinkState::Connected || !m_exchange || key.empty()) return;
    if (!m_heldKey.empty()) KeyUp(m_heldKey);
    m_heldKey = key;
    SendKeyRequest("/keydown/" + key, "");
}

void HttpPlayerLink::KeyUp(const std::string& key)
{
    if (key.empty() || key != m_heldKey) return;
    // `key` may be the member itself.
    std::string held;
    held.swap(m_heldKey);
    RequestKeyUp(held);
}

void HttpPlayerLink::RequestKeyUp(const std::string& key)
{
    if (m_state != LinkState::Connected || !m_exchange) return;
    m_keyUpsWaiting.push_back(key);
    SendKeyRequest("/keyup/" + key, key);
}

// A key request; `keyUp` names the key a key up lets go of ("" for the
// others). Each answer gives its status line.
void HttpPlayerLink::SendKeyRequest(const std::string& path, const std::string& keyUp,
                                    std::function<void(bool answered)> answered)
{
    m_exchange->Request("POST", path, [this, keyUp, answered, generation = m_generation](const HttpOutcome& outcome) {
        if (generation != m_generation) {
            // An answer on a connection the link has left, which may now
            // be done.
            Parting();
            return;
        }
        if (!keyUp.empty()) {
            auto it = std::find(m_keyUpsWaiting.begin(), m_keyUpsWaiting.end(), keyUp);
            if (it != m_keyUpsWaiting.end()) m_keyUpsWaiting.erase(it);
            // Pushed out of a full queue before it went: it goes again, at
            // the back.
            if (outcome.error == HttpFault::Dropped) {
                RequestKeyUp(keyUp);
                return;
            }
        }
        if (outcome.error != 0 && outcome.dropped > 0) ResendKeyUps();
        if (m_state != LinkState::Connected) return;
        // The status line first; the caller may go on to other things.
        Show(StatusLine(outcome), true);
        if (outcome.error != HttpFault::Dropped && answered) answered(outcome.error == 0);
    });
}

HttpExchange* HttpPlayerLink::AppsExchange()
{
    if (m_state != LinkState::Connected) return nullptr;
    if (!m_appsExchange) m_appsExchange = std::make_unique<HttpExchange>(m_address, m_options.port, m_options.limits);
    return m_appsExchange.get();
}

bool HttpPlayerLink::FetchAppList(HttpExchange::Completion done)
{
    HttpExchange* exchange = AppsExchange();
    if (!exchange) return false;
    exchange->Request("GET", AppListPath, std::move(done), {.timeoutMs = AppListWaitMs});
    return true;
}

bool HttpPlayerLink::FetchAppIcon(const std::wstring& id, HttpExchange::Completion done)
{
    std::string path = AppIconPath(id);
    HttpExchange* exchange = path.empty() ? nullptr : AppsExchange();
    if (!exchange) return false;
    exchange->Request("GET", std::move(path), std::move(done), {.bodyCap = MaxIconBytes});
    return true;
}

bool HttpPlayerLink::Launch(const std::wstring& id)
{
    std::string path = AppLaunchPath(id);
    if (m_state != LinkState::Connected || !m_exchange || path.empty()) return false;
    m_exchange->Request("POST", std::move(path), [this](const HttpOutcome& outcome) {
        if (m_state != LinkState::Connected) return;
        Tell(StatusLine(outcome));
    });
    return true;
}

// A failed request took the requests waiting behind it along: the key ups
// among them go again, on the next connection.
void HttpPlayerLink::ResendKeyUps()
{
    std::vector<std::string> owed;
    owed.swap(m_keyUpsWaiting);
    for (const std::string& key : owed) RequestKeyUp(key);
}

void HttpPlayerLink::AskActiveApp()
{
    if (m_state != LinkState::Connected || !m_exchange || m_exchange->Busy() || m_exchange->Waiting() > 0) return;
    m_exchange->Request("GET", ActiveAppPath, [this, generation = m_generation](const HttpOutcome& outcome) {
        if (generation != m_generation) {
            Parting();
            return;
        }
        if (outcome.error != 0 && outcome.dropped > 0) {
            // Keys waited behind the question and went with it: that is a
            // key's failure and says so.
            ResendKeyUps();
            m_showing = ActiveApp{};
            if (m_state == LinkState::Connected) Show(StatusLine(outcome), true);
            return;
        }
        m_showing = outcome.error == 0 && outcome.status == 200 ? ParseActiveApp(outcome.body) : ActiveApp{};
        if (m_state == LinkState::Connected) Show(m_keyStatus, false);
    });
}

void HttpPlayerLink::Show(std::wstring keyStatus, bool always)
{
    m_keyStatus = std::move(keyStatus);
    std::wstring line = m_keyStatus;
    std::wstring shown = m_showing.Shown();
    if (line == ConnectedStatus && !shown.empty()) line += L" - " + shown;
    if (!always && line == m_told) return;
    m_told = line;
    Tell(line);
}

// Key ups still owed when the link lets go of its connection (the key
// held, those waiting, one still on its way): the connection goes on to
// carry them, and is ended once it has nothing more to do. Keys waiting
// are not wanted any more. True when there were any; the exchange is then
// no longer the link's.
bool HttpPlayerLink::Part()
{
    Parting();   // ends the partings that are done
    std::vector<std::string> owed, downsDropped;
    std::size_t upsDropped = 0;
    if (m_exchange) {
        for (std::string& path : m_exchange->DropWaiting()) {
            if (path.rfind("/keydown/", 0) == 0) downsDropped.push_back(path.substr(9));
            if (path.rfind("/keyup/", 0) != 0) continue;
            ++upsDropped;
            // A key down that never went needs no key up.
            auto down = std::find(downsDropped.begin(), downsDropped.end(), path.substr(7));
            if (down != downsDropped.end()) downsDropped.erase(down);
            else owed.push_back(std::move(path));
        }
    }
    // Each key up not yet ended is waiting or the one out.
    const bool keyUpOut = m_keyUpsWaiting.size() > upsDropped;
    if (!m_heldKey.empty() && std::find(downsDropped.begin(), downsDropped.end(), m_heldKey) == downsDropped.end())
        owed.push_back("/keyup/" + m_heldKey);
    m_heldKey.clear();
    m_keyUpsWaiting.clear();
    if (!m_exchange || m_state != LinkState::Connected || (owed.empty() && !keyUpOut)) return false;
    // Each completion ends the partings that are done, this one included
    // once it has nothing more to do (a completion may end its exchange).
    for (const std::string& path : owed) m_exchange->Request("POST", path, [this](const HttpOutcome&) { Parting(); });
    m_parting.push_back(std::move(m_exchange));
    return true;
}

bool HttpPlayerLink::Parting()
{
    std::erase_if(m_parting, [](const auto& exchange) { return !exchange->Busy() && exchange->Waiting() == 0; });
    return !m_parting.empty();
}

void HttpPlayerLink::Disconnect()
{
    if (!Part() && m_exchange) m_exchange->Close();
    // Closed, not destroyed: this may run inside one of its completions.
    if (m_appsExchange) m_appsExchange->Close();
    ++m_generation;
    m_name.clear();
    m_showing = ActiveApp{};
    m_told.clear();
    SetState(LinkState::Closed);
}

void HttpPlayerLink::Tell(const std::wstring& status)
{
    if (auto handler = StatusChanged) handler(status);
}

void HttpPlayerLink::SetState(LinkState state)
{
    if (m_state == state) return;
    m_state = state;
    if (auto handler = StateChanged) handler();
}
