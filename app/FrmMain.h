// FrmMain: the remote's only window, as its owner sees it. It makes the
// window (RemoteWindow: the picture, its controls and the routing of its
// messages) and the rooms the window hosts, runs the load sequence and the
// unload, plays the click sound, and keeps the window's handlers by their
// own names, each handing on to the room that does the work: the connect
// label, the key areas, the status timer and the socket's events to the
// connect flow (ConnectFlow), the address box's keystrokes to its filter
// (AddressBox). Around them: the player session (PlayerSession: line
// protocol or HTTP), the scaled skin (RemoteSkin), the keyboard
// (RemoteKeyboard), the players and apps menus, the power keys, and a key
// area held for the player (KeyHold). Every command of a key or a menu
// item runs through one routine (RemoteCommands).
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
#include "app/AddressBox.h"
#include "app/AppsMenu.h"
#include "app/ConnectFlow.h"
#include "app/ControlIds.h"
#include "app/KeyHold.h"
#include "app/ModMain.h"
#include "app/ModIP_array.h"
#include "app/OnDemand.h"
#include "app/PlayerPower.h"
#include "app/PlayersMenu.h"
#include "app/RemoteCommands.h"
#include "app/RemoteKeyboard.h"
#include "app/RemoteSkin.h"
#include "app/RemoteWindow.h"
#include "net/SocketArray.h"
#include "players/PlayerSession.h"
#include "skin/RemoteLayout.h"
#include "support/MessageTimer.h"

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

    HWND hwnd() const noexcept { return m_window.hwnd(); }
    // The control array of socket controls: element 0 is the only one.
    ::Socket& Socket(std::int16_t Index);
    // The sound bytes the window plays (empty when the resource is missing).
    const std::vector<std::uint8_t>& ClickSound() const noexcept { return m_sound; }

    // Command line text (without CR LF) of each key area, by index.
    static const wchar_t* KeyCommand(int Index);

private:
    // Timer1, the status poll.
    static constexpr UINT Timer1Interval = 500;
    // How long closing the window waits, at most, for key ups still on
    // their way to the player.
    static constexpr ULONGLONG PartingWaitMs = 1000;

    // The window's handlers.
    void Form_Load();
    void Label5_Click();
    void Button_Click(int Index);
    void Timer1_Timer();
    void Socket_DataArrival(std::int16_t Index, long bytesTotal);
    void Socket_Error(std::int16_t Index, std::int16_t number, std::wstring& Description, long sCode,
                      const std::wstring& Source, const std::wstring& HelpFile, long HelpContext,
                      bool& CancelDisplay);
    void Label1_Click();
    void Form_Unload();
    bool Text1_KeyPress(std::uint16_t& KeyAscii);

    // The window's life.
    void OnCreate();
    void OnClose();
    void OnWindowGone();
    void LoadClickSound();
    void PlayClickSound();
    void UnloadAndDestroy();
    void OpenPublisherPage();
    bool Alive() const noexcept { return m_window.Alive(); }

    // A command of the command table, from a key or a menu.
    void RunCommand(RemoteCommands::Command command);
    // What the player shows is asked while the window is seen and the
    // player is reached through HTTP.
    void AskActiveApp();

    // First made and last ended: COM for the screen readers' questions, on
    // the window's thread from its first paint (or an earlier question) to
    // its end.
    AccessibleRemote::ComApartment m_com;
    Seams m_seams;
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

    std::vector<std::uint8_t> m_sound;   // played straight from here, so it lives with the window
    SocketArray m_sockets;     // the control array Socket, holding element 0
    PlayerSession m_session;   // the way to the player, through Socket(0) or HTTP
    RemoteSkin m_skin;
    AddressBox m_boxes;
    RemoteWindow m_window;
    KeyHold m_hold;            // a key area held down for the player
    RemoteKeyboard m_keyboard;
    ConnectFlow m_connect;
    PlayersMenu m_menu;
    AppsMenu m_apps;
    PlayerPower m_power;       // the player's keys by mouse, and waking it
    MessageTimer m_timer1;     // the status poll
    MessageTimer m_activeApp;  // the question of what the player shows
};
