// The recent-players list: its rules as a table, and its values in the
// settings key of the test prefix.
#include <gtest/gtest.h>

#include "support/Ansi.h"

#include "app/AppTestSupport.h"
#include "players/RecentPlayers.h"
#include "support/DottedAddress.h"

namespace {

using apptest::AppTest;
using apptest::StoredValue;
using List = std::vector<RecentPlayer>;

RecentPlayer P(const wchar_t* address, const wchar_t* name = L"", const wchar_t* mac = L"")
{
    return RecentPlayer{address, name, mac};
}

TEST(RecentPlayersList, KeepsFiveMostRecentFirstAndMovesARepeatToTheFront)
{
    List list;
    RecentPlayers::RememberConnection(list, L"10.0.0.1");
    RecentPlayers::RememberName(list, L"10.0.0.9", L"Nobody");   // not listed: no change
    RecentPlayers::RememberConnection(list, L"10.0.0.2", L"Den");
    EXPECT_EQ(list, (List{P(L"10.0.0.2", L"Den"), P(L"10.0.0.1")}));

    // A repeat moves to the front, once.
    RecentPlayers::RememberConnection(list, L"10.0.0.1");
    EXPECT_EQ(list, (List{P(L"10.0.0.1"), P(L"10.0.0.2", L"Den")}));

    // Five are kept; a sixth pushes the oldest out.
    for (const wchar_t* a : {L"10.0.0.3", L"10.0.0.4", L"10.0.0.5", L"10.0.0.6"})
        RecentPlayers::RememberConnection(list, a);
    EXPECT_EQ(list, (List{P(L"10.0.0.6"), P(L"10.0.0.5"), P(L"10.0.0.4"), P(L"10.0.0.3"), P(L"10.0.0.1")}));

    // A name arrives; a repeat without a name keeps it, one with a name
    // replaces it; an empty address is no player.
    RecentPlayers::RememberName(list, L"10.0.0.4", L"Attic");
    RecentPlayers::RememberConnection(list, L"10.0.0.4");
    EXPECT_EQ(list.front(), P(L"10.0.0.4", L"Attic"));
    RecentPlayers::RememberConnection(list, L"10.0.0.4", L"Loft");
    RecentPlayers::RememberConnection(list, L"");
    EXPECT_EQ(list, (List{P(L"10.0.0.4", L"Loft"), P(L"10.0.0.6"), P(L"10.0.0.5"), P(L"10.0.0.3"), P(L"10.0.0.1")}));
}

// One player is one entry however its address was typed: it is kept in
// decimal.
TEST(RecentPlayersList, KeysAPlayerByItsDecimalAddress)
{
    List list;
    RecentPlayers::RememberConnection(list, L"192.168.001.020", L"Den");
    RecentPlayers::RememberConnection(list, L"10.0.0.1");
    RecentPlayers::RememberConnection(list, L"192.168.1.20");
    EXPECT_EQ(list, (List{P(L"192.168.1.20", L"Den"), P(L"10.0.0.1")}));
    RecentPlayers::RememberName(list, L"010.000.000.001", L"Attic");
    EXPECT_EQ(list, (List{P(L"192.168.1.20", L"Den"), P(L"10.0.0.1", L"Attic")}));
}

// The MAC that wakes a player stays with its entry as it moves; a text
// that is no MAC address changes nothing.
TEST(RecentPlayersList, KeepsTheMacWithItsPlayer)
{
    List list;
    RecentPlayers::RememberConnection(list, L"10.0.0.1", L"Den");
    RecentPlayers::RememberConnection(list, L"10.0.0.2");
    RecentPlayers::RememberMac(list, L"010.0.0.1", L"D8-31-34-0A-BC-DE");
    RecentPlayers::RememberMac(list, L"10.0.0.2", L"not a mac");
    RecentPlayers::RememberConnection(list, L"10.0.0.1");
    EXPECT_EQ(list, (List{P(L"10.0.0.1", L"Den", L"d8:31:34:0a:bc:de"), P(L"10.0.0.2")}));
}

class RecentPlayersStore : public AppTest {};

// Entries stored by earlier builds have no MAC and read as before; a MAC
// is stored beside its player's address and name.
TEST_F(RecentPlayersStore, TheMacIsStoredBesideItsPlayerAndOldEntriesReadWithout)
{
    apptest::StoreValue("RecentIP1", "10.0.0.7");
    apptest::StoreValue("RecentName1", "Den");
    apptest::StoreValue("RecentIP2", "10.0.0.8");
    EXPECT_EQ(RecentPlayers::Load(), (List{P(L"10.0.0.7", L"Den"), P(L"10.0.0.8")}));
    EXPECT_EQ(RecentPlayers::StoredMac(L"10.0.0.7"), L"");

    RecentPlayers::RecordMac(L"10.0.0.8", L"02:00:7F:00:00:03");
    RecentPlayers::RecordConnection(L"10.0.0.9");
    EXPECT_EQ(RecentPlayers::Load(),
              (List{P(L"10.0.0.9"), P(L"10.0.0.7", L"Den"), P(L"10.0.0.8", L"", L"02:00:7f:00:00:03")}));
    EXPECT_EQ(StoredValue("RecentMAC3"), "02:00:7f:00:00:03");
    EXPECT_EQ(StoredValue("RecentMAC1"), std::nullopt);
    EXPECT_EQ(RecentPlayers::StoredMac(L"10.0.000.8"), L"02:00:7f:00:00:03");
    // A value edited into no MAC address reads as none.
    apptest::StoreValue("RecentMAC3", "02:00:7f");
    EXPECT_EQ(RecentPlayers::StoredMac(L"10.0.0.8"), L"");
}

// Values an earlier build stored as typed read as one entry per player.
TEST_F(RecentPlayersStore, AddressesStoredAsTypedReadAsOnePlayer)
{
    apptest::StoreValue("RecentIP1", "192.168.001.020");
    apptest::StoreValue("RecentName1", "Den");
    apptest::StoreValue("RecentIP2", "192.168.1.20");
    apptest::StoreValue("RecentIP3", "010.0.0.7");
    EXPECT_EQ(RecentPlayers::Load(), (List{P(L"192.168.1.20", L"Den"), P(L"10.0.0.7")}));
    RecentPlayers::RecordConnection(L"10.000.0.7");
    EXPECT_EQ(RecentPlayers::Load(), (List{P(L"10.0.0.7"), P(L"192.168.1.20", L"Den")}));
    EXPECT_EQ(StoredValue("RecentIP1"), "10.0.0.7");
    EXPECT_EQ(StoredValue("RecentIP3"), std::nullopt);
}

TEST_F(RecentPlayersStore, SurvivesInTheSettingsKeyBesideTheAddress)
{
    EXPECT_TRUE(RecentPlayers::Load().empty());
    for (const wchar_t* address : {L"10.0.0.1", L"10.0.0.2", L"10.0.0.3", L"10.0.0.4", L"10.0.0.5", L"10.0.0.6"})
        RecentPlayers::RecordConnection(address);
    RecentPlayers::RecordName(L"10.0.0.5", L"Den & \"Study\"");
    RecentPlayers::RecordConnection(L"10.0.0.3");

    List expected = {P(L"10.0.0.3"), P(L"10.0.0.6"), P(L"10.0.0.5", L"Den & \"Study\""), P(L"10.0.0.4"),
                     P(L"10.0.0.2")};
    EXPECT_EQ(RecentPlayers::Load(), expected);
    EXPECT_EQ(StoredValue("RecentIP1"), "10.0.0.3");
    EXPECT_EQ(StoredValue("RecentIP3"), "10.0.0.5");
    EXPECT_EQ(StoredValue("RecentName3"), "Den & \"Study\"");
    EXPECT_EQ(StoredValue("RecentName1"), std::nullopt);   // no name known: no value


    // Entries a person removed or repeated by hand are skipped.
    apptest::StoreValue("RecentIP2", "");
    apptest::StoreValue("RecentIP4", "10.0.0.3");
    List edited = {P(L"10.0.0.3"), P(L"10.0.0.5", L"Den & \"Study\""), P(L"10.0.0.2")};
    EXPECT_EQ(RecentPlayers::Load(), edited);
    // Saving a shorter list leaves no value behind for the unused places.
    RecentPlayers::Save(edited);
    EXPECT_EQ(StoredValue("RecentIP3"), "10.0.0.2");
    EXPECT_EQ(StoredValue("RecentIP4"), std::nullopt);
    EXPECT_EQ(StoredValue("RecentName5"), std::nullopt);
}

// A name stored through the ANSI code page by an earlier build reads back
// as the same text.
TEST_F(RecentPlayersStore, ANameStoredThroughTheCodePageReadsBackTheSame)
{
    const std::string bytes = "Caf\xE9 \xAB" "Den\xBB";
    apptest::StoreValue("RecentIP1", "10.0.0.7");
    apptest::StoreValue("RecentName1", bytes);
    EXPECT_EQ(RecentPlayers::Load(), (List{RecentPlayer{L"10.0.0.7", FromAnsi(bytes), {}}}));
}

}  // namespace
