// PlayerSession: the one place that knows which way the player is reached.
// A player is tried first through the line protocol on the window's socket
// control (LinePlayerLink); one whose line port refuses is tried through
// its HTTP interface at the same address (HttpPlayerLink). The window asks
// the session whether a key would reach the player, hands it the keys, and
// shows the status lines it reports; it never asks which link is in use.
//
// The line attempt's wait is the window's own (the connect label's
// handler waits on the socket's state); the HTTP attempt's wait is here,
// letting the window's messages run through a step the window gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "players/HttpPlayerLink.h"
#include "players/LinePlayerLink.h"

class PlayerSession {
public:
    struct Options {
        std::wstring linePort = L"8080";
        HttpPlayerLink::Options http;
    };

    PlayerSession(::Socket& lineSocket, Options options);
    PlayerSession(const PlayerSession&) = delete;
    PlayerSession& operator=(const PlayerSession&) = delete;

    // A status line to show: a line attempt refused at once, the HTTP
    // link's answers, a player that refuses control.
    std::function<void(const std::wstring& status)> StatusChanged;

    // Ends both ways to the player (before each attempt, on disconnect and
    // on closing); harmless when nothing is open.
    void Close();

    // Starts the line attempt at the typed address, each of its fields sent
    // in decimal. False when the socket refused it at once: its error line
    // has been reported and stays while the socket stays closed.
    bool ConnectLine(const std::wstring& typed);
    // After a line attempt that ended without a connection: a player whose
    // line port refused is tried through HTTP. `waitStep` lets the
    // window's messages run for a moment and answers false once the window
    // is gone, which ends the attempt. True when connected so; a player
    // that answers but refuses control says so in the status line, any
    // other failure leaves the line protocol's error there.
    bool ConnectThroughHttp(const std::wstring& typed, const std::function<bool()>& waitStep);

    // True while a key would reach the player (the line's state read
    // afresh).
    bool Connected() const;
    // True while an attempt on either way is under way.
    bool Waiting() const;
    // The player's name as the link in use has it ("" when it gave none).
    std::wstring Name() const;

    // Sends key area `keyArea` through the link in use.
    void SendKey(int keyArea);

    // A key of the player's own by its HTTP name ("VolumeUp", "Lit_a"):
    // sent where the link in use takes such keys.
    enum class NamedKey { Sent, NotInThisMode, NotConnected };
    NamedKey SendKeyName(const std::string& key);
    // True while connected through a link that takes keys by name.
    bool TakesKeyNames() const;
    // The player's apps, where the link in use lists and launches them
    // (HTTP): the address of the player they belong to ("" while the link
    // in use has none), the number of its connection (answers to requests
    // of an earlier one are to be forgotten), and the requests, each false
    // when it could not be made.
    std::wstring AppsAddress() const;
    unsigned AppsGeneration() const;
    bool FetchAppList(HttpExchange::Completion done);
    bool FetchAppIcon(const std::wstring& id, HttpExchange::Completion done);
    bool LaunchApp(const std::wstring& id);
    // The status line for an answer that brought no list.
    static std::wstring AnswerLine(const HttpOutcome& outcome) { return HttpPlayerLink::StatusLine(outcome); }
    // As SendKeyName; `answered` learns whether the player answered the key
    // at all.
    NamedKey SendKeyNameThen(const std::string& key, std::function<void(bool answered)> answered);
    // What the player told of itself at connect (device-info through HTTP;
    // nothing through the line protocol).
    DeviceInfo PlayerFacts() const;

    // Holding key area `keyArea` down and letting it go, where the link in
    // use takes held keys (HTTP; the line protocol has no such thing).
    bool TakesHeldKeys() const { return TakesKeyNames(); }
    void KeyDown(int keyArea);
    void KeyUp(int keyArea);
    // True while key ups of a closed link are still on their way.
    bool Parting() { return m_http.Parting(); }

    // Asks the player what it shows, where the link in use can ask; the
    // answer comes as a status line.
    void AskActiveApp();

    // Whether the timer's ticks write the socket's state into the status
    // line: not while the HTTP link reports its answers, nor while the
    // error line of an attempt refused at once is held (until the socket
    // leaves the closed state).
    bool StatusFollowsSocket();

    // The socket's events, handed on by the window's handlers.
    void LineError(std::int16_t number) noexcept { m_line.Failed(number); }
    std::wstring LineArrival(bool takeName) { return m_line.Arrived(takeName); }

    static std::wstring StatusText(long socketState) { return LinePlayerLink::StatusText(socketState); }
    static std::wstring ErrorLine(std::int16_t number, const std::wstring& description)
    {
        return ErrorStatusLine(number, description);
    }

private:
    PlayerLink& InUse();
    const PlayerLink& InUse() const;
    void Report(const std::wstring& status);

    LinePlayerLink m_line;
    HttpPlayerLink m_http;
    bool m_holdErrorLine = false;
};
