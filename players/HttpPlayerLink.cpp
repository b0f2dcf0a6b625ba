// HttpPlayerLink: connect by device-info, keys by keypress requests.
#include "players/HttpPlayerLink.h"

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
        std::wstring line = L"Status: Error: " + std::to_wstring(outcome.error) + L" - " + outcome.description;
        if (outcome.dropped == 1) line += L" 1 waiting key dropped.";
        if (outcome.dropped > 1) line += L" " + std::to_wstring(outcome.dropped) + L" waiting keys dropped.";
        return line;
    }
    if (outcome.status >= 200 && outcome.status < 300) return ConnectedStatus;
    if (RefusedAsLimited(outcome)) return LimitedStatus;
    return L"Status: Error: " + std::to_wstring(outcome.status) + L" - " + FromAnsi(outcome.reason);
}

void HttpPlayerLink::Connect(const std::wstring& address)
{
    if (m_exchange) m_exchange->Close();
    m_exchange = std::make_unique<HttpExchange>(address, m_options.port, m_options.limits);
    m_name.clear();
    m_connectResult = DeviceInfoResult{};
    SetState(LinkState::Connecting);
    m_exchange->Request("GET", DeviceInfoPath, [this](const HttpOutcome& outcome) {
        m_connectResult = DeviceInfoFromOutcome(outcome);
        // The status line first, then the change of state, which ends the
        // caller's wait (and may end this object).
        if (m_connectResult.Answered()) {
            m_name = m_connectResult.info.Name();
            Tell(m_connectResult.info.Limited() ? LimitedStatus : ConnectedStatus);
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
    m_exchange->Request("POST", "/keypress/" + key, [this, answered](const HttpOutcome& outcome) {
        if (m_state != LinkState::Connected) return;
        // The status line first; the caller may go on to other things.
        Tell(StatusLine(outcome));
        if (outcome.error != HttpFault::Dropped && answered) answered(outcome.error == 0);
    });
}

void HttpPlayerLink::Disconnect()
{
    if (m_exchange) m_exchange->Close();
    m_name.clear();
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
