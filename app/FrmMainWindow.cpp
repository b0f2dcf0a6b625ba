// FrmMain, the window itself: creating it and its controls, the window
// procedures, and the routing of each message to the handler or the room
// that owns it (the session, the skin, the keyboard, the players menu).
#include "app/FrmMain.h"

#include <commctrl.h>
#include <oleacc.h>

#include "app/AccessibleRemote.h"
#include "support/Guard.h"
#include "app/ModMain.h"
#include "app/WindowOptions.h"
#include "support/Ansi.h"

namespace {

constexpr wchar_t ClassName[] = L"TavelinFrmMain";
// The picture's see-through colour.
constexpr COLORREF Magenta = 0xFF00FF;
// Posted at the end of Show: work that can wait until the window is seen.
constexpr UINT WM_SHOWN = WM_APP + 1;
// Posted when a search for players has ended: its menu opens from the
// message loop, not from inside the search's own timer.
constexpr UINT WM_PLAYERS_FOUND = WM_APP + 2;
// Retries that menu while a connect is still being waited for.
constexpr UINT_PTR PlayersMenuTimerId = 2;
// The wait of a key area's press before it is held, and the question of
// what the player shows.
constexpr UINT_PTR HoldTimerId = 3;
constexpr UINT_PTR ActiveAppTimerId = 4;
// Posted by Enter in the address box: the same as a click on Label5, run
// from the window's own queue rather than inside the box's procedure.
constexpr UINT WM_CONNECT_KEY = WM_APP + 3;
// Posted by the menu's "Always on top", so the change comes after the
// menu's own handling.
constexpr UINT WM_APPLY_ON_TOP = WM_APP + 4;
// Posted by the Menu key and Shift+F10: the players menu below the address
// box.
constexpr UINT WM_MENU_KEY = WM_APP + 5;
// Ends the apps menu's wait for the player's list.
constexpr UINT_PTR AppsWaitTimerId = 21;
// Posted when a player woken by "Power on" answers: the connect and its
// PowerOn run from the window's queue, not inside the network event.
constexpr UINT WM_PLAYER_AWAKE = WM_APP + 30;
// A window's DPI changed (WM_DPICHANGED), and the system asks the size a
// window will take at a new DPI before it suggests a place for it
// (WM_GETDPISCALEDSIZE); named here for older headers.
constexpr UINT WM_DPICHANGED_MESSAGE = 0x02E0;
constexpr UINT WM_GETDPISCALEDSIZE_MESSAGE = 0x02E4;
// A key held down repeats its WM_KEYDOWN with this bit set.
constexpr LPARAM RepeatBit = 1 << 30;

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
      m_hold(m_session, {.playClick = [this] { PlayClickSound(); }}),
      m_skin(m_seams.fontFace),
      m_keyboard(m_session, m_button, m_skin,
                 {.pressKeyArea = [this](int i) { Button_Click(i); },
                  .findPlayers = [this] { m_menu.FindPlayers(); },
                  .focusAddressBox = [this] { if (m_text1) SetFocus(m_text1); },
                  .playClick = [this] { PlayClickSound(); },
                  .beginHold = [this](int i) { return m_unloading ? 0u : m_hold.Begin(i); },
                  .endHold = [this](unsigned press) { return m_hold.End(press); },
                  .powerOn = [this] { return !m_unloading && m_power.PowerOn(); },
                  .openApps = [this] { m_apps.Open(BelowAddressBox()); }}),
      m_menu(DiscoverySeams(m_seams), m_seams.showMenu,
             {.connectTo = [this](const std::wstring& address) { ConnectTo(address); },
              .belowAddressBox = [this] { return BelowAddressBox(); },
              // A search's menu also waits for the apps menu to close.
              .waiting = [this] { return ConnectWaiting() || m_apps.IsOpen(); },
              .applyAlwaysOnTop = [this] { if (m_hwnd) PostMessageW(m_hwnd, WM_APPLY_ON_TOP, 0, 0); },
              .appsAvailable = [this] { return m_apps.Available(); },
              .openApps = [this](POINT at) { m_apps.Open(at); },
              .appendPlayerKeys = [this](HMENU menu) { m_power.AppendItems(menu); },
              .choosePlayerKey = [this](UINT id) { return !m_unloading && m_power.Choose(id); },
              .searchEnded = [this](const std::vector<FoundPlayer>& found) { m_power.SearchEnded(found); }}),
      m_apps(m_session, m_seams.showMenu, m_seams.endMenu,
             {.waiting = [this] { return ConnectWaiting(); },
              .status = [this](const std::wstring& status) { ShowStatus(status); },
              .dpi = [this] { return m_skin.Dpi(); }}),
      m_power(m_session, WakeSeams(m_seams),
              {.addressInBox = [this] { return m_text1 ? ModMain::WindowText(m_text1) : std::wstring(); },
               .connectTo = [this](const std::wstring& address) { ConnectTo(address); },
               .waiting = [this] { return ConnectWaiting(); },
               .playClick = [this] { PlayClickSound(); },
               .showStatus = [this](const std::wstring& status) { if (Alive()) m_label4.SetCaption(status); },
               .postAwake = [this] { if (m_hwnd) PostMessageW(m_hwnd, WM_PLAYER_AWAKE, 0, 0); }})
{
    // Each answer through HTTP gives a status line; the label is redrawn
    // only when the line changes, not once per key, and the typing line of
    // text entry stays while keys are taken.
    m_session.StatusChanged = [this](const std::wstring& status) { ShowStatus(status); };
    m_skin.LinkIconChanged = [this](HICON icon, int size) {
        if (m_image2.hwnd()) m_image2.SetIcon(icon, size);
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
    if (m_hwnd) {
        m_unloading = true;   // no unload sequence from the destructor
        DestroyWindow(m_hwnd);
    }
}

::Socket& FrmMain::Socket(std::int16_t Index)
{
    return m_sockets(Index);
}

// ---------------------------------------------------------------------------
// Building the window

bool FrmMain::Show(int showCommand)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    if (!GetClassInfoExW(instance, ClassName, &wc)) {
        wc = WNDCLASSEXW{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = ClassName;
        if (!RegisterClassExW(&wc)) return false;
    }
    // No frame and no title bar. Made at the size and the centred place of
    // the DPI it will most likely have, so the load sequence, which sets
    // them for the DPI it has, finds nothing to change.
    m_madeAt = CentredOnScreen(RemoteSkin::FirstWindowSize());
    const RECT& place = m_madeAt;
    HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, ClassName, L"Tavelin",
                                WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, place.left, place.top,
                                place.right - place.left, place.bottom - place.top, nullptr, nullptr, instance, this);
    if (!hwnd) return false;
    Load();
    if (!Alive()) return false;
    Guard([&] { m_skin.PictureReady(); });
    ShowWindow(m_hwnd, showCommand);
    // Above the others once shown (Wine ignores it for a hidden window).
    m_menu.LoadAlwaysOnTop();
    if (m_menu.AlwaysOnTop()) ApplyAlwaysOnTop();
    UpdateWindow(m_hwnd);
    // COM for the screen readers' questions, and the status line's live
    // setting (which COM keeps), once the window is drawn: the thread has
    // not yet looked at its queue, and an earlier question starts COM itself.
    m_com.Start();
    Guard([&] { AccessibleRemote::MakeLiveRegion(m_label4.hwnd()); });
    // Typing goes to the address box from the start (the caret stays where
    // the load left it).
    if (m_text1 && GetActiveWindow() == m_hwnd) SetFocus(m_text1);
    PostMessageW(m_hwnd, WM_SHOWN, 0, 0);
    return true;
}

void FrmMain::OnCreate()
{
    // Layered and colour-keyed before it has children or a size of its
    // own, when changing its style costs the least.
    Guard([&] { ApplyColorKey(m_hwnd, Magenta); });
    // The skin's work reads the stored address and position before the
    // picture; where it has a thread of its own (a drawn picture), beside
    // the controls being made, so this one does not wait on the registry
    // for them. Without a stored address the load sequence's prefill needs
    // the machine's addresses: that work lists them after the picture
    // (loading their library). With one, nothing needs them.
    m_skin.Load(
        m_hwnd, CreditLine(), [this] { Guard([&] { m_stored = ReadStoredSettings(); }); },
        [this] {
            if (!m_stored || m_stored->address.empty())
                m_listedAddresses = ModIP_array::GetLocalIPList(m_seams.addressTable);
        });
    CreateControls();
    m_keyboard.Attach(m_hwnd, m_label4);
    m_menu.Attach(m_hwnd, WM_PLAYERS_FOUND, PlayersMenuTimerId);
    m_apps.Attach(m_hwnd, AppsWaitTimerId);
    m_hold.Attach(m_hwnd, HoldTimerId);
    SetTimer(m_hwnd, Timer1Id, Timer1Interval, nullptr);
    if (m_seams.activeAppEveryMs) SetTimer(m_hwnd, ActiveAppTimerId, m_seams.activeAppEveryMs, nullptr);
}

// The controls in reading order, so screen readers move through them so,
// each with its accessible name and role (a label without a name here reads
// its caption, the status line its whole text).
void FrmMain::CreateControls()
{
    using Style = SkinLabel::Style;
    auto background = [this](HDC dc, const RECT& r) { m_skin.PaintPicture(dc, r); };
    auto create = [&](SkinLabel& label, int id, const std::wstring& caption, Style style, const wchar_t* name,
                      long role) {
        style.font = m_skin.FontOf(id);
        style.cursor = m_skin.CursorOf(id);
        label.Create(m_hwnd, id, m_skin.PlaceOf(id), caption, style, background);
        AccessibleRemote::Description d{.name = name, .role = role, .pressable = role != ROLE_SYSTEM_STATICTEXT};
        if (style.pressedFace) d.pressed = [&label] { return label.LooksPressed(); };
        AccessibleRemote::Describe(label.hwnd(), std::move(d));
    };
    const COLORREF white = RemoteSkin::White, blue = RemoteSkin::Blue;
    const long button = ROLE_SYSTEM_PUSHBUTTON, text = ROLE_SYSTEM_STATICTEXT, link = ROLE_SYSTEM_LINK;

    // The surface, where the keyboard drives the remote: what it is and
    // which keys work there.
    AccessibleRemote::Describe(m_hwnd, {.name = L"Remote keys", .role = ROLE_SYSTEM_CLIENT,
                                        .description = RemoteKeys::KeysDescription()});

    for (int i : RemoteLayout::ReadingOrder) {
        create(m_button[i], IdButton0 + i, L"", {.pressedFace = true}, RemoteLayout::KeyTable[i].name, button);
        m_button[i].Click = [this, i] { Button_Click(i); };
        // A press already let go cannot become a hold; it still ends the
        // press there was, as any new press does.
        m_button[i].PressStarted = [this, i](bool released) {
            if (released) m_hold.Cancel();
            m_mousePress = m_unloading || released ? 0 : m_hold.Begin(i);
        };
        m_button[i].PressEnded = [this] { return m_hold.End(std::exchange(m_mousePress, 0u)); };
    }
    create(m_label1, IdLabel1, L"X", {.color = white, .autoSize = true, .tooltip = L"Exit Program"}, L"Exit", button);
    m_label1.Click = [this] { Label1_Click(); };
    create(m_label5, IdLabel5, L"Connect", {.color = blue, .autoSize = true, .centered = true}, L"", button);
    m_label5.Click = [this] { Label5_Click(); };
    // Its changes are spoken though it never has the focus: a live region
    // from the first paint on (Show).
    create(m_label4, IdLabel4, L"Status:", {.color = white, .centered = true, .wordWrap = true}, L"", text);
    m_label4.MouseMove = [this](WPARAM buttons) { DragWindow(buttons); };
    create(m_label3, IdLabel3, L"Roku Name:", {.color = white, .autoSize = true}, L"", text);
    create(m_label2, IdLabel2, L"Roku IP:", {.color = blue, .autoSize = true}, L"", text);
    create(m_image2, IdImage2, L"", {.icon = m_skin.LinkIcon(), .iconSize = m_skin.LinkIconSize()},
           L"Publisher's page", link);
    m_image2.Click = [this] { OpenPublisherPage(); };
    create(m_label6, IdLabel6, CreditLine(), {.color = blue, .autoSize = true}, L"", link);
    m_label6.Click = [this] { OpenPublisherPage(); };

    auto box = [&](int id, const wchar_t* text, DWORD style, const wchar_t* name) {
        RECT r = m_skin.PlaceOf(id);
        // Made empty and given its text once it has its font, so the text is
        // not laid out first in the system's font.
        HWND h = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                                 r.bottom - r.top, m_hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                 GetModuleHandleW(nullptr), nullptr);
        if (h) SetBoxFont(h, id);
        if (h && *text) SetWindowTextW(h, text);
        AccessibleRemote::Describe(h, {.name = name, .role = ROLE_SYSTEM_TEXT});
        return h;
    };
    // The name box shows untrusted text from the player: no word wrap, which
    // keeps Wine's multi-line layout off that text.
    m_text2 = box(IdText2, L"", ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, L"Player name");
    if (m_text2)
        m_text2Proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(m_text2, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Text2Proc)));
    // Its design text, which the load sequence replaces.
    m_text1 = box(IdText1, L"255.255.255.255", WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL, L"Player address");
    if (m_text1) {
        m_text1Proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(m_text1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Text1Proc)));
    }
}

// A text box's font and then its margins, which the font resets.
void FrmMain::SetBoxFont(HWND box, int id)
{
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(m_skin.FontOf(id)), FALSE);
    const int margin = m_skin.BoxMargin();
    SendMessageW(box, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
}

void FrmMain::ForEachLabel(const std::function<void(SkinLabel&, int)>& visit)
{
    for (int i = 0; i < ButtonCount; ++i) visit(m_button[i], IdButton0 + i);
    for (auto [label, id] : {std::pair{&m_label1, IdLabel1}, {&m_label5, IdLabel5}, {&m_label4, IdLabel4},
                             {&m_label3, IdLabel3}, {&m_label2, IdLabel2}, {&m_image2, IdImage2},
                             {&m_label6, IdLabel6}})
        visit(*label, id);
}

// The hand cursor, the icons, the tooltip and the sound library come once
// the window is on screen. This message was posted before any input could
// reach the window, so the hand is there before a pointer first asks for it.
void FrmMain::OnShown()
{
    Guard([&] {
        m_skin.LoadHandCursor();
        ForEachLabel([&](SkinLabel& label, int id) { label.UseCursor(m_skin.CursorOf(id)); });
    });
    Guard([&] { m_skin.SetIcons(); });
    Guard([&] { m_skin.KeepPicture(); });
    Guard([&] { m_label1.AddTooltip(); });
    Guard([] { OnDemand::Preload(); });
}

// A move to a monitor of another DPI: the skin for the new scale, every
// control in its new place, and the window at the place the system
// suggests, in its own size at the new DPI (the size it gave the system
// for that suggestion, so the window does not jump under the pointer),
// then drawn again.
void FrmMain::OnDpiChanged(int dpi, const RECT& suggested)
{
    Guard([&] { m_skin.ChangeDpi(dpi); });
    ForEachLabel([this](SkinLabel& label, int id) {
        label.Restyle(m_skin.PlaceOf(id), m_skin.FontOf(id), m_skin.CursorOf(id));
    });
    for (auto [box, id] : {std::pair{m_text1, IdText1}, std::pair{m_text2, IdText2}}) {
        if (!box) continue;
        RECT r = m_skin.PlaceOf(id);
        SetWindowPos(box, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SetBoxFont(box, id);
    }
    SIZE size = m_skin.WindowSize();
    SetWindowPos(m_hwnd, nullptr, suggested.left, suggested.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    StorePosition();
}

// ---------------------------------------------------------------------------
// Window procedures: `this` stored at WM_NCCREATE, one handler per message.

LRESULT CALLBACK FrmMain::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<FrmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<FrmMain*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        self->OnNcDestroy();
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    return self->HandleMessage(msg, wParam, lParam);
}

// The Menu key and Shift+F10 open the players menu where the keyboard is
// (the surface, the address box), as a right click would, below the box.
// Their key-up is theirs too, and so is the context-menu message the
// system makes of them (Wine makes one of the Menu key on its own): one
// menu per press, and never the address box's own.
bool FrmMain::MenuKey(HWND hwnd, UINT msg, WPARAM key, LPARAM lParam)
{
    if (msg == WM_CONTEXTMENU) return lParam == -1;
    bool apps = key == VK_APPS && (msg == WM_KEYDOWN || msg == WM_KEYUP);
    bool shiftF10 = key == VK_F10 && (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) && GetKeyState(VK_SHIFT) < 0;
    if (!apps && !shiftF10) return false;
    if (msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) PostMessageW(hwnd, WM_MENU_KEY, 0, 0);
    return true;
}

LRESULT FrmMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (MenuKey(m_hwnd, msg, wParam, lParam)) return 0;
    switch (msg) {
    case WM_CREATE: OnCreate(); return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return 1;   // the picture covers the whole window
    case WM_TIMER: OnTimer(wParam); return 0;
    case WM_MOUSEMOVE: DragWindow(wParam); return 0;
    case WM_EXITSIZEMOVE: MoveEnded(); return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(
            m_skin.BoxColors(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam) == m_text1));
    case WM_CLOSE: OnClose(); return 0;
    case WM_DEVICECHANGE: OnDemand::SoundDevicesChanged(); return TRUE;
    case WM_SHOWN: OnShown(); return 0;
    case WM_KEYDOWN: m_keyboard.KeyDown(wParam, lParam); return 0;
    case WM_CHAR: m_keyboard.Char(wParam, lParam); return 0;
    case WM_KEYUP: m_keyboard.KeyUp(wParam); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: m_keyboard.FocusChanged(msg == WM_SETFOCUS); return 0;
    case WM_ACTIVATE:
        // A window left lets go of a key held by the mouse too.
        if (LOWORD(wParam) == WA_INACTIVE) m_hold.Cancel();
        m_keyboard.Activated(wParam);
        return 0;
    case WM_SIZE:
        // Restored: what the player shows is asked at once, not only with
        // the next tick.
        if (wParam == SIZE_RESTORED) AskActiveApp();
        break;
    case WM_CONTEXTMENU: m_menu.ContextMenu(lParam); return 0;
    case WM_MENU_KEY: m_menu.ContextMenu(-1); return 0;
    case WM_PLAYERS_FOUND: m_menu.PlayersFound(); return 0;
    case WM_APPLY_ON_TOP: ApplyAlwaysOnTop(); return 0;
    case WM_PLAYER_AWAKE:
        if (!m_unloading) m_power.Awake();
        return 0;
    case WM_CONNECT_KEY:
        // Enter connects once: not while an attempt (from Enter, a click or
        // the players menu) is still waiting.
        if (!m_connectKeyBusy && !ConnectWaiting()) {
            m_connectKeyBusy = true;
            Label5_Click();
            m_connectKeyBusy = false;
        }
        return 0;
    case WM_GETDPISCALEDSIZE_MESSAGE:
        // The window's size at the new DPI is its own, not a linear scaling.
        if (!lParam) break;
        *reinterpret_cast<SIZE*>(lParam) = RemoteSkin::WindowSizeAt(static_cast<int>(wParam));
        return TRUE;
    case WM_DPICHANGED_MESSAGE:
        if (lParam) OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_SYSCOMMAND:
        // Alt+F4 and the system's close: the exit mark's way out.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            if (!m_unloading) Label1_Click();
            return 0;
        }
        break;
    }
    return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

// The address box's procedure in front of the edit control's own: typed
// characters pass the keystroke filter first.
LRESULT CALLBACK FrmMain::Text1Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The form through the parent, as for the name box: a window property
    // would be a trip to the window server for every message under Wine.
    auto* self = reinterpret_cast<FrmMain*>(GetWindowLongPtrW(GetParent(hwnd), GWLP_USERDATA));
    WNDPROC original = self ? self->m_text1Proc : nullptr;
    if (!original) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (MenuKey(GetParent(hwnd), msg, wParam, lParam)) return 0;
    if (msg == WM_KEYDOWN && (wParam == VK_TAB || wParam == VK_RETURN)) {
        // Tab and Shift+Tab move to the remote's surface (the only other
        // stop); Enter connects or disconnects. Their characters still meet
        // the filter, which refuses them.
        HWND form = GetParent(hwnd);
        if (wParam == VK_TAB) SetFocus(form);
        else if (!(lParam & RepeatBit)) PostMessageW(form, WM_CONNECT_KEY, 0, 0);
        return 0;
    }
    if (msg == WM_CHAR) {
        std::uint16_t KeyAscii = static_cast<std::uint16_t>(wParam);
        if (!self->Text1_KeyPress(KeyAscii)) return 0;
        wParam = KeyAscii;
    } else if (msg == WM_KEYDOWN && wParam == VK_F3) {
        self->m_menu.FindPlayers();
        return 0;
    } else if (msg == WM_KEYDOWN && wParam == VK_F4) {
        self->m_apps.Open(self->BelowAddressBox());
        return 0;
    } else if (msg == WM_NCDESTROY) {
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return CallWindowProcW(original, hwnd, msg, wParam, lParam);
}

// The name box is read-only and not a Tab stop, yet a click gives it the
// focus: Tab goes on to the address box and Shift+Tab back to the
// surface, as from the address box.
// Its form is found through the parent, which holds it from its first
// message to its last, after the box's.
LRESULT CALLBACK FrmMain::Text2Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<FrmMain*>(GetWindowLongPtrW(GetParent(hwnd), GWLP_USERDATA));
    WNDPROC original = self ? self->m_text2Proc : nullptr;
    if (!original) return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (msg == WM_KEYDOWN && wParam == VK_TAB) {
        if (GetKeyState(VK_SHIFT) < 0 || !self->m_text1) SetFocus(GetParent(hwnd));
        else SetFocus(self->m_text1);
        return 0;
    }
    if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    return CallWindowProcW(original, hwnd, msg, wParam, lParam);
}

void FrmMain::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    // Unscaled at the top left; the picture's last row lies outside.
    m_skin.PaintPicture(dc, client);
    RECT cue = m_keyboard.FocusCue();
    if (!IsRectEmpty(&cue)) DrawFocusRect(dc, &cue);
    EndPaint(m_hwnd, &ps);
}

void FrmMain::OnTimer(UINT_PTR id)
{
    if (id == Timer1Id) Timer1_Timer();
    if (id == PlayersMenuTimerId) m_menu.PlayersFound();
    if (id == AppsWaitTimerId) m_apps.WaitEnded();
    if (id == HoldTimerId) m_hold.TimeUp();
    if (id == ActiveAppTimerId) AskActiveApp();
}

void FrmMain::OnClose()
{
    if (m_unloading) return;
    UnloadAndDestroy();
}

void FrmMain::OnNcDestroy()
{
    m_hwnd = nullptr;
    m_text1 = m_text2 = nullptr;
    m_menu.Detach();
    m_apps.Detach();
    if (m_seams.quitOnDestroy) PostQuitMessage(0);
}

// ---------------------------------------------------------------------------
// What the rooms ask of the window

// As typing the address and clicking "Connect"; a connection that is open
// ends first, as a click on "Disconnect" would end it.
void FrmMain::ConnectTo(const std::wstring& address)
{
    std::wstring caption;
    Guard([&] { caption = m_label5.Caption(); });
    if (caption == L"Disconnect") Label5_Click();
    if (!Alive()) return;
    Guard([&] { ModMain::SetText(m_text1, address); });
    Guard([&] { caption = m_label5.Caption(); });
    if (caption == L"Connect") Label5_Click();
}

// Each answer through HTTP gives a status line; the label is redrawn only
// when the line changes, not once per key, and the typing line of text
// entry stays while keys are taken.
void FrmMain::ShowStatus(const std::wstring& status)
{
    if (Alive()) Guard([&] {
        if (m_keyboard.KeepsStatusLine(status)) return;
        if (m_label4.Caption() != status) m_label4.SetCaption(status);
    });
}

// What the player shows is asked while the window is seen: not while it is
// minimised or hidden, nor while the player is not reached through HTTP
// (the session asks only then).
void FrmMain::AskActiveApp()
{
    if (m_unloading || !m_hwnd || m_seams.activeAppEveryMs == 0) return;
    if (!IsWindowVisible(m_hwnd) || IsIconic(m_hwnd)) return;
    Guard([&] { m_session.AskActiveApp(); });
}

POINT FrmMain::BelowAddressBox() const
{
    RECT r{};
    if (m_text1) GetWindowRect(m_text1, &r);
    return POINT{r.left, r.bottom};
}

// The name box's text as a name: the player's first text ends with its
// line end.
std::wstring FrmMain::NameInBox() const
{
    std::wstring name = ModMain::WindowText(m_text2);
    while (!name.empty() && (name.back() == L'\r' || name.back() == L'\n' || name.back() == L' ')) name.pop_back();
    return name;
}

// Wine 8 keeps a window that owns a topmost popup (the exit mark's tooltip)
// where it is in the order of windows. Where the plain call did not take,
// and only there, the tooltip goes while the window moves and comes back
// after.
void FrmMain::ApplyAlwaysOnTop()
{
    const bool on = m_menu.AlwaysOnTop();
    Guard([&] { WindowOptions::ApplyAlwaysOnTop(m_hwnd, on); });
    if (WindowOptions::IsAlwaysOnTop(m_hwnd) == on) return;
    bool tooltip = m_label1.RemoveTooltip();
    Guard([&] { WindowOptions::ApplyAlwaysOnTop(m_hwnd, on); });
    if (tooltip) Guard([&] { m_label1.AddTooltip(); });
}
