// The simulated player's apps and TV inputs: the list it answers at
// GET /query/apps, and two small icons drawn here and encoded with the
// system's imaging component, one PNG (with transparent corners) and one
// JPEG, served at GET /query/icon/<id> by turns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct SimulatedApp {
    std::string id;
    std::string type;      // "appl" or "tvin"
    std::string version;
    std::string name;
};

// The player's entries, in its order.
const std::vector<SimulatedApp>& SimulatedApps();
// The entry of `id`, or null.
const SimulatedApp* FindSimulatedApp(std::string_view id);

// The <apps> document of those entries.
std::string AppListDocument();

// The icon of the entry at `index` in the list: the PNG for even indexes,
// the JPEG for odd ones. `contentType` receives its type. Empty when the
// imaging component could not encode it.
const std::string& SimulatedIcon(std::size_t index, std::string& contentType);

// The two images themselves (a wide icon, 64 x 48): the PNG has a coloured
// rounded plate on a transparent ground, the JPEG a plain plate.
const std::string& PngIcon();
const std::string& JpegIcon();

// A path part with %XX escapes decoded ("tvinput.hdmi1" stays, "a%20b" is
// "a b"); an escape that is not two hex digits stays as written.
std::string DecodedPathPart(std::string_view part);
