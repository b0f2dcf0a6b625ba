// RecentPlayers: the list rules and its values in the settings key.
#include "players/RecentPlayers.h"

#include <algorithm>

#include "players/Settings.h"
#include "players/WakePacket.h"
#include "support/DottedAddress.h"

namespace RecentPlayers {

namespace {

// The value names count from 1, so place 0 is "RecentIP1", "RecentName1" and "RecentMAC1".
std::wstring AddressValue(std::size_t i) { return L"RecentIP" + std::to_wstring(i + 1); }
std::wstring NameValue(std::size_t i) { return L"RecentName" + std::to_wstring(i + 1); }
std::wstring MacValue(std::size_t i) { return L"RecentMAC" + std::to_wstring(i + 1); }

// A player is known by its address in decimal: "192.168.001.020" and
// "192.168.1.20" are one player, one entry.
std::wstring Key(const std::wstring& address) { return DecimalAddress(address); }

}  // namespace

void RememberConnection(std::vector<RecentPlayer>& list, const std::wstring& address, const std::wstring& name)
{
    // An empty address leaves the list as it is.
    if (address.empty()) return;
    // The entry is stored in decimal form, and listed entries are compared by their decimal form
    // too.
    RecentPlayer entry{Key(address), name, {}};
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const RecentPlayer& p) { return Key(p.address) == entry.address; });
    if (it != list.end()) {
        // The known name is kept only when the new one is empty. The known MAC is always carried
        // over.
        if (entry.name.empty()) entry.name = it->name;
        entry.mac = it->mac;
        list.erase(it);
    }
    list.insert(list.begin(), entry);
    // With five entries listed, a new address pushes the oldest, the fifth, off the end.
    if (list.size() > MaxCount) list.resize(MaxCount);
}

void RememberName(std::vector<RecentPlayer>& list, const std::wstring& address, const std::wstring& name)
{
    // Every matching entry takes the name, even an empty one.
    for (auto& p : list)
        if (Key(p.address) == Key(address)) p.name = name;
}

void RememberMac(std::vector<RecentPlayer>& list, const std::wstring& address, const std::wstring& mac)
{
    // The MAC is normalized first, so "AA-BB-CC-DD-EE-FF" is stored as "aa:bb:cc:dd:ee:ff". Text
    // that does not parse changes nothing.
    std::wstring text = MacAddressText(mac);
    if (text.empty()) return;
    for (auto& p : list)
        if (Key(p.address) == Key(address)) p.mac = text;
}

std::vector<RecentPlayer> Load()
{
    std::vector<RecentPlayer> list;
    // All five places are read. Empty addresses and repeats of an address already read are
    // skipped, so gaps close up: with place 2 empty, place 3 becomes the list's second entry.
    for (std::size_t i = 0; i < MaxCount; ++i) {
        // Earlier builds stored the address as typed.
        RecentPlayer p{Key(Settings::ReadText(AddressValue(i))), Settings::ReadText(NameValue(i)),
                       MacAddressText(Settings::ReadText(MacValue(i)))};
        bool listed = std::any_of(list.begin(), list.end(), [&](const RecentPlayer& q) { return q.address == p.address; });
        if (!p.address.empty() && !listed) list.push_back(std::move(p));
    }
    return list;
}

void Save(const std::vector<RecentPlayer>& list)
{
    std::vector<std::pair<std::wstring, std::wstring>> values;
    // All fifteen values are written each time, with empty text for the places past the list's
    // end.
    for (std::size_t i = 0; i < MaxCount; ++i) {
        values.emplace_back(AddressValue(i), i < list.size() ? list[i].address : std::wstring());
        values.emplace_back(NameValue(i), i < list.size() ? list[i].name : std::wstring());
        values.emplace_back(MacValue(i), i < list.size() ? list[i].mac : std::wstring());
    }
    Settings::WriteTexts(values);
}

void RecordConnection(const std::wstring& address, const std::wstring& name)
{
    std::vector<RecentPlayer> list = Load();
    RememberConnection(list, address, name);
    Save(list);
}

void RecordName(const std::wstring& address, const std::wstring& name)
{
    std::vector<RecentPlayer> list = Load();
    // The copy taken before the change lets an unchanged list skip the write.
    std::vector<RecentPlayer> before = list;
    RememberName(list, address, name);
    if (list != before) Save(list);
}

void RecordMac(const std::wstring& address, const std::wstring& mac)
{
    std::vector<RecentPlayer> list = Load();
    std::vector<RecentPlayer> before = list;
    RememberMac(list, address, mac);
    if (list != before) Save(list);
}

std::wstring StoredMac(const std::wstring& address)
{
    // Load already holds decimal addresses, so only the address asked for needs converting.
    for (const RecentPlayer& p : Load())
        if (p.address == Key(address)) return p.mac;
    return std::wstring();
}

}  // namespace RecentPlayers
