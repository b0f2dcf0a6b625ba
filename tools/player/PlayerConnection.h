// A connection of the simulated player's loop as each of the player's files
// sees it: its socket, its reader (lines or HTTP requests) and what is
// queued to go out. Only the player's own files include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "PlayerCore.h"

// Chatter is skipped, and requests are not read, while this much is still
// unsent, so a remote that never reads cannot make the player's memory grow.
constexpr std::size_t MaxQueued = 64 * 1024;

struct Player::Connection {
    UniqueSocket socket;
    int id = 0;
    bool http = false;
    LineSplitter lines;
    HttpRequestReader requests;
    bool closeWhenSent = false;  // an HTTP answer that ends its connection
    std::string out;            // queued bytes; those before outPos are sent
    std::size_t outPos = 0;
    std::uint64_t floodLeft = 0;
    std::uint64_t floodSent = 0;

    bool HasOutput() const noexcept { return outPos < out.size() || floodLeft > 0; }
    // Queues the next chunk of the flood (with `out` empty and some flood left).
    void QueueFloodChunk();
};
