// PlayerPower: the key list behind the menu items, the keys sent, and the
// wake of a player that does not answer.
#include "app/PlayerPower.h"

#include <iterator>

#include "support/Guard.h"
#include "players/PlayerSession.h"
#include "app/RemoteKeys.h"
#include "players/RecentPlayers.h"
#include "support/DottedAddress.h"

namespace {

// How long a note of this room stays in the status line.
constexpr ULONGLONG NoteMs = 5000;

// Items reads Need to decide which facts a key waits for. Any shows whenever keys go by name. Tv
// and TvInput need a TV. FindRemote needs a player that can sound its remote. TvInput also puts
// the item in the "Input" submenu.
enum class Need { Any, Tv, TvInput, FindRemote };

struct Key {
    const char* name;     // on the player's HTTP interface
    const wchar_t* text;  // in the menu
    Need need;
};

// The player's keys without a key area, in the menu's order.
constexpr Key Keys[] = {
    {"PowerOn", L"Power on", Need::Any},
    {"PowerOff", L"Power off", Need::Any},
    {"VolumeUp", L"Volume up", Need::Any},
    {"VolumeDown", L"Volume down", Need::Any},
    {"VolumeMute", L"Mute", Need::Any},
    {"ChannelUp", L"Channel up", Need::Tv},
    {"ChannelDown", L"Channel down", Need::Tv},
    {"InputTuner", L"Tuner", Need::TvInput},
    {"InputHDMI1", L"HDMI 1", Need::TvInput},
    {"InputHDMI2", L"HDMI 2", Need::TvInput},
    {"InputHDMI3", L"HDMI 3", Need::TvInput},
    {"InputHDMI4", L"HDMI 4", Need::TvInput},
    {"InputAV1", L"AV 1", Need::TvInput},
    {"FindRemote", L"Find remote", Need::FindRemote},
};
// Command ids run from IdPlayerKey0 upward by place in Keys, so the list has to stay within the
// range the header reserves.
static_assert(std::size(Keys) <= PlayerPower::MaxPlayerKeys);
// Items and Choose treat place 0 apart, so "PowerOn" has to stay first in Keys.
constexpr std::size_t PowerOnKey = 0;

}  // namespace

std::vector<PlayerPower::MenuItem> PlayerPower::Items(const Facts& facts)
{
    std::vector<MenuItem> items;
    for (std::size_t i = 0; i < std::size(Keys); ++i) {
        const Key& k = Keys[i];
        bool shown = false;
        // Without keys by name, the only item that can show is Power on, and only where a wake is
        // possible. For example, a player that is not connected but has a known MAC gives one
        // item, id 1000.
        if (!facts.takesKeys) shown = i == PowerOnKey && facts.canWake;
        else if (k.need == Need::Any) shown = true;
        else if (k.need == Need::Tv || k.need == Need::TvInput) shown = facts.tv;
        else if (k.need == Need::FindRemote) shown = facts.findsRemote;
        if (!shown) continue;
        std::wstring text = k.text;
        std::wstring keyboard = RemoteKeys::KeyboardKeyOf(k.name);
        // The tab puts the keyboard key in the menu's right-aligned column. A key with no keyboard
        // key gets the bare text.
        if (!keyboard.empty()) text += L"\t" + keyboard;
        // The id is IdPlayerKey0 plus the place in Keys. "HDMI 1" sits at place 8 and gets 1008,
        // which KeyOf maps back.
        items.push_back({IdPlayerKey0 + static_cast<UINT>(i), text, k.need == Need::TvInput});
    }
    return items;
}

const char* PlayerPower::KeyOf(UINT id)
{
    // The lower bound is checked first, so the unsigned subtraction cannot wrap. With 14 keys, ids
    // 1000 to 1013 give a name; 999 or 1014 gives null.
    return id >= IdPlayerKey0 && id - IdPlayerKey0 < std::size(Keys) ? Keys[id - IdPlayerKey0].name : nullptr;
}

std::wstring PlayerPower::NotWokenStatus(const std::wstring& address)
{
    return L"Status: " + address + L" did not answer within 15 s of the wake packet.";
}

std::wstring PlayerPower::UnknownMacStatus(const std::wstring& address)
{
    return L"Status: Cannot wake " + address + L": connect to it once while it is on, or find it with F3.";
}

PlayerPower::PlayerPower(PlayerSession& session, PlayerWake::Seams wake, Host host)
    : m_session(session), m_host(std::move(host)), m_wake(std::move(wake))
{
    // Any Done that came with the seams is replaced, so the end of every wake reaches WakeEnded.
    m_wake.Done = [this](bool answered) { WakeEnded(answered); };
}

PlayerPower::~PlayerPower() = default;

PlayerPower::Facts PlayerPower::CurrentFacts() const
{
    Facts facts;
    facts.takesKeys = m_session.TakesKeyNames();
    // The MAC is looked up only when not connected and no wake is running. A connected
    // line-protocol player, or a wake under way, never offers Power on.
    if (facts.takesKeys) {
        DeviceInfo info = m_session.PlayerFacts();
        facts.tv = info.IsTv();
        facts.findsRemote = info.FindsRemote();
    } else if (!m_session.Connected() && !m_wake.Running()) {
        facts.canWake = !MacFor(DecimalAddress(m_host.addressInBox())).empty();
    }
    return facts;
}

void PlayerPower::AppendItems(HMENU menu)
{
    std::vector<MenuItem> items = Items(CurrentFacts());
    // With no items, not even the separator is added.
    if (items.empty()) return;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU inputs = nullptr;
    for (const MenuItem& item : items) {
        if (!item.input) {
            AppendMenuW(menu, MF_STRING, item.id, item.text.c_str());
            continue;
        }
        // The inputs gather in a submenu where the first one comes; the
        // menu destroys it with itself.
        if (!inputs) {
            inputs = CreatePopupMenu();
            // If the submenu cannot be made, only the input items are dropped; the other items are
            // still appended.
            if (!inputs) continue;
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(inputs), L"Input");
        }
        AppendMenuW(inputs, MF_STRING, item.id, item.text.c_str());
    }
}

bool PlayerPower::Choose(UINT id)
{
    const char* key = KeyOf(id);
    if (!key) return false;
    // Power on goes through PowerOn, which can wake the player. Every other key is sent directly.
    if (id == IdPlayerKey0 + PowerOnKey) PowerOn();
    else SendKey(key);
    return true;
}

void PlayerPower::SendKey(const char* key)
{
    PlayerSession::NamedKey outcome = PlayerSession::NamedKey::NotConnected;
    Guard([&] { outcome = m_session.SendKeyName(key); });
    // The click plays only for a key the session reports as Sent.
    if (outcome == PlayerSession::NamedKey::Sent) Guard([&] { m_host.playClick(); });
}

bool PlayerPower::PowerOn()
{
    // True, because Awake sends PowerOn once the wake has its answer.
    if (m_wake.Running()) return true;   // the wake under way sends it
    if (m_session.TakesKeyNames()) {
        // A player that does not answer its PowerOn at all is woken.
        std::weak_ptr<int> life = m_life;
        Guard([&] {
            m_session.SendKeyNameThen("PowerOn", [this, life](bool answered) {
                if (!answered && !life.expired()) Wake(DecimalAddress(m_host.addressInBox()));
            });
        });
        Guard([&] { m_host.playClick(); });
        return true;
    }
    // Connected without keys by name means the line protocol. The false return lets the caller say
    // so.
    if (m_session.Connected()) return false;
    // A connect already being waited for goes on without a wake.
    if (m_host.waiting()) return true;
    Wake(DecimalAddress(m_host.addressInBox()));
    return true;
}

void PlayerPower::Wake(const std::wstring& address)
{
    if (m_wake.Running()) return;
    std::wstring text = MacFor(address);
    auto mac = ParseMacAddress(text);
    // An empty or unreadable MAC starts no wake. A note tells the user how to get the MAC.
    if (!mac) {
        ShowNote(UnknownMacStatus(address));
        return;
    }
    m_wakingAddress = address;
    bool started = false;
    Guard([&] { started = m_wake.Start(address, *mac); });
    if (!started) return;
    Guard([&] { m_host.playClick(); });
    Guard([&] { m_host.showStatus(WakingStatus); });
}

void PlayerPower::WakeEnded(bool answered)
{
    if (answered) {
        // Awake is posted rather than called, so it runs from the window's message and not inside
        // the network event.
        m_host.postAwake();
        return;
    }
    ShowNote(NotWokenStatus(m_wakingAddress));
    // The address is cleared after the note, so HoldsStatusLine lets go once the note's 5 s are
    // over.
    m_wakingAddress.clear();
}

void PlayerPower::Awake()
{
    std::wstring address = m_wakingAddress;
    // The address is cleared before connecting, so a second Awake, or one after Stop, finds it
    // empty and does nothing.
    m_wakingAddress.clear();
    // A connect the user started meanwhile goes on alone.
    if (address.empty() || m_host.waiting()) return;
    std::weak_ptr<int> life = m_life;
    // Connecting runs the window's wait, where anything may happen.
    Guard([&] { m_host.connectTo(address); });
    // connectTo runs the window's wait, and this object may be destroyed during it. An expired
    // `life` then means no member is touched.
    if (life.expired()) return;
    if (m_session.TakesKeyNames()) SendKey("PowerOn");
}

void PlayerPower::SearchEnded(const std::vector<FoundPlayer>& found)
{
    for (const FoundPlayer& player : found)
        if (!player.wakeMac.empty()) m_foundMacs[DecimalAddress(player.address)] = player.wakeMac;
}

void PlayerPower::Connected(const std::wstring& address)
{
    std::wstring decimal = DecimalAddress(address);
    std::wstring mac;
    // The player's own MAC comes first, then one from a search. Recording it lets later runs wake
    // the player.
    Guard([&] { mac = m_session.PlayerFacts().WakeMac(); });
    if (mac.empty()) {
        auto found = m_foundMacs.find(decimal);
        if (found != m_foundMacs.end()) mac = found->second;
    }
    if (!mac.empty()) Guard([&] { RecentPlayers::RecordMac(decimal, mac); });
}

std::wstring PlayerPower::MacFor(const std::wstring& address) const
{
    std::wstring decimal = DecimalAddress(address);
    std::wstring mac;
    Guard([&] { mac = RecentPlayers::StoredMac(decimal); });
    // A stored MAC outranks one from this run's searches.
    if (!mac.empty()) return mac;
    auto found = m_foundMacs.find(decimal);
    return found != m_foundMacs.end() ? found->second : std::wstring();
}

void PlayerPower::ShowNote(const std::wstring& text)
{
    Guard([&] { m_host.showStatus(text); });
    // The note holds the status line for NoteMs (5000 ms) from now.
    m_noteUntil = GetTickCount64() + NoteMs;
}

bool PlayerPower::HoldsStatusLine()
{
    // The line stays held during a wake and until its end has been handled.
    if (m_wake.Running() || !m_wakingAddress.empty()) return true;
    if (m_noteUntil != 0 && GetTickCount64() < m_noteUntil) return true;
    // Once the time is past, the value is reset, so later calls skip the clock.
    m_noteUntil = 0;
    return false;
}

void PlayerPower::Stop()
{
    m_wake.Cancel();
    // Clearing the address makes an Awake still posted do nothing.
    m_wakingAddress.clear();
}
