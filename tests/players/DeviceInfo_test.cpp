// Device-info documents read by the system's XML reader, as a table, and
// fetched from a loopback player: plain, chunked, oversized, refused.
#include <gtest/gtest.h>

#include "net/FreedMemoryGuard.h"
#include "players/DeviceInfo.h"
#include "players/HttpPeer.h"

namespace {

using namespace apptest;

// One row: the four names as read, raw, and shown, the text Name() makes from them.
struct DocumentCase {
    const char* name;
    std::string document;
    std::wstring user, friendly, model, serial;
    std::wstring shown;
};

// Name() takes the user's name, else the friendly one, else the model. Only the first element of
// each name counts, even an empty one, so late is never read; only children of the root count;
// text around comments and CDATA is joined and trimmed at both ends. Any fault anywhere, even
// after the names, or a DOCTYPE refuses the whole document and leaves every field empty.
const DocumentCase Documents[] = {
    {"all names",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<device-info>\n  <udn>x</udn>\n"
     "  <serial-number>X004000AAAAA</serial-number>\n  <model-name>Roku Express</model-name>\n"
     "  <friendly-device-name>Roku Express - X004</friendly-device-name>\n"
     "  <user-device-name>Living Room</user-device-name>\n  <power-mode>PowerOn</power-mode>\n</device-info>\n",
     L"Living Room", L"Roku Express - X004", L"Roku Express", L"X004000AAAAA", L"Living Room"},
    {"no user name", "<device-info><model-name>M</model-name><friendly-device-name>F</friendly-device-name></device-info>",
     L"", L"F", L"M", L"", L"F"},
    {"model only", "<device-info><model-name>Roku Ultra</model-name></device-info>", L"", L"", L"Roku Ultra", L"",
     L"Roku Ultra"},
    {"empty user name falls through", "<device-info><user-device-name/><user-device-name>late</user-device-name>"
     "<model-name>M</model-name></device-info>", L"", L"", L"M", L"", L"M"},
    {"entities and character references",
     "<device-info><user-device-name>Tom &amp; Jerry&apos;s &lt;TV&gt; &#233;&#x20AC;</user-device-name></device-info>",
     L"Tom & Jerry's <TV> \u00e9\u20ac", L"", L"", L"", L"Tom & Jerry's <TV> \u00e9\u20ac"},
    {"UTF-8 text", "<device-info><user-device-name>K\xC3\xBC" "che</user-device-name></device-info>", L"K\u00fcche", L"",
     L"", L"", L"K\u00fcche"},
    {"attributes, comments, CDATA and space",
     "<device-info xmlns:x=\"urn:x\"><!-- a comment --><user-device-name lang=\"en\">\n  Den <!-- c -->TV <![CDATA[<2>]]>\n"
     "</user-device-name></device-info>",
     L"Den TV <2>", L"", L"", L"", L"Den TV <2>"},
    {"names deeper down are not the player's",
     "<device-info><extra><user-device-name>inner</user-device-name></extra><model-name>M</model-name></device-info>",
     L"", L"", L"M", L"", L"M"},
    {"no name element", "<device-info><power-mode>PowerOn</power-mode></device-info>", L"", L"", L"", L"", L""},
    {"another root", "<html><user-device-name>x</user-device-name></html>", L"", L"", L"", L"", L""},
    {"not XML", "Living Room", L"", L"", L"", L"", L""},
    {"HTML page", "<html><body><p>hello<br></body></html>", L"", L"", L"", L"", L""},
    {"not well-formed after the name", "<device-info><user-device-name>N</user-device-name><a></device-info>", L"", L"",
     L"", L"", L""},
    {"empty", "", L"", L"", L"", L"", L""},
    {"document type refused",
     "<!DOCTYPE device-info [<!ENTITY n \"Spoof\">]><device-info><user-device-name>&n;</user-device-name></device-info>",
     L"", L"", L"", L"", L""},
};

TEST(DeviceInfo, DocumentsAsTheXmlReaderReadsThem)
{
    for (const DocumentCase& c : Documents) {
        SCOPED_TRACE(c.name);
        DeviceInfo info = ParseDeviceInfo(c.document);
        EXPECT_EQ(info.userDeviceName, c.user);
        EXPECT_EQ(info.friendlyDeviceName, c.friendly);
        EXPECT_EQ(info.modelName, c.model);
        EXPECT_EQ(info.serialNumber, c.serial);
        EXPECT_EQ(info.Name(), c.shown);
    }
}

TEST(DeviceInfo, TheControlModeAndNamesFromTheNetwork)
{
    // Limited() is true only for the word limited, with blanks around it trimmed; the other modes,
    // an unknown one and no element at all give false.
    const std::pair<const char*, bool> modes[] = {
        {"<device-info><ecp-setting-mode>limited</ecp-setting-mode></device-info>", true},
        {"<device-info><ecp-setting-mode> limited\n</ecp-setting-mode></device-info>", true},
        {"<device-info><ecp-setting-mode>enabled</ecp-setting-mode></device-info>", false},
        {"<device-info><ecp-setting-mode>permissive</ecp-setting-mode></device-info>", false},
        {"<device-info><ecp-setting-mode>something new</ecp-setting-mode></device-info>", false},
        {"<device-info><model-name>M</model-name></device-info>", false},
    };
    for (const auto& [document, limited] : modes) {
        SCOPED_TRACE(document);
        EXPECT_EQ(ParseDeviceInfo(document).Limited(), limited);
    }

    // Control characters go; at most 64 characters stay, a pair of
    // surrogates counting as one and never cut in half.
    const std::wstring sixtyFour(64, L'n');
    const std::wstring clef = L"\U0001D11E";
    // Worked rows: NUL, escape, DEL and 0x85 and 0x9F all go, leaving AB[2JC; 63 letters and the
    // clef make 64 characters in 65 UTF-16 units, all kept, and the x after them is cut; 64
    // control characters leave nothing.
    const std::pair<std::wstring, std::wstring> names[] = {
        {L"Den", L"Den"},
        {L"Den\tTV\r\n", L"DenTV"},
        {std::wstring(L"A\0B\x1b[2J\x7f\x85\x9f" L"C", 11), L"AB[2JC"},
        {L"K\u00fcche \u20ac", L"K\u00fcche \u20ac"},
        {sixtyFour + L"tail", sixtyFour},
        {std::wstring(63, L'n') + clef + L"x", std::wstring(63, L'n') + clef},
        {std::wstring(64, L'\x01'), L""},
    };
    for (const auto& [raw, shown] : names) {
        SCOPED_TRACE(testing::PrintToString(raw));
        EXPECT_EQ(PlayerNameFromNetwork(raw), shown);
    }
    // The name shown passes a name of nothing but control characters over.
    DeviceInfo info;
    // Name() cleans as PlayerNameFromNetwork does: a user name of two 0x07 characters becomes
    // empty and is passed over, and the friendly name loses its trailing one.
    info.userDeviceName = L"\x07\x07";
    info.friendlyDeviceName = L"Den\x07";
    EXPECT_EQ(info.Name(), L"Den");
}

// A TV's or a player's kind, whether its remote can be found, and the MAC
// that wakes it: the adapter of the network it is on, a wireless one only
// where it wakes on WLAN, the wired one where it does not say which.
TEST(DeviceInfo, KindPowerAndTheMacThatWakesIt)
{
    // The wireless MAC is in small letters and the wired one in capitals, and every expected MAC
    // is in small letters, so WakeMac gives small letters whichever adapter it picks.
    const std::string wired = "<wifi-mac>aa:aa:aa:aa:aa:01</wifi-mac><ethernet-mac>EE:EE:EE:EE:EE:01</ethernet-mac>";
    struct Case {
        const char* name;
        std::string elements;
        bool tv, findsRemote;
        std::wstring power, mac;
    };
    // Rows: ethernet picks the wired MAC, wifi the wireless one only with supports-wake-on-wlan
    // true, no network-type falls back to the wired one, and a MAC of unknown gives none. IsTv and
    // FindsRemote take only true, so yes and 1 are false; powerMode is the text as sent.
    const Case cases[] = {
        {"a TV on the wire",
         "<is-tv>true</is-tv><power-mode>Ready</power-mode><supports-find-remote>true</supports-find-remote>" + wired +
             "<network-type>ethernet</network-type><supports-wake-on-wlan>false</supports-wake-on-wlan>",
         true, true, L"Ready", L"ee:ee:ee:ee:ee:01"},
        {"a player on wireless that wakes on it",
         "<is-tv>false</is-tv><power-mode>PowerOn</power-mode>" + wired +
             "<network-type>wifi</network-type><supports-wake-on-wlan>true</supports-wake-on-wlan>",
         false, false, L"PowerOn", L"aa:aa:aa:aa:aa:01"},
        {"on wireless that does not wake on it",
         wired + "<network-type>wifi</network-type><supports-wake-on-wlan>false</supports-wake-on-wlan>", false, false,
         L"", L""},
        {"an older player that does not say", wired, false, false, L"", L"ee:ee:ee:ee:ee:01"},
        {"a MAC that is none", "<ethernet-mac>unknown</ethernet-mac><network-type>ethernet</network-type>", false,
         false, L"", L""},
        {"nothing at all", "<model-name>M</model-name>", false, false, L"", L""},
        {"other spellings are no", "<is-tv>yes</is-tv><supports-find-remote>1</supports-find-remote>", false, false,
         L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceInfo info = ParseDeviceInfo("<device-info>" + c.elements + "</device-info>");
        EXPECT_EQ(info.IsTv(), c.tv);
        EXPECT_EQ(info.FindsRemote(), c.findsRemote);
        EXPECT_EQ(info.powerMode, c.power);
        EXPECT_EQ(info.WakeMac(), c.mac);
    }
}

// Fetches from a peer that answers the one request with `answer`; waits
// for the callback.
DeviceInfoResult Fetch(const std::string& answer, unsigned timeoutMs = 5000)
{
    // Every request gets this same answer; the count check below shows the fetch asks only once.
    HttpPeer peer([&](const std::string&, int) { return HttpPeer::Reply{answer, false}; });
    std::optional<DeviceInfoResult> result;
    // The fetch is kept in a local until the callback has run, since destroying it cancels the
    // callback, as the last test shows.
    auto fetch = FetchDeviceInfo(L"127.0.0.1", [&](const DeviceInfoResult& r) { result = r; }, peer.Port(), timeoutMs);
    EXPECT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_TRUE(fetch->Finished());
    // If the pump gave up, a default result comes back, so the caller's checks fail on it instead
    // of reading an empty optional.
    if (!result) return {};
    auto requests = peer.Requests();
    EXPECT_EQ(requests.size(), 1u);
    if (!requests.empty()) {
        // The request is exact: a GET of /query/device-info, a Host of address and port, and no
        // other header.
        EXPECT_EQ(requests[0], "GET /query/device-info HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.Port()) +
                                   "\r\n\r\n");
    }
    return *result;
}

const std::string Named = "<device-info><user-device-name>Den</user-device-name></device-info>";

TEST(DeviceInfo, FetchedWithALength)
{
    DeviceInfoResult r = Fetch(Answer(200, "OK", Named, "Content-Type: text/xml; charset=\"utf-8\"\r\n"));
    EXPECT_TRUE(r.Answered());
    EXPECT_EQ(r.info.Name(), L"Den");
}

TEST(DeviceInfo, FetchedInChunks)
{
    DeviceInfoResult r = Fetch(Chunked(Named, 7));
    EXPECT_TRUE(r.Answered());
    EXPECT_EQ(r.info.Name(), L"Den");
}

TEST(DeviceInfo, OversizedRefusedAndMissingPlayers)
{
    // A name of 70,000 bytes makes the body too large: the fetch reports TooLarge and hands back
    // no name, not a cut one.
    std::string huge = "<device-info><user-device-name>" + std::string(70000, 'n') + "</user-device-name></device-info>";
    DeviceInfoResult big = Fetch(Answer(200, "OK", huge));
    EXPECT_FALSE(big.Answered());
    EXPECT_EQ(big.error, HttpFault::TooLarge);
    EXPECT_EQ(big.info.Name(), L"");

    DeviceInfoResult refused = Fetch(Answer(403, "Forbidden"));
    EXPECT_FALSE(refused.Answered());
    // error 0 with status 403: the connection and the exchange worked, and only the status
    // refuses, which Answered() does not take as an answer.
    EXPECT_EQ(refused.error, 0);
    EXPECT_EQ(refused.status, 403);

    std::optional<DeviceInfoResult> result;
    // Nothing listens on UnusedPort, so the connection fails with 10061 and its text, under the
    // default timeout.
    auto fetch = FetchDeviceInfo(L"127.0.0.1", [&](const DeviceInfoResult& r) { result = r; }, UnusedPort());
    ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result->error, 10061);
    EXPECT_EQ(result->description, L"Connection refused.");
}

TEST(DeviceInfo, DestroyingAFetchCancelsItsCallback)
{
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{}; });   // never answers
    looptest::FreedMemoryGuard guard;   // from here on, a freed object cannot be read
    int calls = 0;
    auto fetch = FetchDeviceInfo(L"127.0.0.1", [&](const DeviceInfoResult&) { ++calls; }, peer.Port(), 200);
    // Waiting for the request means the fetch is already under way when it is destroyed.
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 1; }));
    fetch.reset();
    // 400 ms is past the 200 ms timeout, so the callback would have run by now had destroying the
    // fetch not cancelled it.
    PumpFor(400);
    EXPECT_EQ(calls, 0);

    // And a callback may destroy its own fetch.
    std::unique_ptr<DeviceInfoFetch> own;
    // The peer never answers, so this callback runs when the 200 ms run out, with error 10060, and
    // resets own from inside itself; the guard set above would catch any read of the freed fetch
    // after that.
    own = FetchDeviceInfo(L"127.0.0.1", [&](const DeviceInfoResult& r) {
        EXPECT_EQ(r.error, 10060);
        own.reset();
    }, peer.Port(), 200);
    ASSERT_TRUE(PumpUntil([&] { return !own; }));
}

}  // namespace
