// RecentPlayers: the last players the remote connected to, most recent
// first, with the name each gave and the MAC address that wakes it (where
// known), kept per user beside the stored address.
// The list holds at most five; connecting again to a listed address moves
// it to the front. Addresses are kept in decimal (leading zeros of each
// field dropped), so one player is one entry however its address was
// typed; values stored as typed by earlier builds read so too. In the settings key they are REG_SZ value pairs
// "RecentIP1" / "RecentName1" (the most recent) to "RecentIP5" /
// "RecentName5", and "RecentMAC1" to "RecentMAC5" ("aa:bb:cc:dd:ee:ff";
// entries of earlier builds have none); unused places, unknown names and
// MACs have no value, and an empty or missing address ends nothing, it is
// skipped.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct RecentPlayer {
    std::wstring address;
    std::wstring name;
    std::wstring mac;   // the MAC address a wake packet names, "" while unknown
    bool operator==(const RecentPlayer&) const = default;
};

namespace RecentPlayers {

constexpr std::size_t MaxCount = 5;

// A connection to `address` succeeded: it goes to the front (moved there
// when listed), keeping its known name unless `name` gives one, and the
// list is cut to MaxCount.
void RememberConnection(std::vector<RecentPlayer>& list, const std::wstring& address,
                        const std::wstring& name = {});

// The player at `address` told its name: the listed entry takes it.
void RememberName(std::vector<RecentPlayer>& list, const std::wstring& address, const std::wstring& name);
// The player at `address` is woken by a packet for `mac`: the listed entry
// takes it (a text that is no MAC address changes nothing).
void RememberMac(std::vector<RecentPlayer>& list, const std::wstring& address, const std::wstring& mac);

// The stored list, and storing one (the values of unused places removed).
std::vector<RecentPlayer> Load();
void Save(const std::vector<RecentPlayer>& list);

// Load, change and save in one step.
void RecordConnection(const std::wstring& address, const std::wstring& name = {});
void RecordName(const std::wstring& address, const std::wstring& name);
void RecordMac(const std::wstring& address, const std::wstring& mac);

// The stored MAC address of the listed player at `address`, "" when none.
std::wstring StoredMac(const std::wstring& address);

}  // namespace RecentPlayers
