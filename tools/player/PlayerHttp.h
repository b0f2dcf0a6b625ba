// The simulated player's HTTP control interface: the documents it answers
// with. Player's answers to each request live in PlayerHttp.cpp.
#pragma once

#include <string>
#include <string_view>

#include "PlayerOptions.h"

// What a player in Limited mode answers to a key (with 403).
constexpr char LimitedModeText[] = "ECP command not allowed in Limited mode.";

// The device-info document of a player with these options, in this power
// mode ("PowerOn", "Ready").
std::string DeviceInfoDocument(const PlayerOptions& options, std::string_view powerMode = "PowerOn");

// The answer to GET /query/active-app: the home screen (appId empty), or
// the app of that id and name, and the screensaver in front when it runs.
std::string ActiveAppDocument(std::string_view appId, std::string_view appName, bool screensaver);
