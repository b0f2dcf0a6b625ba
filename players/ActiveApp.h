// ActiveApp: what a player is showing, as its answer to GET
// /query/active-app tells: an app (by the name the player gives it), its
// home screen, or a screensaver in front of either. Read with the system's
// XML reader; no window and no socket.
//
// The home screen comes in two forms: an <app> without an id (older
// players name it "Roku"), or an <app> with ui-location="home" (newer
// ones). A <screensaver> element anywhere under the root means the
// screensaver runs, whatever app lies behind it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct ActiveApp {
    enum class Kind { Unknown, Home, App, Screensaver };
    Kind kind = Kind::Unknown;
    std::wstring name;   // for an app: its name, cleaned and cut for the status line

    // The words the status line shows after the connected status: the
    // app's name, "Home" or "Screensaver"; "" when unknown.
    std::wstring Shown() const;
};

constexpr char ActiveAppPath[] = "/query/active-app";
// The longest app name shown (characters; a surrogate pair is one), so
// "Status: Connected - " and the name fit the status line.
constexpr std::size_t MaxShownAppName = 32;

// The answer's document read. A document that is not well-formed XML, has
// another root than <active-app>, or names no app gives Unknown.
ActiveApp ParseActiveApp(std::string_view document);
