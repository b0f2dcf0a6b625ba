// FrmMain: the remote's only window. A borderless picture of a handheld
// remote, shaped by its magenta colour key, with twelve invisible key areas,
// the connect label, the status line, the device name and address boxes,
// an exit mark and the publisher link. It holds the socket control array
// (Socket(0)), connects and waits on the connect label, sends a key per
// click on a key area while connected, shows the player's first text as its
// name, follows the socket state in the status line every 500 ms, filters
// the address box's keystrokes, and remembers the address and its own
// position per user (ModMain).
//
// The window hosts rooms of their own and routes their messages to them:
// the player session (PlayerSession: which way the player is reached, line
// protocol or HTTP), the scaled skin (RemoteSkin: picture, cursor, icons,
// fonts and places for the DPI), the keyboard (RemoteKeyboard) and the
// players menu (PlayersMenu: search, recent players, "Always on top"). A
// key area held by the mouse or an arrow goes to the player as a held key
// (KeyHold); while connected through HTTP and seen, the window asks the
// player every few seconds what it shows.
// Every control has an accessible name and role (AccessibleRemote).
//
// Every handler runs its statements one by one through Guard, so a failing
// statement is skipped; the window never shows an error box. The exit
// mark's handler alone is unguarded.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/AccessibleRemote.h"
#include "app/AppsMenu.h"
#include "app/ControlIds.h"
#include "app/KeyHold.h"
#include "app/ModMain.h"
#include "app/ModIP_array.h"
#include "app/OnDemand.h"
#include "app/PlayerPower.h"
#include "players/PlayerSession.h"
#include "app/PlayersMenu.h"
#include "app/RemoteKeyboard.h"
#include "app/RemoteSkin.h"
#include "app/SkinLabel.h"
#include "net/SocketArray.h"
#include "skin/RemoteLayout.h"

// Makes a window layered and sets its colour key (0x00BBGGRR); the other
// extended style bits stay. Each of the two steps is guarded.
void ApplyColorKey(HWND hwnd, std::uint32_t color);

class FrmMain {
public:
    // Child window identifiers; automation and tests find the controls by
    // them (GetDlgItem).
    using enum ControlIds::ControlId;
    using enum PlayersMenu::MenuId;
    static constexpr UINT MaxFoundInMenu = PlayersMenu::MaxFoundInMenu;
    static constexpr UINT IdPlayerKey0 = PlayerPower::IdPlayerKey0;
    static constexpr int ButtonCount = RemoteLayout::KeyCount;
    static constexpr std::uint32_t ClickSoundFlags = 0x2017;   // async, no default, memory, no stop, no wait
    static constexpr char PublisherAddress[] = "www.orv.example";

    // What the window asks of the outside world, replaceable by tests: the
    // player's ports (line protocol, HTTP interface) and how long an HTTP
    // request may wait for its answer, the shell call that opens the
    // publisher's page, the sound player, the machine's address table,
    // whether closing the window ends the thread's message loop, the face
    // of the captions (empty: "Verdana", else "Tahoma", as the system has
    // them), how players are searched for, how a popup menu is shown, and
    // how often the player is asked what it shows (0: never).
    struct Seams {
        std::wstring remotePort = L"8080";
        std::wstring httpPort = L"8060";
        unsigned httpTimeoutMs = 5000;
        unsigned activeAppEveryMs = 3000;
        std::function<HINSTANCE(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT)> shellExecute = OnDemand::ShellExecuteA;
        std::function<BOOL(LPCSTR, HMODULE, DWORD)> playSound = OnDemand::PlaySoundA;
        AddressTableSource addressTable = ::GetIpAddrTable;
        bool quitOnDestroy = true;
        std::wstring fontFace;
        // Finding players: targets, collection time, the name look-up.
        Discovery::Seams discovery;
        // Shows a popup menu and returns the chosen command (0 for none).
        PlayersMenu::ShowMenu showMenu = PlayersMenu::TrackMenu;
        // Closes the menu shown so, from inside its own loop.
        std::function<void()> endMenu = [] { EndMenu(); };
        // Waking a player: where the packets go and how long it may take
        // (its port is the HTTP port above).
        PlayerWake::Seams wake;
    };

    FrmMain();
    explicit FrmMain(Seams seams);
    ~FrmMain();
    FrmMain(const FrmMain&) = delete;
    FrmMain& operator=(const FrmMain&) = delete;

    // Creates the window and its controls, runs the load sequence and shows
    // the window. False when the window could not be created.
    bool Show(int showCommand = SW_SHOWNORMAL);

    HWND hwnd() const noexcept { return m_hwnd; }
    // The control array of socket controls: element 0 is the only one.
    ::Socket& Socket(std::int16_t Index);
    // The sound bytes the window plays (empty when the resource is missing).
    const std::vector<std::uint8_t>& ClickSound() const noexcept { return m_sound; }

    // Command line text (without CR LF) of each key area, by index.
    static const wchar_t* KeyCommand(int Index);

private:
    // The window's name in the settings, beside its position.
    static constexpr wchar_t FormName[] = L"FrmMain";
    // Timer1, the status poll.
    static constexpr UINT_PTR Timer1Id = 1;
    static constexpr UINT Timer1Interval = 500;
    // How long closing the window waits, at most, for key ups still on
    // their way to the player.
    static constexpr ULONGLONG PartingWaitMs = 1000;

    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK Text1Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK Text2Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static bool MenuKey(HWND hwnd, UINT msg, WPARAM key, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // Building the window.
    void OnCreate();
    void CreateControls();
    void OnShown();
    void OnDpiChanged(int dpi, const RECT& suggested);
    void SetBoxFont(HWND box, int id);
    // Each label (the key areas first) with its control id.
    void ForEachLabel(const std::function<void(SkinLabel&, int)>& visit);
    void Load();
    // The window's place at `size`, centred on the primary screen in whole
    // pixels.
    static RECT CentredOnScreen(SIZE size);
    void LoadClickSound();

    // Window messages.
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnNcDestroy();

    // Handlers of the controls.
    void Label5_Click();
    void Button_Click(int Index);
    void Timer1_Timer();
    void Socket_DataArrival(std::int16_t Index, long bytesTotal);
    void Socket_Error(std::int16_t Index, std::int16_t number, std::wstring& Description, long sCode,
                      const std::wstring& Source, const std::wstring& HelpFile, long HelpContext,
                      bool& CancelDisplay);
    void Label1_Click();
    void OpenPublisherPage();
    void DragWindow(WPARAM buttons);
    void MoveEnded();
    void StorePosition();
    void Form_Unload();
    bool Text1_KeyPress(std::uint16_t& KeyAscii);

    // For the rooms.
    void ConnectTo(const std::wstring& address);
    POINT BelowAddressBox() const;
    void ShowStatus(const std::wstring& status);
    std::wstring NameInBox() const;
    void ApplyAlwaysOnTop();
    void AskActiveApp();

    // True from a click on "Connect" until its attempt has ended (both
    // ways, and while either link waits).
    bool ConnectWaiting() const;
    void PlayClickSound();
    void UnloadAndDestroy();
    bool Alive() const noexcept { return m_hwnd != nullptr; }

    // First made and last ended: COM for the screen readers' questions, on
    // the window's thread from its first paint (or an earlier question) to
    // its end.
    AccessibleRemote::ComApartment m_com;
    Seams m_seams;
    HWND m_hwnd = nullptr;
    RECT m_madeAt{};   // the place the window was made at, centred for the DPI it expected
    // What the load sequence reads from the settings, read first of all by
    // the skin's work, on its thread while the controls are made where it
    // has one; and the machine's addresses, listed there last when no
    // address is stored, for the prefill.
    struct StoredSettings {
        std::wstring address;
        ModMain::StoredPosition position;
    };
    static StoredSettings ReadStoredSettings();
    std::optional<StoredSettings> m_stored;
    std::optional<std::wstring> m_listedAddresses;
    bool m_connectKeyBusy = false;   // an attempt started by Enter is under way
    bool m_unloading = false;
    int m_dataArrivalDepth = 0;
    bool m_connectWaiting = false;
    int m_movesEnded = 0;   // ends of the system's move loop, so a drag knows it stored

    std::array<SkinLabel, ButtonCount> m_button;
    SkinLabel m_label1, m_label2, m_label3, m_label4, m_label5, m_label6, m_image2;
    HWND m_text1 = nullptr;
    HWND m_text2 = nullptr;
    WNDPROC m_text1Proc = nullptr;   // the edit control's own procedure
    WNDPROC m_text2Proc = nullptr;   // the same for the name box

    std::vector<std::uint8_t> m_sound;   // played straight from here, so it lives with the window
    SocketArray m_sockets;     // the control array Socket, holding element 0
    PlayerSession m_session;   // the way to the player, through Socket(0) or HTTP
    KeyHold m_hold;            // a key area held down for the player
    unsigned m_mousePress = 0; // the mouse's press as a hold, for its end
    RemoteSkin m_skin;
    RemoteKeyboard m_keyboard;
    PlayersMenu m_menu;
    AppsMenu m_apps;
    PlayerPower m_power;   // the player's keys by mouse, and waking it
};
