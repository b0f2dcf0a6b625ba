// AppList: the apps and TV inputs a player offers (GET /query/apps), read
// with the system's XML reader (XmlLite), and the paths of an app's icon
// and of its launch. What the player sends is bounded: the number of
// entries of each kind, the length of an id and of a name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PlayerApp {
    std::wstring id;     // the player's id ("12", "tvinput.hdmi1")
    std::wstring name;   // as shown: control characters removed, capped
    bool input = false;  // a TV input (type "tvin"), else an app
    bool operator==(const PlayerApp&) const = default;
};

constexpr char AppListPath[] = "/query/apps";
// Entries kept of each kind, in the player's order; the rest are left out.
constexpr std::size_t MaxApps = 150;
constexpr std::size_t MaxInputs = 40;
// Longer ids are no ids of a real player: the entry is left out. Longer
// names are cut.
constexpr std::size_t MaxAppId = 128;
constexpr std::size_t MaxAppName = 64;

// The <app> elements directly under an <apps> root: type "appl" (or none)
// is an app, "tvin" an input, any other type is left out, as is an entry
// without an id, with an id seen before or with one that has no path (not
// valid UTF-16). An entry without a name shows
// its id. Nothing (no list at all) for a document that is not well-formed
// XML, has another root or holds a document type declaration; an <apps>
// root without entries is an empty list.
std::optional<std::vector<PlayerApp>> ParseAppList(std::string_view document);

// "/query/icon/<id>" and "/launch/<id>", the id percent-encoded (UTF-8,
// every byte but letters, digits and "-._~" written as %XX); "" for an id
// that is empty or not valid UTF-16, which has no path.
std::string AppIconPath(const std::wstring& id);
std::string AppLaunchPath(const std::wstring& id);
