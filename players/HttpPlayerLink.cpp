// HttpPlayerLink: connect by device-info, keys by keypress requests.
#include "players/HttpPlayerLink.h"

#include "players/PlayerKeys.h"
#include "support/Ansi.h"

std::wstring HttpPlayerLink::StatusLine(const HttpOutcome& outcome)
{
    if (outcome.error == HttpFault::Dropped) return DroppedStatus;
    if (outcome.error != 0)
        return L"Status: Error: " + std::to_wstring(outcome.error) + L" - " + outcome.description;
    if (outcome.status >= 200 && outcome.status < 300) return ConnectedStatus;
    if (outcome.status == 403) return RefusedStatus;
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
        if (m_connectResult.Answered()) {
            m_name = m_connectResult.info.Name();
            SetState(LinkState::Connected);
        } else {
            m_exchange->Close();
            SetState(LinkState::Closed);
        }
    });
}

void HttpPlayerLink::SendKey(int keyArea)
{
    SendKeyName(HttpKeyName(keyArea));
}

void HttpPlayerLink::SendKeyName(const std::string& key)
{
    if (m_state != LinkState::Connected || !m_exchange || key.empty()) return;
    m_exchange->Request("POST", "/keypress/" + key, [this](const HttpOutcome& outcome) {
        if (m_state != LinkState::Connected) return;
        if (auto handler = StatusChanged) handler(StatusLine(outcome));
    });
}

void HttpPlayerLink::Disconnect()
{
    if (m_exchange) m_exchange->Close();
    m_name.clear();
    SetState(LinkState::Closed);
}

void HttpPlayerLink::SetState(LinkState state)
{
    if (m_state == state) return;
    m_state = state;
    if (auto handler = StateChanged) handler();
}
