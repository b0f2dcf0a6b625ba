// FrmMain: the remote's only window. A borderless picture of a handheld
// remote, shaped by its magenta colour key, with twelve invisible key areas,
// the connect label, the status line, the device name and address boxes,
// an exit mark and the publisher link. It holds the one socket to the
// player (Socket(0)), sends a "press <key>" line per key click while
// connected, shows the player's first text as its name, follows the socket
// state in the status line every 500 ms, and remembers the address and its
// own position per user (ModMain). A player that refuses the line protocol
// is tried through its HTTP interface (HttpPlayerLink); while connected so,
// keys go there and the status line shows what the player answers. F3, or
// "Find players" in the menu a right click on its surface opens, searches
// for players (Discovery) and offers the ones found and the last ones
// connected to (RecentPlayers); the same menu holds "Always on top"
// (WindowOptions). The keyboard drives it too: Tab moves between the
// address box and the remote's surface, where keys act like clicks on the
// key areas (RemoteKeys); every control has an accessible name and role
// (AccessibleRemote).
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
#include <memory>
#include <string>
#include <vector>

#include "players/Discovery.h"
#include "app/ModIP_array.h"
#include "app/PlayerSession.h"
#include "players/RecentPlayers.h"
#include "app/OnDemand.h"
#include "app/RemoteKeys.h"
#include "app/SkinLabel.h"
#include "net/SocketArray.h"
#include "support/Handles.h"
#include "support/RemoteLayout.h"

// Makes a window layered and sets its colour key (0x00BBGGRR); the other
// extended style bits stay. Each of the two steps is guarded.
void ApplyColorKey(HWND hwnd, std::uint32_t color);

class FrmMain {
public:
    // Child window identifiers; automation and tests find the controls by
    // them (GetDlgItem).
    enum ControlId : int {
        IdButton0 = 100,   // Button(0) .. Button(11) are 100 .. 111
        IdLabel1 = 201,    // exit mark "X"
        IdLabel2 = 202,    // "Roku IP:"
        IdLabel3 = 203,    // "Roku Name:"
        IdLabel4 = 204,    // status line
        IdLabel5 = 205,    // "Connect" / "Disconnect"
        IdLabel6 = 206,    // "By " and the publisher's address
        IdText1 = 301,     // device address
        IdText2 = 302,     // device name
        IdImage2 = 401,    // publisher link icon
    };
    // Commands of the players menu.
    enum MenuId : UINT {
        IdFindPlayers = 500,
        IdFoundPlayer0 = 510,    // the players a search found, in order (up to 64)
        IdRecentPlayer0 = 610,   // the players connected to last, most recent first
    };
    static constexpr UINT MaxFoundInMenu = 64;
    // One item of the players menu; id 0 is a separator, a disabled item
    // only tells something.
    struct MenuItem {
        UINT id = 0;
        std::wstring text;
        bool enabled = true;
        bool operator==(const MenuItem&) const = default;
    };
    // The players menu: "Find players", then (after a search) the players
    // found or a note that none answered with a hint, then the recent
    // players.
    static std::vector<MenuItem> PlayersMenuItems(const std::vector<FoundPlayer>* found,
                                                  const std::vector<RecentPlayer>& recent);
    static constexpr int ButtonCount = RemoteLayout::KeyCount;
    static constexpr std::uint32_t ClickSoundFlags = 0x2017;   // async, no default, memory, no stop, no wait
    static constexpr char PublisherAddress[] = "www.orv.example";

    // What the window asks of the outside world, replaceable by tests: the
    // player's ports (line protocol, HTTP interface) and how long an HTTP
    // request may wait for its answer, the shell call that opens the
    // publisher's page, the sound player, the machine's address table,
    // whether closing the window ends the thread's message loop, the face
    // of the captions (empty: "Verdana", else "Tahoma", as the system has
    // them), how players are searched for and how a popup menu is shown.
    struct Seams {
        std::wstring remotePort = L"8080";
        std::wstring httpPort = L"8060";
        unsigned httpTimeoutMs = 5000;
        std::function<HINSTANCE(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT)> shellExecute = OnDemand::ShellExecuteA;
        std::function<BOOL(LPCSTR, HMODULE, DWORD)> playSound = OnDemand::PlaySoundA;
        ModIP_array::AddressTableSource addressTable = ::GetIpAddrTable;
        bool quitOnDestroy = true;
        std::string fontFace;
        // Finding players: targets, collection time, the name look-up.
        Discovery::Seams discovery;
        // Shows a popup menu and returns the chosen command (0 for none).
        std::function<UINT(HMENU menu, HWND owner, POINT at)> showMenu = TrackMenu;
    };
    static UINT TrackMenu(HMENU menu, HWND owner, POINT at);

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
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK Text1Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // Building the window.
    void OnCreate();
    void CreateFonts();
    void LoadPicture();
    void FreePicture();
    void LoadCursorForScale();
    void LoadLinkIcon();
    void CreateControls();
    void CreateTooltip();
    void OnShown();
    void SetIcons();
    RECT TwipsRect(int left, int top, int width, int height) const;
    RECT PlaceOf(int id) const;
    void OnDpiChanged(int dpi, const RECT& suggested);
    void PaintPicture(HDC target, const RECT& inParent) const;
    void Load();
    void LoadClickSound();

    // Window messages.
    void OnPaint();
    void OnTimer(UINT_PTR id);
    void OnClose();
    void OnNcDestroy();
    HBRUSH OnCtlColor(HDC dc, HWND control);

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
    void Form_Unload();
    bool Text1_KeyPress(std::uint16_t& KeyAscii);

    // The keyboard on the remote's surface.
    void OnKeyDown(WPARAM key, LPARAM flags);
    void OnChar(WPARAM character, LPARAM flags);
    void OnKeyUp(WPARAM key);
    void OnFocus(bool gained);
    void OnActivate(WPARAM state);
    void Act(const RemoteKeys::Action& action, WPARAM heldKey);
    void ReleaseHeldKey();
    bool TextEntryKey(WPARAM character);
    void SendPlayerKey(const char* name, const wchar_t* what);
    void ShowNote(const std::wstring& text);
    RECT FocusCueRect() const;
    void Describe();
    void ApplyAlwaysOnTop();

    // Finding players and the players menu.
    void OnContextMenu(LPARAM at);
    void FindPlayers(POINT at);
    void OnPlayersFound();
    void ShowPlayersMenu(const std::vector<FoundPlayer>* found, POINT at);
    void ConnectTo(const std::wstring& address);
    POINT BelowAddressBox() const;
    void RememberConnection();
    void RememberName();
    std::wstring NameInBox() const;

    void PlayClickSound();
    void UnloadAndDestroy();
    bool Alive() const noexcept { return m_hwnd != nullptr; }

    Seams m_seams;
    HWND m_hwnd = nullptr;
    bool m_unloading = false;
    int m_dataArrivalDepth = 0;

    std::array<SkinLabel, ButtonCount> m_button;
    SkinLabel m_label1, m_label2, m_label3, m_label4, m_label5, m_label6, m_image2;
    HWND m_text1 = nullptr;
    HWND m_text2 = nullptr;
    HWND m_tooltip = nullptr;
    WNDPROC m_text1Proc = nullptr;   // the edit control's own procedure

    UniqueHFont m_font;            // "Verdana" 6.75 point bold
    UniqueHFont m_fontUnderline;   // the same, underlined (Label5)
    UniqueHFont m_fontLarge;       // "Verdana" 8.25 point bold (Label1)
    UniqueHFont m_fontCredit;      // the caption font, smaller where the credit line needs it (Label6)
    UniqueHBrush m_boxBrush;       // 64, 64, 64 behind both boxes
    HBITMAP m_picture = nullptr;
    HDC m_pictureDC = nullptr;
    HGDIOBJ m_pictureOld = nullptr;
    HCURSOR m_hand = nullptr;
    bool m_ownHand = false;   // m_hand was loaded for the scale (not the system's)
    int m_dpi = 96;           // the DPI the window is shown at
    int m_percent = 100;      // the scale of its picture, layout and cursor
    HICON m_linkIcon = nullptr;
    HICON m_icon = nullptr;
    HICON m_iconSmall = nullptr;

    WPARAM m_lastKeyDown = 0;   // the virtual key of the last key pressed on the surface
    WPARAM m_heldKey = 0;       // the key holding m_heldArea down
    int m_heldArea = -1;        // the key area shown pressed by the keyboard
    bool m_textEntry = false;   // typed characters go to the player as text
    ULONGLONG m_noteUntil = 0;  // the status line keeps a note until then
    HWND m_focusBefore = nullptr;   // the control that had the focus when the window was left
    bool m_alwaysOnTop = false;

    std::vector<std::uint8_t> m_sound;   // played straight from here, so it lives with the window
    SocketArray m_sockets;     // the control array Socket, holding element 0
    PlayerSession m_session;   // the way to the player, through Socket(0) or HTTP

    std::unique_ptr<Discovery> m_discovery;
    std::vector<FoundPlayer> m_found;   // the last search's players, until its menu shows
    POINT m_menuAt{};                   // where that menu opens
    std::wstring m_connectedAddress;    // the address of the current connection
};
