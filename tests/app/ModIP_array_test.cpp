// The address box: the keystroke filter as a table, the local address list
// over a synthetic address table, and the prefill the window does with it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AppTestSupport.h"
#include "app/ModIP_array.h"
#include "support/Ansi.h"
#include "support/DottedAddress.h"

namespace {

using namespace apptest;
using ModIP_array::FilterKeyPress;

struct KeyCase {
    const wchar_t* text;
    int caret;
    const wchar_t* selection;
    std::uint16_t key;
    bool accepted;
};

TEST(KeyPressFilter, AcceptsOnlyWhatKeepsADottedAddress)
{
    const std::wstring manyDots(300, L'.');
    const KeyCase cases[] = {
        {L"", 0, L"", '5', true},                    // empty box: a digit
        {L"", 0, L"", '.', true},                    // and a dot
        {L"192.168.1.25", 12, L"", '5', true},       // 255
        {L"192.168.1.25", 12, L"", '6', false},      // 256
        {L"192.168.1.255", 13, L"", '0', false},     // a full field takes nothing more
        {L"192.168.1.", 10, L"", '.', false},        // a fourth dot
        {L"192.168", 7, L"", '.', true},             // a second dot
        {L"192.168.1.25", 10, L"", '9', false},      // caret before the 2: judged as 259
        {L"30", 0, L"", '1', false},                 // judged as 301, not 130
        {L"25", 0, L"25", '9', true},                // field tests skipped with a selection
        {L"255", 3, L"5", '9', true},
        {L"25", 2, L"25", 'a', false},               // character rule still applies to a selection
        {L"1.2.3.4", 7, L"4", '.', false},           // the dot rule too
        {L"00", 2, L"", '0', true},                  // three digits of value 0
        {L"000", 3, L"", '1', false},                // a fourth digit, value 1
        {L"1.2", 3, L"", 'a', false},
        {L"1.2", 3, L"", ' ', false},
        {L"1.2", 3, L"", 13, false},                 // Enter
        {L"1.2", 3, L"", 22, false},                 // Ctrl+V
        {L"1.2", 3, L"", 8, true},                   // backspace
        {L"1.2", 3, L"", 3, true},                   // Ctrl+C
        {L"1.2", 3, L"", 24, true},                  // Ctrl+X
        {L"1.2", 3, L"", 23, true},                  // Ctrl+W
        {L"1.2.3.4.5", 9, L"", 8, false},            // more than three dots refuse everything
        {L"1.2.3.4.5", 9, L"", 24, false},
        {L"1.2", 3, L"", 0x0661, false},             // a digit of another script
        {manyDots.c_str(), 0, L"", 8, false},        // more than 255 fields
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "text \"" << std::string(c.text, c.text + std::wcslen(c.text)).substr(0, 20)
                                        << "\" caret " << c.caret << " key " << c.key);
        std::uint16_t result = FilterKeyPress(c.text, c.caret, c.selection, c.key);
        EXPECT_EQ(result, c.accepted ? c.key : 0);
    }
}

TEST(AddressText, IPToStringAndIswithin)
{
    const std::uint8_t a[] = {192, 168, 1, 23}, z[] = {0, 0, 0, 0}, f[] = {255, 255, 255, 255};
    EXPECT_EQ(ModIP_array::IPToString(a), L"192.168.1.23");
    EXPECT_EQ(ModIP_array::IPToString(z), L"0.0.0.0");
    EXPECT_EQ(ModIP_array::IPToString(f), L"255.255.255.255");
    EXPECT_TRUE(ModIP_array::iswithin(48, 48, 57));
    EXPECT_TRUE(ModIP_array::iswithin(57, 48, 57));
    EXPECT_FALSE(ModIP_array::iswithin(47, 48, 57));
    EXPECT_FALSE(ModIP_array::iswithin(58, 48, 57));
    EXPECT_FALSE(ModIP_array::iswithin(-1, 0, 255));
}

TEST(AddressText, EachFieldIsReadInDecimal)
{
    struct Case {
        const wchar_t* typed;
        const wchar_t* connected;
        const char* address;   // as the system's conversion reads the result; nullptr: no address
    };
    const Case cases[] = {
        {L"192.168.001.010", L"192.168.1.10", "192.168.1.10"},
        {L"192.168.1.08", L"192.168.1.8", "192.168.1.8"},
        {L"192.168.1.09", L"192.168.1.9", "192.168.1.9"},
        {L"010.000.000.001", L"10.0.0.1", "10.0.0.1"},
        {L"127.000.000.001", L"127.0.0.1", "127.0.0.1"},
        {L"0.0.0.0", L"0.0.0.0", "0.0.0.0"},
        {L"000.00.0.000", L"0.0.0.0", "0.0.0.0"},
        {L"192.168.1.23", L"192.168.1.23", "192.168.1.23"},
        {L"100.200.10.20", L"100.200.10.20", "100.200.10.20"},
        // Not yet an address: the zeros go, the rest stays as it was.
        {L"192.168.001.", L"192.168.1.", nullptr},
        {L".01", L".1", nullptr},
        {L"", L"", nullptr},
        {L"192.168.1.256", L"192.168.1.256", nullptr},
        // Anything but digits and dots is left alone.
        {L"0x7f.0.0.01", L"0x7f.0.0.01", nullptr},
        {L"player-01.local", L"player-01.local", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + wcslen(c.typed)));
        std::wstring result = DecimalAddress(c.typed);
        EXPECT_EQ(result, c.connected);
        if (c.address) {
            EXPECT_EQ(inet_addr(std::string(result.begin(), result.end()).c_str()), inet_addr(c.address));
        }
    }
}

// An address table as the system lays it out: a row count, then 24-byte
// rows whose first four bytes are the address.
struct SyntheticTable {
    std::vector<std::uint8_t> bytes;
    std::vector<BOOL> sortFlags;

    explicit SyntheticTable(const std::vector<std::array<std::uint8_t, 4>>& addresses, int claimedRows = -1)
    {
        std::uint32_t rows = claimedRows < 0 ? static_cast<std::uint32_t>(addresses.size()) : claimedRows;
        bytes.resize(4 + 24 * addresses.size());
        std::memcpy(bytes.data(), &rows, 4);
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            std::memcpy(bytes.data() + 4 + 24 * i, addresses[i].data(), 4);
            bytes[4 + 24 * i + 4] = static_cast<std::uint8_t>(i + 1);   // interface index, unused
        }
    }

    AddressTableSource Source()
    {
        return [this](PMIB_IPADDRTABLE table, PULONG size, BOOL sort) -> DWORD {
            sortFlags.push_back(sort);
            if (!table || *size < bytes.size()) {
                *size = static_cast<ULONG>(bytes.size());
                return ERROR_INSUFFICIENT_BUFFER;
            }
            std::memcpy(table, bytes.data(), bytes.size());
            return NO_ERROR;
        };
    }
};

TEST(LocalIPList, ReadsAtMostSixRowsAndSkipsOnlyTheExactLoopbackText)
{
    SyntheticTable table({{10, 0, 0, 1},
                          {127, 0, 0, 1},
                          {192, 168, 1, 23},
                          {127, 0, 0, 2},
                          {0, 0, 0, 0},
                          {172, 16, 5, 4},
                          {9, 9, 9, 9},      // seventh row: never looked at
                          {8, 8, 8, 8}});
    std::wstring list = ModIP_array::GetLocalIPList(table.Source());
    EXPECT_EQ(list, L"10.0.0.1,192.168.1.23,127.0.0.2,0.0.0.0,172.16.5.4,");
    EXPECT_EQ(table.sortFlags, (std::vector<BOOL>{TRUE, FALSE}));
    EXPECT_EQ(ModIP_array::SubnetPrefix(list), L"172.16.5.");
}

TEST(LocalIPList, EdgesOfTheTable)
{
    SyntheticTable none({});
    EXPECT_EQ(ModIP_array::GetLocalIPList(none.Source()), L"");

    SyntheticTable onlyLoopback({{127, 0, 0, 1}});
    EXPECT_EQ(ModIP_array::GetLocalIPList(onlyLoopback.Source()), L"");

    // A row count larger than the table holds stops at the table's end.
    SyntheticTable overstated({{192, 168, 7, 1}}, 5);
    EXPECT_EQ(ModIP_array::GetLocalIPList(overstated.Source()), L"192.168.7.1,");

    AddressTableSource empty = [](PMIB_IPADDRTABLE, PULONG size, BOOL) -> DWORD {
        *size = 0;
        return ERROR_NO_DATA;
    };
    EXPECT_EQ(ModIP_array::GetLocalIPList(empty), L"");

    EXPECT_EQ(ModIP_array::SubnetPrefix(L""), L"");
    EXPECT_EQ(ModIP_array::SubnetPrefix(L"192.168.1.23,"), L"192.168.1.");
    EXPECT_EQ(ModIP_array::SubnetPrefix(L"10.1.2.3,0.0.0.0,"), L"0.0.0.");
}

TEST(LocalIPList, SystemTableListsAnAddressOtherThanLoopback)
{
    // The machine's own table, read here as well: it holds loopback and the
    // machine's network address, which the list must name (the list reads
    // at most six rows, in the order of an unsorted table), leaving out
    // 127.0.0.1, every entry ending with a comma.
    ULONG size = 0;
    ASSERT_EQ(GetIpAddrTable(nullptr, &size, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<std::uint8_t> buffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    ASSERT_EQ(GetIpAddrTable(table, &size, FALSE), static_cast<DWORD>(NO_ERROR));
    std::wstring network;
    for (DWORD i = 0; i < table->dwNumEntries && i < 6 && network.empty(); ++i) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&table->table[i].dwAddr);
        const std::wstring text = std::to_wstring(bytes[0]) + L"." + std::to_wstring(bytes[1]) + L"." +
                                  std::to_wstring(bytes[2]) + L"." + std::to_wstring(bytes[3]);
        if (text != L"127.0.0.1") network = text;
    }
    ASSERT_FALSE(network.empty()) << "the system table lists no address other than 127.0.0.1";

    std::wstring list = ModIP_array::GetLocalIPList();
    ASSERT_FALSE(list.empty());
    EXPECT_NE((L"," + list).find(L"," + network + L","), std::wstring::npos) << ToAnsi(list);
    EXPECT_EQ((L"," + list).find(L",127.0.0.1,"), std::wstring::npos) << ToAnsi(list);
    EXPECT_EQ(list.back(), L',');
}

class Prefill : public AppTest {
protected:
    // Shows the window over a synthetic table and returns the box's text and
    // caret.
    std::pair<std::wstring, DWORD> Box(SyntheticTable& table)
    {
        FrmMain::Seams seams = TestSeams();
        seams.addressTable = table.Source();
        FrmMain form(seams);
        EXPECT_TRUE(form.Show(SW_SHOWNOACTIVATE));
        HWND box = Control(form, FrmMain::IdText1);
        DWORD start = 0, end = 0;
        SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, end);
        return {ModMain::WindowText(box), start};
    }
};

TEST_F(Prefill, LastListedAddressWinsWithTheCaretAtTheEnd)
{
    SyntheticTable table({{192, 168, 1, 23}, {127, 0, 0, 1}, {10, 20, 30, 40}, {127, 0, 0, 1}});
    auto [text, caret] = Box(table);
    EXPECT_EQ(text, L"10.20.30.");
    EXPECT_EQ(caret, text.size());
}

TEST_F(Prefill, AllZeroAddressListedLastAndEmptyTable)
{
    SyntheticTable zero({{192, 168, 1, 23}, {0, 0, 0, 0}});
    EXPECT_EQ(Box(zero).first, L"0.0.0.");
    SyntheticTable loopbackOnly({{127, 0, 0, 1}});
    EXPECT_EQ(Box(loopbackOnly).first, L"");
}

TEST_F(Prefill, StoredAddressTakesPrecedence)
{
    StoreValue("RokuIP", "10.9.8.7");
    SyntheticTable table({{192, 168, 1, 23}});
    EXPECT_EQ(Box(table).first, L"10.9.8.7");
}

TEST_F(Prefill, TypedKeysPassThroughTheFilter)
{
    // Characters typed into the real box: refused ones never reach it.
    SyntheticTable table({{192, 168, 1, 23}});
    FrmMain::Seams seams = TestSeams();
    seams.addressTable = table.Source();
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNOACTIVATE));
    HWND box = Control(form, FrmMain::IdText1);
    for (char c : std::string("2x5.6!"))
        SendMessageA(box, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
    EXPECT_EQ(ModMain::WindowText(box), L"192.168.1.25");
    SendMessageA(box, WM_CHAR, '6', 1);
    EXPECT_EQ(ModMain::WindowText(box), L"192.168.1.25");
    SendMessageA(box, WM_CHAR, '5', 1);
    EXPECT_EQ(ModMain::WindowText(box), L"192.168.1.255");
}

}  // namespace
