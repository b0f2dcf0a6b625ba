// RemoteWindow: making the window and its controls, painting, DPI changes,
// dragging, and the routing of each message.
#include "app/RemoteWindow.h"

#include <commctrl.h>
#include <oleacc.h>

#include <cmath>

#include "app/AccessibleRemote.h"
#include "app/AddressBox.h"
#include "app/ControlIds.h"
#include "app/KeyHold.h"
#include "app/ModMain.h"
#include "app/OnDemand.h"
#include "app/PlayerPower.h"
#include "app/PlayersMenu.h"
#include "app/RemoteKeyboard.h"
#include "app/RemoteKeys.h"
#include "app/RemoteSkin.h"
#include "app/WindowOptions.h"
#include "support/Guard.h"

namespace {

using namespace ControlIds;

// A window's DPI changed (WM_DPICHANGED), and the system asks the size a
// window will take at a new DPI before it suggests a place for it
// (WM_GETDPISCALEDSIZE); named here for older headers.
constexpr UINT WM_DPICHANGED_MESSAGE = 0x02E0;
constexpr UINT WM_GETDPISCALEDSIZE_MESSAGE = 0x02E4;

}  // namespace

void ApplyColorKey(HWND hwnd, std::uint32_t color)
{
    Guard([&] { SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED); });
    Guard([&] { SetLayeredWindowAttributes(hwnd, color, 0, LWA_COLORKEY); });
}

RemoteWindow::~RemoteWindow() = default;

bool RemoteWindow::Create(const RECT& place)
{
    // No frame and no title bar.
    return CreateBaseWindow(WS_EX_APPWINDOW, L"Tavelin", WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX,
                            place, nullptr);
}

RECT RemoteWindow::CentredOnScreen(SIZE size)
{
    const int left = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
    return RECT{left, top, left + size.cx, top + size.cy};
}

// The controls in reading order, so screen readers move through them so,
// each with its accessible name and role (a label without a name here reads
// its caption, the status line its whole text).
void RemoteWindow::CreateControls(const std::wstring& creditLine)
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

    KeyHold& hold = m_rooms.hold;
    for (int i : RemoteLayout::ReadingOrder) {
        create(m_button[i], IdButton0 + i, L"", {.pressedFace = true}, RemoteLayout::KeyTable[i].name, button);
        m_button[i].Click = [this, i] { m_host.keyArea(i); };
        // A press already let go cannot become a hold; it still ends the
        // press there was, as any new press does.
        m_button[i].PressStarted = [this, &hold, i](bool released) {
            if (released) hold.Cancel();
            m_mousePress = m_closing || released ? 0 : hold.Begin(i);
        };
        m_button[i].PressEnded = [this, &hold] { return hold.End(std::exchange(m_mousePress, 0u)); };
    }
    create(m_label1, IdLabel1, L"X", {.color = white, .autoSize = true, .tooltip = L"Exit Program"}, L"Exit", button);
    m_label1.Click = [this] { m_host.exitMark(); };
    create(m_label5, IdLabel5, L"Connect", {.color = blue, .autoSize = true, .centered = true}, L"", button);
    m_label5.Click = [this] { m_host.connectLabel(); };
    // Its changes are spoken though it never has the focus: a live region
    // from the first paint on (OnShown).
    create(m_label4, IdLabel4, L"Status:", {.color = white, .centered = true, .wordWrap = true}, L"", text);
    m_label4.MouseMove = [this](WPARAM buttons) { DragWindow(buttons); };
    create(m_label3, IdLabel3, L"Roku Name:", {.color = white, .autoSize = true}, L"", text);
    create(m_label2, IdLabel2, L"Roku IP:", {.color = blue, .autoSize = true}, L"", text);
    create(m_image2, IdImage2, L"", {.icon = m_skin.LinkIcon(), .iconSize = m_skin.LinkIconSize()},
           L"Publisher's page", link);
    m_image2.Click = [this] { m_host.publisherPage(); };
    create(m_label6, IdLabel6, creditLine, {.color = blue, .autoSize = true}, L"", link);
    m_label6.Click = [this] { m_host.publisherPage(); };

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
    HWND nameBox = box(IdText2, L"", ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, L"Player name");
    // Its design text, which the load sequence replaces.
    HWND addressBox = box(IdText1, L"255.255.255.255", WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL, L"Player address");
    m_rooms.boxes.Attach(addressBox, nameBox);
}

// A text box's font and then its margins, which the font resets.
void RemoteWindow::SetBoxFont(HWND box, int id)
{
    SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(m_skin.FontOf(id)), FALSE);
    const int margin = m_skin.BoxMargin();
    SendMessageW(box, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
}

void RemoteWindow::ForEachLabel(const std::function<void(SkinLabel&, int)>& visit)
{
    for (int i = 0; i < RemoteLayout::KeyCount; ++i) visit(m_button[i], IdButton0 + i);
    for (auto [label, id] : {std::pair{&m_label1, IdLabel1}, {&m_label5, IdLabel5}, {&m_label4, IdLabel4},
                             {&m_label3, IdLabel3}, {&m_label2, IdLabel2}, {&m_image2, IdImage2},
                             {&m_label6, IdLabel6}})
        visit(*label, id);
}

// The hand cursor, the icons, the tooltip and the sound library come once
// the window is on screen. This message was posted before any input could
// reach the window, so the hand is there before a pointer first asks for it.
void RemoteWindow::OnShown()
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
void RemoteWindow::OnDpiChanged(int dpi, const RECT& suggested)
{
    Guard([&] { m_skin.ChangeDpi(dpi); });
    ForEachLabel([this](SkinLabel& label, int id) {
        label.Restyle(m_skin.PlaceOf(id), m_skin.FontOf(id), m_skin.CursorOf(id));
    });
    for (auto [box, id] : {std::pair{m_rooms.boxes.Address(), IdText1}, std::pair{m_rooms.boxes.Name(), IdText2}}) {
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

// The window's command keys on the surface, down and up (one command per
// press), and the context-menu message the system makes of the Menu key
// and Shift+F10 (Wine makes one of the Menu key on its own): one menu per
// press, opened by the key itself.
bool RemoteWindow::CommandKey(UINT msg, WPARAM key, LPARAM lParam)
{
    if (msg == WM_CONTEXTMENU) return lParam == -1;
    const auto command = RemoteCommands::ForKey(msg, key, GetKeyState(VK_SHIFT) < 0, RemoteCommands::Surface);
    if (command == RemoteCommands::Command::None) return false;
    if (RemoteCommands::IsKeyDown(msg)) m_host.command(command);
    return true;
}

LRESULT RemoteWindow::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (CommandKey(msg, wParam, lParam)) return 0;
    switch (msg) {
    case WM_CREATE: m_host.created(); return 0;
    case WM_PAINT: OnPaint(); return 0;
    case WM_ERASEBKGND: return 1;   // the picture covers the whole window
    case WM_MOUSEMOVE: DragWindow(wParam); return 0;
    case WM_EXITSIZEMOVE: MoveEnded(); return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(m_skin.BoxColors(reinterpret_cast<HDC>(wParam),
                                                          reinterpret_cast<HWND>(lParam) == m_rooms.boxes.Address()));
    case WM_CLOSE: m_host.close(); return 0;
    case WM_DEVICECHANGE: OnDemand::SoundDevicesChanged(); return TRUE;
    case ShownMessage: OnShown(); return 0;
    case WM_KEYDOWN: m_rooms.keyboard.KeyDown(wParam, lParam); return 0;
    case WM_CHAR: m_rooms.keyboard.Char(wParam, lParam); return 0;
    case WM_KEYUP: m_rooms.keyboard.KeyUp(wParam); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: m_rooms.keyboard.FocusChanged(msg == WM_SETFOCUS); return 0;
    case WM_ACTIVATE:
        // A window left lets go of a key held by the mouse too.
        if (LOWORD(wParam) == WA_INACTIVE) m_rooms.hold.Cancel();
        m_rooms.keyboard.Activated(wParam);
        return 0;
    case WM_SIZE:
        // Restored: what the player shows is asked at once, not only with
        // the next tick.
        if (wParam == SIZE_RESTORED) m_host.askActiveApp();
        break;
    case WM_CONTEXTMENU: m_rooms.menu.ContextMenu(lParam); return 0;
    case MenuKeyMessage: m_rooms.menu.ContextMenu(-1); return 0;
    case PlayersFoundMessage: m_rooms.menu.PlayersFound(); return 0;
    case ApplyOnTopMessage: ApplyAlwaysOnTop(); return 0;
    case PlayerAwakeMessage: if (!m_closing) m_rooms.power.Awake(); return 0;
    case ConnectKeyMessage: m_host.enterKey(); return 0;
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
        if ((wParam & 0xFFF0) != SC_CLOSE) break;
        if (!m_closing) m_host.exitMark();
        return 0;
    }
    return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

void RemoteWindow::OnWindowGone()
{
    m_rooms.boxes.Detach();
    m_host.gone();
}

void RemoteWindow::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    // Unscaled at the top left; the picture's last row lies outside.
    m_skin.PaintPicture(dc, client);
    RECT cue = m_rooms.keyboard.FocusCue();
    if (!IsRectEmpty(&cue)) DrawFocusRect(dc, &cue);
    EndPaint(m_hwnd, &ps);
}

void RemoteWindow::ShowStatus(const std::wstring& status)
{
    if (Alive()) Guard([&] {
        if (m_rooms.keyboard.KeepsStatusLine(status)) return;
        if (m_label4.Caption() != status) m_label4.SetCaption(status);
    });
}

POINT RemoteWindow::BelowAddressBox() const
{
    RECT r{};
    if (HWND box = m_rooms.boxes.Address()) GetWindowRect(box, &r);
    return POINT{r.left, r.bottom};
}

// Wine 8 keeps a window that owns a topmost popup (the exit mark's tooltip)
// where it is in the order of windows. Where the plain call did not take,
// and only there, the tooltip goes while the window moves and comes back
// after.
void RemoteWindow::ApplyAlwaysOnTop()
{
    const bool on = m_rooms.menu.AlwaysOnTop();
    Guard([&] { WindowOptions::ApplyAlwaysOnTop(m_hwnd, on); });
    if (WindowOptions::IsAlwaysOnTop(m_hwnd) == on) return;
    bool tooltip = m_label1.RemoveTooltip();
    Guard([&] { WindowOptions::ApplyAlwaysOnTop(m_hwnd, on); });
    if (tooltip) Guard([&] { m_label1.AddTooltip(); });
}

void RemoteWindow::DragWindow(WPARAM buttons)
{
    // Only the left button alone drags; a move with another button held (or
    // with none) does nothing.
    constexpr WPARAM AnyButton = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;
    if ((buttons & AnyButton) != MK_LBUTTON) return;
    // The move comes late when the window was busy: a button let go by now
    // would leave the system's move loop waiting for a release that has
    // already come, with the window following the pointer until the next
    // click. (The physical button: the logical left one may be swapped.)
    const int left = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (GetAsyncKeyState(left) >= 0) return;
    Guard([] { ReleaseCapture(); });
    // The window manager moves the window until the button is released. The
    // cursor position goes along so the move starts where the mouse is.
    const int movesBefore = m_movesEnded;
    Guard([&] {
        DWORD at = GetMessagePos();
        SendMessageW(m_hwnd, WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(at));
    });
    Guard([] { ModMain::PumpMessages(); });
    if (!Alive()) return;
    // The end of the system's move loop stored the position already; a
    // drag that ran no such loop stores it here.
    if (m_movesEnded == movesBefore) StorePosition();
    Guard([] { ModMain::PumpMessages(); });
}

// The end of any move: a drag, a move by keyboard from the system menu
// (both end the system's move loop) or a move to another monitor's DPI.
void RemoteWindow::MoveEnded()
{
    ++m_movesEnded;
    if (!m_closing) StorePosition();
}

void RemoteWindow::StorePosition()
{
    Guard([&] {
        RECT r{};
        GetWindowRect(m_hwnd, &r);
        std::wstring top = std::to_wstring(std::lround(r.top * ModMain::TwipsPerPixelY()));
        std::wstring left = std::to_wstring(std::lround(r.left * ModMain::TwipsPerPixelX()));
        ModMain::SaveFormPosition(m_hwnd, FormName, top, left);
    });
}
