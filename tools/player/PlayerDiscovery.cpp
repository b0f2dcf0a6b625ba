// Discovery: each search that asks for players is answered to its sender,
// every other datagram on the port is noted and left.
#include "PlayerDiscovery.h"

#include "PlayerCore.h"
#include "PlayerSockets.h"
#include "PlayerText.h"
#include "support/HeaderText.h"

using HeaderText::SameLetters;
using PlayerSockets::AddressText;
using PlayerText::HeadLines;
using PlayerText::SplitHeader;

bool IsPlayerSearch(std::string_view datagram)
{
    std::vector<std::string_view> lines = HeadLines(datagram);
    if (lines.empty() || lines[0] != "M-SEARCH * HTTP/1.1") return false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view name, value;
        if (SplitHeader(lines[i], name, value) && SameLetters(name, "ST") && SameLetters(value, "roku:ecp"))
            return true;
    }
    return false;
}

std::string SearchAnswer(std::string_view address, unsigned short httpPort, std::string_view serial,
                         std::string_view wakeMac)
{
    std::string wakeUp = wakeMac.empty() ? "" : "WAKEUP: MAC=" + std::string(wakeMac) + ";Timeout=10\r\n";
    return "HTTP/1.1 200 OK\r\n"
           "Cache-Control: max-age=3600\r\n"
           "ST: roku:ecp\r\n"
           "USN: uuid:roku:ecp:" + std::string(serial) + "\r\n"
           "LOCATION: http://" + std::string(address) + ":" + std::to_string(httpPort) + "/\r\n" +
           wakeUp +
           "\r\n";
}

void Player::AnswerSearch()
{
    char buffer[2048];
    sockaddr_in from{};
    int len = sizeof from;
    int n = recvfrom(m_responder.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n == SOCKET_ERROR) {
        int err = WSAGetLastError();
        // A datagram larger than the buffer is no search; a would-block or a
        // port-unreachable report of an earlier answer is no news either.
        if (err != WSAEWOULDBLOCK && err != WSAECONNRESET && err != WSAEMSGSIZE)
            m_report("discovery: receive failed (error " + std::to_string(err) + ")");
        return;
    }
    std::string sender = AddressText(from);
    if (!IsPlayerSearch(std::string_view(buffer, static_cast<std::size_t>(n)))) {
        m_report("discovery: ignored a datagram from " + sender);
        return;
    }
    // A player that can be woken says how, awake or asleep.
    const std::string& location = m_options.locationAddress.empty() ? m_options.address : m_options.locationAddress;
    std::string answer = SearchAnswer(location, m_httpPort, m_options.serial,
                                      m_wake ? std::string_view(m_options.mac) : std::string_view());
    if (sendto(m_responder.get(), answer.data(), static_cast<int>(answer.size()), 0,
               reinterpret_cast<const sockaddr*>(&from), sizeof from) == SOCKET_ERROR) {
        m_report("discovery: answer to " + sender + " failed (error " + std::to_string(WSAGetLastError()) + ")");
        return;
    }
    m_report("discovery: answered a search from " + sender);
}
