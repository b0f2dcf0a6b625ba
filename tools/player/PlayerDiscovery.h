// The simulated player's side of discovery: which datagrams are searches
// for players, and the answer that names its HTTP interface.
#pragma once

#include <string>
#include <string_view>

// True for a datagram that is an "M-SEARCH * HTTP/1.1" asking for
// "ST: roku:ecp" (header names in any letter case).
bool IsPlayerSearch(std::string_view datagram);

// The discovery answer of a player whose HTTP interface is at
// address:httpPort; with a MAC address, a WAKEUP header names it.
std::string SearchAnswer(std::string_view address, unsigned short httpPort, std::string_view serial,
                         std::string_view wakeMac = {});
