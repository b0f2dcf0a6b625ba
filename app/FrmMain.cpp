// FrmMain: the handlers of the remote's window: the load sequence, the
// click sound, the exit mark, the publisher link and dragging, the connect
// label and its wait, the key areas, the status line, the socket's events,
// the unload and the address box's keystroke filter. Building the window
// and routing its messages to the rooms is in FrmMainWindow.cpp.
#include "app/FrmMain.h"

#include <cmath>
#include <utility>

#include "support/Guard.h"
#include "app/ModMain.h"
#include "resources/resource.h"

namespace {

// Unload visits each control of the window once: twelve key areas, six
// labels, two boxes, the link icon, the timer and the socket.
constexpr int ControlCount = 23;

// One round of a wait that must end on time: the timers that are due run
// first, then at most RoundMessages other messages. The system makes a
// timer message only when no posted message is waiting, so a flood of
// posted messages (a socket that keeps notifying, another thread) would
// otherwise starve the timer that ends the attempt, and a pump that runs
// until the queue is empty would never return. A WM_QUIT met on the way is
// posted again so the main loop still sees it.
constexpr int RoundMessages = 64;

void PumpOneRound()
{
    MSG msg;
    for (int i = 0; i < RoundMessages && PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE); ++i)
        DispatchMessageW(&msg);
    for (int i = 0; i < RoundMessages && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

void ApplyColorKey(HWND hwnd, std::uint32_t color)
{
    Guard([&] { SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED); });
    Guard([&] { SetLayeredWindowAttributes(hwnd, color, 0, LWA_COLORKEY); });
}

const wchar_t* FrmMain::KeyCommand(int Index)
{
    return Index >= 0 && Index < ButtonCount ? RemoteLayout::KeyTable[Index].line : nullptr;
}

// ---------------------------------------------------------------------------
// The load sequence and the click sound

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
    return {ModMain::ReadDeviceAddress(), ModMain::ReadFormPosition(FormName)};
}

RECT FrmMain::CentredOnScreen(SIZE size)
{
    const int left = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, top = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
    return RECT{left, top, left + size.cx, top + size.cy};
}

// The load sequence. Each step is guarded on its own. Data-execution
// prevention is left as the system set it: nothing here runs code from
// data memory. The window is still hidden: it takes its size and place in
// at most one move, so nothing is laid out or moved twice before it is
// shown.
void FrmMain::Load()
{
    auto pump = [] { Guard([] { ModMain::PumpMessages(); }); };

    Guard([&] { LoadClickSound(); });
    // The skin's work reads the settings first. Should it have read
    // nothing, they are read here.
    Guard([&] { m_skin.FirstDone(); });
    if (!m_stored) Guard([&] { m_stored = ReadStoredSettings(); });
    const StoredSettings stored = m_stored.value_or(StoredSettings{});
    Guard([&] { ModMain::LoadDeviceAddress(m_text1, stored.address); });
    pump();
    if (!Alive()) return;

    bool empty = true;
    Guard([&] { empty = ModMain::WindowText(m_text1).empty(); });
    if (empty) {
        // The skin's work lists the addresses when none is stored; it ends
        // with that, and the picture is taken in with it.
        Guard([&] { m_skin.PictureReady(); });
        Guard([&] {
            const std::wstring list = m_listedAddresses ? *m_listedAddresses
                                                        : ModIP_array::GetLocalIPList(m_seams.addressTable);
            ModMain::SetText(m_text1, ModIP_array::SubnetPrefix(list));
        });
        pump();
        Guard([&] {
            int length = GetWindowTextLengthW(m_text1);
            SendMessageW(m_text1, EM_SETSEL, length, length);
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
        const RECT place = asMade ? m_madeAt : CentredOnScreen(size);
        RECT now{};
        if (GetWindowRect(m_hwnd, &now) && EqualRect(&now, &place)) return;
        SetWindowPos(m_hwnd, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    });
    pump();
    if (!Alive()) return;
    Guard([&] { ModMain::RestoreFormPosition(m_hwnd, stored.position); });
    pump();
}

// ---------------------------------------------------------------------------
// Sound, exit, link, drag

void FrmMain::PlayClickSound()
{
    // A request made while an earlier click still sounds is dropped by the
    // flags (no stop, no wait); the bytes live as long as the window.
    if (m_sound.empty()) return;
    m_seams.playSound(reinterpret_cast<LPCSTR>(m_sound.data()), nullptr, ClickSoundFlags);
}

void FrmMain::UnloadAndDestroy()
{
    m_unloading = true;
    Form_Unload();
    // Closed before it was seen whole: the picture drawn for this start is
    // kept now.
    Guard([&] { m_skin.KeepPicture(); });
    if (m_hwnd) DestroyWindow(m_hwnd);
}

// The exit mark: the one handler without per-statement guards.
void FrmMain::Label1_Click()
{
    PlayClickSound();
    ModMain::PumpMessages();
    if (!m_unloading && Alive()) UnloadAndDestroy();
}

void FrmMain::OpenPublisherPage()
{
    if (m_unloading) return;
    Guard([&] { m_seams.shellExecute(m_hwnd, "Open", PublisherAddress, "", "", SW_SHOWNORMAL); });
}

void FrmMain::DragWindow(WPARAM buttons)
{
    // Only the left button alone drags; a move with another button held (or
    // with none) does nothing.
    constexpr WPARAM AnyButton = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON | MK_XBUTTON1 | MK_XBUTTON2;
    if ((buttons & AnyButton) != MK_LBUTTON) return;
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
void FrmMain::MoveEnded()
{
    ++m_movesEnded;
    if (!m_unloading) StorePosition();
}

// The window's top and left in whole twips of the screen, handed to the
// settings store.
void FrmMain::StorePosition()
{
    Guard([&] {
        RECT r{};
        GetWindowRect(m_hwnd, &r);
        std::wstring top = std::to_wstring(std::lround(r.top * ModMain::TwipsPerPixelY()));
        std::wstring left = std::to_wstring(std::lround(r.left * ModMain::TwipsPerPixelX()));
        ModMain::SaveFormPosition(m_hwnd, FormName, top, left);
    });
}

// ---------------------------------------------------------------------------
// Connection and keys

void FrmMain::Label5_Click()
{
    // A click that lands in the unload's message pumps must not connect
    // again after the socket was closed.
    if (m_unloading) return;
    Guard([&] { PlayClickSound(); });
    std::wstring caption;
    Guard([&] { caption = m_label5.Caption(); });

    if (caption == L"Connect") {
        // Marks the wait for the other ways in (the players menu, Enter,
        // F3); a second click here still comes through.
        struct WaitMark {
            bool& mark;
            bool before;
            explicit WaitMark(bool& m) : mark(m), before(std::exchange(m, true)) {}
            ~WaitMark() { mark = before; }
        } waitMark(m_connectWaiting);
        m_menu.ForgetConnection();   // a name arriving now belongs to the new connection
        Guard([&] { ModMain::SetText(m_text2, L""); });
        Guard([] { ModMain::PumpMessages(); });
        if (!Alive()) return;
        Guard([&] { m_session.Close(); });
        bool refused = true;
        Guard([&] { refused = !m_session.ConnectLine(ModMain::WindowText(m_text1)); });
        // Wait while connecting. A connect that failed at once ends the wait
        // after one pass even where the socket was left in state 6 (10049,
        // no notification follows); closing the window ends it too.
        long state = 0;
        do {
            Sleep(10);
            Guard([] { ModMain::PumpMessages(); });
            if (!Alive()) return;
            state = Socket(0).State();
        } while (state == sckConnecting && !refused);
        if (refused && state == sckConnecting) Guard([&] { Socket(0).CloseSck(); });

        bool connected = Socket(0).State() == sckConnected;
        if (!connected) {
            // The session may reach the player another way; its wait lets
            // messages run like the one above, a round at a time, so its
            // time-out is met whatever else arrives.
            auto waitStep = [this] {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                Guard([] { PumpOneRound(); });
                return Alive();
            };
            Guard([&] { connected = m_session.ConnectThroughHttp(ModMain::WindowText(m_text1), waitStep); });
            if (!Alive()) return;
            if (connected) Guard([&] { ModMain::SetText(m_text2, m_session.Name()); });
        }
        if (connected) {
            Guard([&] { ModMain::SaveDeviceAddress(m_text1); });
            if (!Alive()) return;
            Guard([&] { m_menu.RememberConnection(ModMain::WindowText(m_text1), NameInBox()); });
            Guard([&] { m_power.Connected(ModMain::WindowText(m_text1)); });
            Guard([&] { m_label5.SetCaption(L"Disconnect"); });
            AskActiveApp();
        }
    } else if (caption == L"Disconnect") {
        Guard([&] { m_session.Close(); });
        Guard([&] { m_label5.SetCaption(L"Connect"); });
        Guard([&] { ModMain::SetText(m_text2, L""); });
    }
}

bool FrmMain::ConnectWaiting() const
{
    bool waiting = m_connectWaiting;
    if (!waiting) Guard([&] { waiting = m_session.Waiting(); });
    return waiting;
}

void FrmMain::Button_Click(int Index)
{
    if (m_unloading) return;
    bool connected = false;
    Guard([&] { connected = m_session.Connected(); });
    if (!connected) return;
    // The key goes out first, so nothing the sound does on its way to the
    // audio device stands between the click and the wire; the click is
    // heard all the same a moment later.
    Guard([&] { m_session.SendKey(Index); });
    Guard([&] { PlayClickSound(); });
}

void FrmMain::Timer1_Timer()
{
    // A note of the keyboard stays readable for a while; through HTTP the
    // status line shows the player's answers, not the idle line socket; an
    // error line of a refused attempt stays.
    if (m_keyboard.HoldsStatusLine() || m_power.HoldsStatusLine()) return;
    bool follows = true;
    Guard([&] { follows = m_session.StatusFollowsSocket(); });
    if (!follows) return;
    for (long s = sckClosed; s <= sckClosing; ++s) {
        if (!Alive()) return;
        bool match = false;
        Guard([&] { match = Socket(0).State() == s; });
        if (!match) continue;
        Guard([&] { m_label4.SetCaption(PlayerSession::StatusText(s)); });
        Guard([] { ModMain::PumpMessages(); });
    }
}

void FrmMain::Socket_DataArrival(std::int16_t, long)
{
    ++m_dataArrivalDepth;
    bool empty = true;
    Guard([&] { empty = ModMain::WindowText(m_text2).empty(); });
    // The name stays as first shown; a text with nothing visible leaves the
    // box empty for the next one.
    std::wstring name;
    Guard([&] { name = m_session.LineArrival(empty); });
    if (!name.empty()) {
        Guard([&] { ModMain::SetText(m_text2, name); });
        Guard([&] { m_menu.RememberName(NameInBox()); });
    }
    // Pumping here lets the next read notification run inside this one; a
    // player that keeps sending would nest them without bound, so only the
    // outermost arrival pumps.
    if (m_dataArrivalDepth == 1) Guard([] { ModMain::PumpMessages(); });
    --m_dataArrivalDepth;
}

void FrmMain::Socket_Error(std::int16_t, std::int16_t number, std::wstring& Description, long, const std::wstring&,
                           const std::wstring&, long, bool&)
{
    m_session.LineError(number);
    if (!Alive()) return;
    Guard([&] { m_label4.SetCaption(PlayerSession::ErrorLine(number, Description)); });
    Guard([] { ModMain::PumpMessages(); });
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
    Guard([&] { KillTimer(m_hwnd, Timer1Id); });
    Guard([] { ModMain::PumpMessages(); });
    for (int i = 0; i < ControlCount; ++i) Guard([] { ModMain::PumpMessages(); });
    Guard([] { ModMain::PumpMessages(); });
}

bool FrmMain::Text1_KeyPress(std::uint16_t& KeyAscii)
{
    Guard([&] {
        std::wstring text = ModMain::WindowText(m_text1);
        DWORD start = 0, end = 0;
        SendMessageW(m_text1, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        std::wstring selection;
        if (end > start && end <= text.size()) selection = text.substr(start, end - start);
        KeyAscii = ModIP_array::FilterKeyPress(text, static_cast<std::int32_t>(start), selection, KeyAscii);
    });
    return KeyAscii != 0;
}
