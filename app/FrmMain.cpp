// FrmMain: making the window and its rooms, the load sequence, the click
// sound, the window's handlers handing on, the commands and the unload.
#include "app/FrmMain.h"

#include <utility>

#include "resources/resource.h"
#include "support/Ansi.h"
#include "support/Guard.h"
#include "support/MessagePump.h"

namespace {

// The picture's see-through colour.
constexpr COLORREF Magenta = 0xFF00FF;
// Unload visits each control of the window once: twelve key areas, six
// labels, two boxes, the link icon, the timer and the socket.
constexpr int ControlCount = 23;

PlayerSession::Options SessionOptions(const FrmMain::Seams& seams)
{
    PlayerSession::Options options;
    options.linePort = seams.remotePort;
    try {
        options.http.port = std::stol(seams.httpPort);
    } catch (...) {
        // The player's documented port stays.
    }
    options.http.limits.timeoutMs = seams.httpTimeoutMs;
    return options;
}

// Discovery lists only players whose answers name the HTTP port the
// session uses.
Discovery::Seams DiscoverySeams(const FrmMain::Seams& seams)
{
    Discovery::Seams discovery = seams.discovery;
    discovery.playerPort = static_cast<std::uint16_t>(SessionOptions(seams).http.port);
    return discovery;
}

// A wake asks for the player where the session reaches it through HTTP.
PlayerWake::Seams WakeSeams(const FrmMain::Seams& seams)
{
    PlayerWake::Seams wake = seams.wake;
    wake.port = SessionOptions(seams).http.port;
    return wake;
}

std::wstring CreditLine()
{
    return L"By " + FromAnsi(FrmMain::PublisherAddress);
}

}  // namespace

FrmMain::FrmMain() : FrmMain(Seams{}) {}

FrmMain::FrmMain(Seams seams)
    : m_seams(std::move(seams)),
      m_session(m_sockets.Load(0), SessionOptions(m_seams)),
      m_skin(m_seams.fontFace),
      m_boxes({.enter = [this] { m_window.Post(RemoteWindow::ConnectKeyMessage); },
               .command = [this](RemoteCommands::Command c) { RunCommand(c); },
               .keyPress = [this](std::uint16_t& KeyAscii) { return Text1_KeyPress(KeyAscii); }}),
      m_window(m_skin, {m_keyboard, m_menu, m_hold, m_power, m_boxes},
               {.created = [this] { OnCreate(); },
                .exitMark = [this] { Label1_Click(); },
                .close = [this] { OnClose(); },
                .connectLabel = [this] { Label5_Click(); },
                .enterKey = [this] { m_connect.EnterPressed(); },
                .keyArea = [this](int i) { Button_Click(i); },
                .publisherPage = [this] { OpenPublisherPage(); },
                .askActiveApp = [this] { AskActiveApp(); },
                .command = [this](RemoteCommands::Command c) { RunCommand(c); },
                .gone = [this] { OnWindowGone(); }}),
      m_hold(m_session, {.playClick = [this] { PlayClickSound(); }}),
      m_keyboard(m_session, m_window.KeyAreaLabels(), m_skin,
                 {.pressKeyArea = [this](int i) { Button_Click(i); },
                  .focusAddressBox = [this] { if (m_boxes.Address()) SetFocus(m_boxes.Address()); },
                  .playClick = [this] { PlayClickSound(); },
                  .beginHold = [this](int i) { return m_window.Closing() ? 0u : m_hold.Begin(i); },
                  .endHold = [this](unsigned press) { return m_hold.End(press); },
                  .powerOn = [this] { return !m_window.Closing() && m_power.PowerOn(); }}),
      m_connect(m_session, m_sockets, m_window, m_boxes,
                {.playClick = [this] { PlayClickSound(); },
                 .attemptStarted = [this] { m_menu.ForgetConnection(); },
                 .connected =
                     [this](const std::wstring& address, const std::wstring& name) {
                         Guard([&] { m_menu.RememberConnection(address, name); });
                         Guard([&] { m_power.Connected(address); });
                         AskActiveApp();
                     },
                 .nameShown = [this](const std::wstring& name) { m_menu.RememberName(name); },
                 .statusLineHeld = [this] { return m_keyboard.HoldsStatusLine() || m_power.HoldsStatusLine(); }}),
      m_menu(DiscoverySeams(m_seams), m_seams.showMenu,
             {.connectTo = [this](const std::wstring& address) { m_connect.ConnectTo(address); },
              .belowAddressBox = [this] { return m_window.BelowAddressBox(); },
              // A search's menu also waits for the apps menu to close.
              .waiting = [this] { return m_connect.Waiting() || m_apps.IsOpen(); },
              .applyAlwaysOnTop = [this] { m_window.Post(RemoteWindow::ApplyOnTopMessage); },
              .appsAvailable = [this] { return m_apps.Available(); },
              .openApps = [this](POINT at) { m_apps.Open(at); },
              .appendPlayerKeys = [this](HMENU menu) { m_power.AppendItems(menu); },
              .choosePlayerKey = [this](UINT id) { return !m_window.Closing() && m_power.Choose(id); },
              .searchEnded = [this](const std::vector<FoundPlayer>& found) { m_power.SearchEnded(found); }}),
      m_apps(m_session, m_seams.showMenu, m_seams.endMenu,
             {.waiting = [this] { return m_connect.Waiting(); },
              .status = [this](const std::wstring& status) { m_window.ShowStatus(status); },
              .dpi = [this] { return m_skin.Dpi(); }}),
      m_power(m_session, WakeSeams(m_seams),
              {.addressInBox = [this] { return m_boxes.Address() ? ModMain::WindowText(m_boxes.Address()) : L""; },
               .connectTo = [this](const std::wstring& address) { m_connect.ConnectTo(address); },
               .waiting = [this] { return m_connect.Waiting(); },
               .playClick = [this] { PlayClickSound(); },
               .showStatus = [this](const std::wstring& s) { if (Alive()) m_window.StatusLine().SetCaption(s); },
               .postAwake = [this] { m_window.Post(RemoteWindow::PlayerAwakeMessage); }}),
      m_timer1([this] { Timer1_Timer(); }),
      m_activeApp([this] { AskActiveApp(); })
{
    // Each answer through HTTP gives a status line; the label is redrawn
    // only when the line changes, not once per key, and the typing line of
    // text entry stays while keys are taken.
    m_session.StatusChanged = [this](const std::wstring& status) { m_window.ShowStatus(status); };
    m_skin.LinkIconChanged = [this](HICON icon, int size) {
        if (m_window.LinkIcon().hwnd()) m_window.LinkIcon().SetIcon(icon, size);
    };
    m_sockets.Events.DataArrival = [this](std::int16_t Index, long bytesTotal) {
        Socket_DataArrival(Index, bytesTotal);
    };
    m_sockets.Events.Error = [this](std::int16_t Index, std::int16_t number, std::wstring& Description, long sCode,
                                    const std::wstring& Source, const std::wstring& HelpFile, long HelpContext,
                                    bool& CancelDisplay) {
        Socket_Error(Index, number, Description, sCode, Source, HelpFile, HelpContext, CancelDisplay);
    };
}

FrmMain::~FrmMain()
{
    m_menu.Stop();
    m_power.Stop();
    m_sockets.Events = SocketControlEvents{};
    // A click may still be sounding from the window's bytes: stop it before
    // they are freed.
    if (!m_sound.empty()) Guard([&] { m_seams.playSound(nullptr, nullptr, 0); });
    if (HWND hwnd = m_window.hwnd()) {
        m_window.BeginClosing();   // no unload sequence from the destructor
        DestroyWindow(hwnd);
    }
}

::Socket& FrmMain::Socket(std::int16_t Index)
{
    return m_sockets(Index);
}

const wchar_t* FrmMain::KeyCommand(int Index)
{
    return Index >= 0 && Index < ButtonCount ? RemoteLayout::KeyTable[Index].line : nullptr;
}

// ---------------------------------------------------------------------------
// Making the window and the load sequence

bool FrmMain::Show(int showCommand)
{
    // Made at the size and the centred place of the DPI it will most likely
    // have, so the load sequence, which sets them for the DPI it has, finds
    // nothing to change.
    m_madeAt = RemoteWindow::CentredOnScreen(RemoteSkin::FirstWindowSize());
    if (!m_window.Create(m_madeAt)) return false;
    Form_Load();
    if (!Alive()) return false;
    Guard([&] { m_skin.PictureReady(); });
    ShowWindow(hwnd(), showCommand);
    // Above the others once shown (Wine ignores it for a hidden window).
    m_menu.LoadAlwaysOnTop();
    if (m_menu.AlwaysOnTop()) m_window.ApplyAlwaysOnTop();
    UpdateWindow(hwnd());
    // COM for the screen readers' questions, and the status line's live
    // setting (which COM keeps), once the window is drawn: the thread has
    // not yet looked at its queue, and an earlier question starts COM itself.
    m_com.Start();
    Guard([&] { AccessibleRemote::MakeLiveRegion(m_window.StatusLine().hwnd()); });
    // Typing goes to the address box from the start (the caret stays where
    // the load left it).
    if (m_boxes.Address() && GetActiveWindow() == hwnd()) SetFocus(m_boxes.Address());
    m_window.Post(RemoteWindow::ShownMessage);
    return true;
}

void FrmMain::OnCreate()
{
    // Layered and colour-keyed before it has children or a size of its
    // own, when changing its style costs the least.
    Guard([&] { ApplyColorKey(hwnd(), Magenta); });
    // The skin's work reads the stored address and position before the
    // picture; where it has a thread of its own (a drawn picture), beside
    // the controls being made, so this one does not wait on the registry
    // for them. Without a stored address the load sequence's prefill needs
    // the machine's addresses: that work lists them after the picture
    // (loading their library). With one, nothing needs them.
    m_skin.Load(
        hwnd(), CreditLine(), [this] { Guard([&] { m_stored = ReadStoredSettings(); }); },
        [this] {
            if (!m_stored || m_stored->address.empty())
                m_listedAddresses = ModIP_array::GetLocalIPList(m_seams.addressTable);
        });
    m_window.CreateControls(CreditLine());
    m_keyboard.Attach(hwnd(), m_window.StatusLine());
    m_menu.Attach(hwnd(), RemoteWindow::PlayersFoundMessage);
    m_apps.Attach(hwnd());
    m_hold.Attach(hwnd());
    m_timer1.Start(Timer1Interval);
    if (m_seams.activeAppEveryMs) m_activeApp.Start(m_seams.activeAppEveryMs);
}

void FrmMain::LoadClickSound()
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDR_CLICK_SOUND), L"CUSTOM");
    if (!found) return;
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return;
    m_sound.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
}

FrmMain::StoredSettings FrmMain::ReadStoredSettings()
{
    return {ModMain::ReadDeviceAddress(), ModMain::ReadFormPosition(RemoteWindow::FormName)};
}

// The load sequence. Each step is guarded on its own. Data-execution
// prevention is left as the system set it: nothing here runs code from
// data memory. The window is still hidden: it takes its size and place in
// at most one move, so nothing is laid out or moved twice before it is
// shown.
void FrmMain::Form_Load()
{
    auto pump = [] { Guard([] { ModMain::PumpMessages(); }); };
    HWND box = m_boxes.Address();

    Guard([&] { LoadClickSound(); });
    // The skin's work reads the settings first. Should it have read
    // nothing, they are read here.
    Guard([&] { m_skin.FirstDone(); });
    if (!m_stored) Guard([&] { m_stored = ReadStoredSettings(); });
    const StoredSettings stored = m_stored.value_or(StoredSettings{});
    Guard([&] { ModMain::LoadDeviceAddress(box, stored.address); });
    pump();
    if (!Alive()) return;

    bool empty = true;
    Guard([&] { empty = ModMain::WindowText(box).empty(); });
    if (empty) {
        // The skin's work lists the addresses when none is stored; it ends
        // with that, and the picture is taken in with it.
        Guard([&] { m_skin.PictureReady(); });
        Guard([&] {
            const std::wstring list = m_listedAddresses ? *m_listedAddresses
                                                        : ModIP_array::GetLocalIPList(m_seams.addressTable);
            ModMain::SetText(box, ModIP_array::SubnetPrefix(list));
        });
        pump();
        Guard([&] {
            int length = GetWindowTextLengthW(box);
            SendMessageW(box, EM_SETSEL, length, length);
        });
        pump();
    }
    if (!Alive()) return;

    // The scale's size, centred on the primary screen. The window was made
    // there for the DPI it was expected to have, so when that DPI is the
    // one it has, the place is the one it was made at (each look at the
    // screen's size asks the system's display settings afresh); a call that
    // would change nothing is left out (the window would still get its
    // position messages and a trip to the window server).
    Guard([&] {
        const SIZE size = m_skin.WindowSize();
        const bool asMade = size.cx == m_madeAt.right - m_madeAt.left && size.cy == m_madeAt.bottom - m_madeAt.top;
        const RECT place = asMade ? m_madeAt : RemoteWindow::CentredOnScreen(size);
        RECT now{};
        if (GetWindowRect(hwnd(), &now) && EqualRect(&now, &place)) return;
        SetWindowPos(hwnd(), nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    });
    pump();
    if (!Alive()) return;
    Guard([&] { ModMain::RestoreFormPosition(hwnd(), stored.position); });
    pump();
}

// ---------------------------------------------------------------------------
// The handlers, each handing on to the room that does the work

void FrmMain::Label5_Click() { m_connect.Toggle(); }

void FrmMain::Button_Click(int Index)
{
    if (m_window.Closing()) return;
    bool connected = false;
    Guard([&] { connected = m_session.Connected(); });
    if (!connected) return;
    // The key goes out first, so nothing the sound does on its way to the
    // audio device stands between the click and the wire; the click is
    // heard all the same a moment later.
    Guard([&] { m_session.SendKey(Index); });
    Guard([&] { PlayClickSound(); });
}

void FrmMain::Timer1_Timer() { m_connect.ShowSocketState(); }

void FrmMain::Socket_DataArrival(std::int16_t, long) { m_connect.DataArrival(); }

void FrmMain::Socket_Error(std::int16_t, std::int16_t number, std::wstring& Description, long, const std::wstring&,
                           const std::wstring&, long, bool&)
{
    m_connect.Error(number, Description);
}

bool FrmMain::Text1_KeyPress(std::uint16_t& KeyAscii)
{
    KeyAscii = m_boxes.Filter(KeyAscii);
    return KeyAscii != 0;
}

// The exit mark: the one handler without per-statement guards.
void FrmMain::Label1_Click()
{
    PlayClickSound();
    ModMain::PumpMessages();
    if (!m_window.Closing() && Alive()) UnloadAndDestroy();
}

void FrmMain::Form_Unload()
{
    Guard([&] { m_power.Stop(); });
    // A key held goes up; key ups still on their way get a moment to
    // reach the player before the window and its connections go.
    m_hold.Cancel();
    Guard([&] { m_session.Close(); });
    for (const ULONGLONG until = GetTickCount64() + PartingWaitMs; GetTickCount64() < until;) {
        bool parting = false;
        Guard([&] { parting = m_session.Parting(); });
        if (!parting) break;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Guard([] { PumpOneRound(); });
    }
    Guard([&] { m_timer1.Stop(); });
    Guard([] { ModMain::PumpMessages(); });
    for (int i = 0; i < ControlCount; ++i) Guard([] { ModMain::PumpMessages(); });
    Guard([] { ModMain::PumpMessages(); });
}

// ---------------------------------------------------------------------------
// The window's life, sound and commands

void FrmMain::PlayClickSound()
{
    // A request made while an earlier click still sounds is dropped by the
    // flags (no stop, no wait); the bytes live as long as the window.
    if (m_sound.empty()) return;
    m_seams.playSound(reinterpret_cast<LPCSTR>(m_sound.data()), nullptr, ClickSoundFlags);
}

void FrmMain::UnloadAndDestroy()
{
    m_window.BeginClosing();
    Form_Unload();
    // Closed before it was seen whole: the picture drawn for this start is
    // kept now.
    Guard([&] { m_skin.KeepPicture(); });
    if (HWND window = hwnd()) DestroyWindow(window);
}

void FrmMain::OnClose()
{
    if (m_window.Closing()) return;
    UnloadAndDestroy();
}

void FrmMain::OnWindowGone()
{
    m_menu.Detach();
    m_apps.Detach();
    m_activeApp.Stop();
    m_timer1.Stop();
    if (m_seams.quitOnDestroy) PostQuitMessage(0);
}

void FrmMain::OpenPublisherPage()
{
    if (m_window.Closing()) return;
    Guard([&] { m_seams.shellExecute(hwnd(), "Open", PublisherAddress, "", "", SW_SHOWNORMAL); });
}

void FrmMain::RunCommand(RemoteCommands::Command command)
{
    using RemoteCommands::Command;
    switch (command) {
    case Command::FindPlayers: m_menu.FindPlayers(); break;
    case Command::OpenApps:
        // The apps are the HTTP interface's; the line protocol has none.
        if (!m_keyboard.NoteInLineMode(L"The apps menu")) m_apps.Open(m_window.BelowAddressBox());
        break;
    // Opened from the window's queue, after the key's own handling.
    case Command::PlayersMenu: m_window.Post(RemoteWindow::MenuKeyMessage); break;
    case Command::None: break;
    }
}

// What the player shows is asked while the window is seen: not while it is
// minimised or hidden, nor while the player is not reached through HTTP
// (the session asks only then).
void FrmMain::AskActiveApp()
{
    if (m_window.Closing() || !Alive() || m_seams.activeAppEveryMs == 0) return;
    if (!IsWindowVisible(hwnd()) || IsIconic(hwnd())) return;
    Guard([&] { m_session.AskActiveApp(); });
}
