// FrmMain: the remote's window, its skin and layout, the connection to the
// player and the key commands.
#include "app/FrmMain.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/AccessibleRemote.h"
#include "app/Guard.h"
#include "app/ModMain.h"
#include "players/PlayerKeys.h"
#include "app/WindowOptions.h"
#include "resources/resource.h"
#include "support/Ansi.h"
#include "support/DisplayScale.h"
#include "support/RaisedError.h"
#include "support/RemoteLayout.h"

namespace {

constexpr char ClassName[] = "TavelinFrmMain";
constexpr wchar_t FormName[] = L"FrmMain";
constexpr UINT_PTR Timer1Id = 1;
constexpr UINT Timer1Interval = 500;
// The window shows the picture's rows but its last: 424 rows at 100 %.
constexpr int FormHeightPixels = 424;
// The hand cursor's and the link icon's sizes at 100 %.
constexpr int CursorPixels = 32;
constexpr int LinkIconPixels = 16;
constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Blue = RGB(143, 165, 215);
constexpr COLORREF BoxGrey = RGB(64, 64, 64);
constexpr COLORREF Magenta = 0xFF00FF;
constexpr char FormProperty[] = "Tavelin.FrmMain";
// Posted at the end of Show: work that can wait until the window is seen.
constexpr UINT WM_SHOWN = WM_APP + 1;
// Posted when a search for players has ended: its menu opens from the
// message loop, not from inside the search's own timer.
constexpr UINT WM_PLAYERS_FOUND = WM_APP + 2;
// Retries that menu while a connect is still being waited for.
constexpr UINT_PTR PlayersMenuTimerId = 2;
// Posted by Enter in the address box: the same as a click on Label5, run
// from the window's own queue rather than inside the box's procedure.
constexpr UINT WM_CONNECT_KEY = WM_APP + 3;
// Posted by the menu's "Always on top", so the change comes after the
// menu's own handling.
constexpr UINT WM_APPLY_ON_TOP = WM_APP + 4;
// A window's DPI changed (WM_DPICHANGED, named here for older headers).
constexpr UINT WM_DPICHANGED_MESSAGE = 0x02E0;
// How long a note of the keyboard stays in the status line before the
// timer shows the socket's state again.
constexpr ULONGLONG NoteMs = 3000;
// A key held down repeats its WM_KEYDOWN and WM_CHAR with this bit set.
constexpr LPARAM RepeatBit = 1 << 30;
// Unload visits each control of the window once: twelve key areas, six
// labels, two boxes, the link icon, the timer and the socket.
constexpr int ControlCount = 23;
// The credit line ends this far left of the window's right edge, clear of
// the picture's rim (x 135..137) and of the rounded corner, which reaches
// x 134 by the credit line's last row.
constexpr int CreditLineRight = 130;
// The smallest font height, in pixels, the credit line is made to fit with.
constexpr int CreditLineSmallestHeight = 7;

int CALLBACK FontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FontInstalled(const char* face)
{
    LOGFONTA lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExA(screen, &lf, FontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// "Verdana" where the system has it; otherwise the nearest common face, so
// the captions keep their size and weight.
const char* FontFace()
{
    static const char* face = FontInstalled("Verdana") ? "Verdana" : FontInstalled("Tahoma") ? "Tahoma" : "";
    return face;
}

// The DPI the window is shown at: its monitor's where the system tells
// (GetDpiForWindow, looked up since older systems lack it), else the
// screen's.
int DpiOf(HWND hwnd)
{
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow =
        reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow && hwnd) {
        UINT dpi = dpiForWindow(hwnd);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : DisplayScale::BaseDpi;
}

// A system metric at `dpi` (GetSystemMetricsForDpi where the system has it).
int MetricAt(int index, int dpi)
{
    using MetricsForDpi = int(WINAPI*)(int, UINT);
    static const auto metricsForDpi =
        reinterpret_cast<MetricsForDpi>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "GetSystemMetricsForDpi")));
    return metricsForDpi ? metricsForDpi(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

// A font height of `points`, in pixels at `dpi`.
LONG PixelHeight(double points, int dpi)
{
    return static_cast<LONG>(std::lround(points * dpi / 72.0));
}

HFONT MakeFontOfHeight(const char* face, LONG pixels, bool underline)
{
    LOGFONTA lf{};
    lf.lfHeight = -pixels;
    lf.lfWeight = FW_BOLD;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}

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

HFONT MakeFont(const char* face, double points, bool underline, int dpi)
{
    return MakeFontOfHeight(face, PixelHeight(points, dpi), underline);
}

// Width in pixels of a single line of text in a font.
LONG TextWidth(HFONT font, const std::wstring& text)
{
    std::string bytes = ToAnsi(text);
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    RECT r{0, 0, 0, 0};
    DrawTextA(screen, bytes.c_str(), static_cast<int>(bytes.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return r.right - r.left;
}

// A menu shows "&" as the underline of the next letter; "&&" shows one "&".
std::wstring MenuText(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t ch : text) {
        out += ch;
        if (ch == L'&') out += L'&';
    }
    return out;
}

}  // namespace

void ApplyColorKey(HWND hwnd, std::uint32_t color)
{
    Guard([&] { SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED); });
    Guard([&] { SetLayeredWindowAttributes(hwnd, color, 0, LWA_COLORKEY); });
}

const wchar_t* FrmMain::KeyCommand(int Index)
{
    return Index >= 0 && Index < ButtonCount ? RemoteLayout::KeyTable[Index].line : nullptr;
}

FrmMain::FrmMain() : FrmMain(Seams{}) {}

FrmMain::FrmMain(Seams seams)
    : m_seams(std::move(seams)), m_session(m_sockets.Load(0), SessionOptions(m_seams))
{
    // Each answer through HTTP gives a status line; the label is redrawn
    // only when the line changes, not once per key.
    m_session.StatusChanged = [this](const std::wstring& status) {
        if (Alive()) Guard([&] {
            if (m_label4.Caption() != status) m_label4.SetCaption(status);
        });
    };
    m_sockets.Events.DataArrival = [this](std::int16_t Index, long bytesTotal) {
        Socket_DataArrival(Index, bytesTotal);
    };
    m_sockets.Events.Error = [this](std::int16_t Index, std::int16_t number, std::wstring& Description, long sCode,
                                    const std::wstring& Source, const std::wstring& HelpFile, long HelpContext,
                                    bool& CancelDisplay) {
        Socket_Error(Index, number, Description, sCode, Source, HelpFile, HelpContext, CancelDisplay);
    };
    m_discovery = std::make_unique<Discovery>(m_seams.discovery);
    m_discovery->Done = [this](const std::vector<FoundPlayer>& found) {
        m_found = found;
        if (m_hwnd) PostMessageA(m_hwnd, WM_PLAYERS_FOUND, 0, 0);
    };
}

FrmMain::~FrmMain()
{
    m_discovery.reset();
    m_sockets.Events = SocketControlEvents{};
    // A click may still be sounding from the window's bytes: stop it before
    // they are freed.
    if (!m_sound.empty()) Guard([&] { m_seams.playSound(nullptr, nullptr, 0); });
    if (m_hwnd) {
        m_unloading = true;   // no unload sequence from the destructor
        DestroyWindow(m_hwnd);
    }
    FreePicture();
    if (m_ownHand && m_hand) DestroyCursor(m_hand);
    if (m_icon) DestroyIcon(m_icon);
    if (m_iconSmall) DestroyIcon(m_iconSmall);
    if (m_linkIcon) DestroyIcon(m_linkIcon);
}

::Socket& FrmMain::Socket(std::int16_t Index)
{
    return m_sockets(Index);
}

// ---------------------------------------------------------------------------
// Building the window

bool FrmMain::Show(int showCommand)
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    if (!GetClassInfoExA(instance, ClassName, &wc)) {
        wc = WNDCLASSEXA{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = ClassName;
        if (!RegisterClassExA(&wc)) return false;
    }
    // No frame and no title bar; the start position is replaced by the
    // load sequence.
    HWND hwnd = CreateWindowExA(WS_EX_APPWINDOW, ClassName, "Tavelin",
                                WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, 138, 424, nullptr,
                                nullptr, instance, this);
    if (!hwnd) return false;
    Load();
    if (!Alive()) return false;
    ShowWindow(m_hwnd, showCommand);
    // Above the others once shown (Wine ignores it for a hidden window).
    Guard([&] { m_alwaysOnTop = WindowOptions::LoadAlwaysOnTop(); });
    if (m_alwaysOnTop) ApplyAlwaysOnTop();
    UpdateWindow(m_hwnd);
    // Typing goes to the address box from the start (the caret stays where
    // the load left it).
    if (m_text1 && GetActiveWindow() == m_hwnd) SetFocus(m_text1);
    PostMessageA(m_hwnd, WM_SHOWN, 0, 0);
    return true;
}

void FrmMain::OnCreate()
{
    m_dpi = DpiOf(m_hwnd);
    m_percent = DisplayScale::ScaleForDpi(m_dpi);
    LoadCursorForScale();
    LoadLinkIcon();
    CreateFonts();
    LoadPicture();
    CreateControls();
    SetTimer(m_hwnd, Timer1Id, Timer1Interval, nullptr);
}

void FrmMain::CreateFonts()
{
    const char* face = m_seams.fontFace.empty() ? FontFace() : m_seams.fontFace.c_str();
    m_font.reset(MakeFont(face, 6.75, false, m_dpi));
    m_fontUnderline.reset(MakeFont(face, 6.75, true, m_dpi));
    m_fontLarge.reset(MakeFont(face, 8.25, false, m_dpi));
    // The credit line in the caption font where it fits before the picture's
    // right edge; in a wider face, the same face a pixel smaller at a time.
    std::wstring credit = L"By " + FromAnsi(PublisherAddress);
    LONG room = DisplayScale::ScaleEdge(CreditLineRight, m_percent) - PlaceOf(IdLabel6).left;
    LONG height = PixelHeight(6.75, m_dpi);
    const LONG smallest = DisplayScale::ScaleEdge(CreditLineSmallestHeight, m_percent);
    UniqueHFont fitting(MakeFont(face, 6.75, false, m_dpi));
    while (fitting && height > smallest && TextWidth(fitting.get(), credit) > room)
        fitting.reset(MakeFontOfHeight(face, --height, false));
    m_fontCredit = std::move(fitting);
    m_boxBrush.reset(CreateSolidBrush(BoxGrey));
}

// The hand cursor drawn for the scale: the file holds one image per scale,
// and LoadImage picks the one of the size asked for. Not shared, so each
// scale's cursor is its own and is destroyed when replaced.
void FrmMain::LoadCursorForScale()
{
    int size = DisplayScale::ScaleEdge(CursorPixels, m_percent);
    auto hand = static_cast<HCURSOR>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDC_HAND_POINTER), IMAGE_CURSOR, size, size, 0));
    if (m_ownHand && m_hand) DestroyCursor(m_hand);
    m_ownHand = hand != nullptr;
    m_hand = hand ? hand : LoadCursor(nullptr, IDC_HAND);
}

// The link icon at the scale's size, from the icon file's images; the one
// it replaces goes once the label has the new one.
void FrmMain::LoadLinkIcon()
{
    int size = DisplayScale::ScaleEdge(LinkIconPixels, m_percent);
    HICON before = m_linkIcon;
    m_linkIcon = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_LINK), IMAGE_ICON, size, size, 0));
    if (m_image2.hwnd()) m_image2.SetIcon(m_linkIcon, size);
    if (before) DestroyIcon(before);
}

// The picture drawn for the scale (IDB_REMOTE at 100 %, IDB_REMOTE_<scale>
// above), replacing any earlier one.
void FrmMain::LoadPicture()
{
    FreePicture();
    int id = m_percent == 100 ? IDB_REMOTE : 2000 + m_percent;
    m_picture = static_cast<HBITMAP>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!m_picture) return;
    m_pictureDC = CreateCompatibleDC(nullptr);
    m_pictureOld = SelectObject(m_pictureDC, m_picture);
}

void FrmMain::FreePicture()
{
    if (m_pictureDC) {
        SelectObject(m_pictureDC, m_pictureOld);
        DeleteDC(m_pictureDC);
        m_pictureDC = nullptr;
    }
    if (m_picture) DeleteObject(m_picture);
    m_picture = nullptr;
}

// A control's place, given in twips of the 100 % layout (15 twips a pixel):
// its pixel edges at 100 %, each carried to the window's scale like the
// picture's.
RECT FrmMain::TwipsRect(int left, int top, int width, int height) const
{
    auto pixels = [](int twips) { return static_cast<int>(std::lround(twips / 15.0)); };
    int l = pixels(left), t = pixels(top);
    DisplayScale::PixelRect r{l, t, l + pixels(width), t + pixels(height)};
    r = DisplayScale::ScaleRect(r, m_percent);
    return RECT{r.left, r.top, r.right, r.bottom};
}

void FrmMain::PaintPicture(HDC target, const RECT& inParent) const
{
    int width = inParent.right - inParent.left, height = inParent.bottom - inParent.top;
    if (m_pictureDC) {
        BitBlt(target, 0, 0, width, height, m_pictureDC, inParent.left, inParent.top, SRCCOPY);
    } else {
        RECT r{0, 0, width, height};
        HBRUSH dark = CreateSolidBrush(RGB(32, 32, 32));
        FillRect(target, &r, dark);
        DeleteObject(dark);
    }
}

// Each control's rectangle at the window's scale: the key areas from the
// shared layout, the others from their twips at 100 %.
RECT FrmMain::PlaceOf(int id) const
{
    if (id >= IdButton0 && id < IdButton0 + ButtonCount) {
        const DisplayScale::PixelRect a = DisplayScale::ScaleRect(RemoteLayout::KeyTable[id - IdButton0].rect, m_percent);
        return RECT{a.left, a.top, a.right, a.bottom};
    }
    switch (id) {
    case IdLabel1: return TwipsRect(1890, 60, 120, 195);
    case IdLabel5: return TwipsRect(735, 3720, 600, 180);
    case IdLabel4: return TwipsRect(90, 4020, 1890, 690);
    case IdLabel3: return TwipsRect(360, 4770, 900, 180);
    case IdLabel2: return TwipsRect(360, 5280, 660, 180);
    case IdImage2: return TwipsRect(210, 5970, 240, 240);
    case IdLabel6: return TwipsRect(480, 6000, 1410, 180);
    case IdText2: return TwipsRect(353, 4980, 1365, 225);
    case IdText1: return TwipsRect(353, 5490, 1365, 195);
    }
    return RECT{};
}

// A move to a monitor of another DPI: fonts, cursor and picture for the new
// scale, every control in its new place, and the window in the rectangle
// the system suggests (so it does not jump), then drawn again.
void FrmMain::OnDpiChanged(int dpi, const RECT& suggested)
{
    m_dpi = dpi;
    m_percent = DisplayScale::ScaleForDpi(dpi);
    Guard([&] { CreateFonts(); });
    Guard([&] { LoadCursorForScale(); });
    Guard([&] { LoadPicture(); });
    Guard([&] { LoadLinkIcon(); });
    Guard([&] { SetIcons(); });
    for (int i = 0; i < ButtonCount; ++i)
        m_button[i].Restyle(PlaceOf(IdButton0 + i), m_font.get(), m_hand);
    m_label1.Restyle(PlaceOf(IdLabel1), m_fontLarge.get(), m_hand);
    m_label5.Restyle(PlaceOf(IdLabel5), m_fontUnderline.get(), m_hand);
    m_label4.Restyle(PlaceOf(IdLabel4), m_font.get(), nullptr);
    m_label3.Restyle(PlaceOf(IdLabel3), m_font.get(), nullptr);
    m_label2.Restyle(PlaceOf(IdLabel2), m_font.get(), nullptr);
    m_image2.Restyle(PlaceOf(IdImage2), m_font.get(), m_hand);
    m_label6.Restyle(PlaceOf(IdLabel6), m_fontCredit ? m_fontCredit.get() : m_font.get(), m_hand);
    for (auto [box, id] : {std::pair{m_text1, IdText1}, std::pair{m_text2, IdText2}}) {
        if (!box) continue;
        RECT r = PlaceOf(id);
        SetWindowPos(box, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.get()), FALSE);
    }
    SetWindowPos(m_hwnd, nullptr, suggested.left, suggested.top, RemoteLayout::WidthAt(m_percent),
                 DisplayScale::ScaleEdge(FormHeightPixels, m_percent), SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(m_hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void FrmMain::CreateControls()
{
    auto background = [this](HDC dc, const RECT& r) { PaintPicture(dc, r); };
    HFONT font = m_font.get();

    for (int i : RemoteLayout::ReadingOrder) {
        SkinLabel::Style style{.font = font, .cursor = m_hand, .pressedFace = true};
        m_button[i].Create(m_hwnd, IdButton0 + i, PlaceOf(IdButton0 + i), L"", style, background);
        m_button[i].Click = [this, i] { Button_Click(i); };
    }

    m_label1.Create(m_hwnd, IdLabel1, PlaceOf(IdLabel1), L"X",
                    {.color = White, .font = m_fontLarge.get(), .autoSize = true, .cursor = m_hand}, background);
    m_label1.Click = [this] { Label1_Click(); };

    m_label5.Create(m_hwnd, IdLabel5, PlaceOf(IdLabel5), L"Connect",
                    {.color = Blue, .font = m_fontUnderline.get(), .autoSize = true, .centered = true,
                     .cursor = m_hand},
                    background);
    m_label5.Click = [this] { Label5_Click(); };

    m_label4.Create(m_hwnd, IdLabel4, PlaceOf(IdLabel4), L"Status:",
                    {.color = White, .font = font, .centered = true, .wordWrap = true}, background);
    m_label4.MouseMove = [this](WPARAM buttons) { DragWindow(buttons); };

    m_label3.Create(m_hwnd, IdLabel3, PlaceOf(IdLabel3), L"Roku Name:",
                    {.color = White, .font = font, .autoSize = true}, background);

    m_label2.Create(m_hwnd, IdLabel2, PlaceOf(IdLabel2), L"Roku IP:",
                    {.color = Blue, .font = font, .autoSize = true}, background);

    m_image2.Create(m_hwnd, IdImage2, PlaceOf(IdImage2), L"",
                    {.font = font, .cursor = m_hand, .icon = m_linkIcon,
                     .iconSize = DisplayScale::ScaleEdge(LinkIconPixels, m_percent)},
                    background);
    m_image2.Click = [this] { OpenPublisherPage(); };

    m_label6.Create(m_hwnd, IdLabel6, PlaceOf(IdLabel6),
                    L"By " + FromAnsi(PublisherAddress),
                    {.color = Blue, .font = m_fontCredit ? m_fontCredit.get() : font, .autoSize = true,
                     .cursor = m_hand},
                    background);
    m_label6.Click = [this] { OpenPublisherPage(); };

    HINSTANCE instance = GetModuleHandleA(nullptr);
    // The name box shows untrusted text from the player: no word wrap, which
    // keeps Wine's multi-line layout off that text.
    RECT r2 = PlaceOf(IdText2);
    m_text2 = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL,
                              r2.left, r2.top, r2.right - r2.left, r2.bottom - r2.top, m_hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdText2)), instance, nullptr);
    RECT r1 = PlaceOf(IdText1);
    m_text1 = CreateWindowExA(0, "EDIT", "255.255.255.255", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL,
                              r1.left, r1.top, r1.right - r1.left, r1.bottom - r1.top, m_hwnd,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdText1)), instance, nullptr);
    for (HWND box : {m_text1, m_text2})
        if (box) SendMessageA(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    if (m_text1) {
        SetPropA(m_text1, FormProperty, this);
        m_text1Proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(m_text1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Text1Proc)));
    }
    Describe();
}

// Accessible names and roles; labels without a name here read their
// caption (the status line its whole text).
void FrmMain::Describe()
{
    for (int i = 0; i < ButtonCount; ++i)
        AccessibleRemote::Describe(m_button[i].hwnd(), RemoteLayout::KeyTable[i].name, ROLE_SYSTEM_PUSHBUTTON, true);
    AccessibleRemote::Describe(m_label1.hwnd(), L"Exit", ROLE_SYSTEM_PUSHBUTTON, true);
    AccessibleRemote::Describe(m_label5.hwnd(), L"", ROLE_SYSTEM_PUSHBUTTON, true);
    AccessibleRemote::Describe(m_label4.hwnd(), L"", ROLE_SYSTEM_STATICTEXT, false);
    AccessibleRemote::Describe(m_label3.hwnd(), L"", ROLE_SYSTEM_STATICTEXT, false);
    AccessibleRemote::Describe(m_label2.hwnd(), L"", ROLE_SYSTEM_STATICTEXT, false);
    AccessibleRemote::Describe(m_image2.hwnd(), L"Publisher's page", ROLE_SYSTEM_LINK, true);
    AccessibleRemote::Describe(m_label6.hwnd(), L"", ROLE_SYSTEM_LINK, true);
    AccessibleRemote::Describe(m_text2, L"Player name", ROLE_SYSTEM_TEXT, false);
    AccessibleRemote::Describe(m_text1, L"Player address", ROLE_SYSTEM_TEXT, false);
}

// The tooltip and the sound library come once the window is on screen.
void FrmMain::OnShown()
{
    Guard([&] { SetIcons(); });
    Guard([&] { CreateTooltip(); });
    Guard([] { OnDemand::Preload(); });
}

// The program's icon, for the task bar and the task switcher.
void FrmMain::SetIcons()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Icons of an earlier scale go once the window holds the new ones.
    HICON big = m_icon, small = m_iconSmall;
    m_icon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_TAVELIN), IMAGE_ICON,
                                           MetricAt(SM_CXICON, m_dpi), MetricAt(SM_CYICON, m_dpi), 0));
    m_iconSmall = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_TAVELIN), IMAGE_ICON,
                                                MetricAt(SM_CXSMICON, m_dpi), MetricAt(SM_CYSMICON, m_dpi), 0));
    if (m_icon) SendMessageA(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    if (m_iconSmall) SendMessageA(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_iconSmall));
    if (big) DestroyIcon(big);
    if (small) DestroyIcon(small);
}

void FrmMain::CreateTooltip()
{
    if (!m_label1.hwnd() || m_tooltip) return;
    if (!OnDemand::InitCommonControls(ICC_WIN95_CLASSES)) return;
    m_tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, m_hwnd, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (!m_tooltip) return;
    TTTOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = m_hwnd;
    tool.uId = reinterpret_cast<UINT_PTR>(m_label1.hwnd());
    tool.lpszText = const_cast<char*>("Exit Program");
    SendMessageA(m_tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void FrmMain::LoadClickSound()
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDR_CLICK_SOUND), "CUSTOM");
    if (!found) return;
    HGLOBAL loaded = LoadResource(module, found);
    DWORD size = SizeofResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return;
    m_sound.assign(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size);
}

// The load sequence. Each step is guarded on its own. Data-execution
// prevention is left as the system set it: nothing here runs code from
// data memory.
void FrmMain::Load()
{
    auto pump = [] { Guard([] { ModMain::PumpMessages(); }); };
    auto rect = [this] {
        RECT r{};
        GetWindowRect(m_hwnd, &r);
        return r;
    };

    Guard([&] {
        RECT r = rect();
        SetWindowPos(m_hwnd, nullptr, 0, 0, r.right - r.left, DisplayScale::ScaleEdge(FormHeightPixels, m_percent),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    Guard([&] {
        RECT r = rect();
        SetWindowPos(m_hwnd, nullptr, 0, 0, RemoteLayout::WidthAt(m_percent), r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    Guard([&] { ApplyColorKey(m_hwnd, Magenta); });
    Guard([&] { LoadClickSound(); });
    Guard([&] { ModMain::LoadDeviceAddress(m_text1); });
    pump();
    if (!Alive()) return;

    bool empty = true;
    Guard([&] { empty = ModMain::WindowText(m_text1).empty(); });
    if (empty) {
        Guard([&] { ModMain::SetText(m_text1, ModIP_array::SubnetPrefix(ModIP_array::GetLocalIPList(m_seams.addressTable))); });
        pump();
        Guard([&] {
            int length = GetWindowTextLengthA(m_text1);
            SendMessageA(m_text1, EM_SETSEL, length, length);
        });
        pump();
    }
    if (!Alive()) return;

    // Centred on the primary screen, in whole pixels.
    Guard([&] {
        RECT r = rect();
        int left = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
        SetWindowPos(m_hwnd, nullptr, left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    pump();
    if (!Alive()) return;
    Guard([&] {
        RECT r = rect();
        int top = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
        SetWindowPos(m_hwnd, nullptr, r.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
    pump();
    if (!Alive()) return;
    Guard([&] { ModMain::RestoreFormPosition(m_hwnd, FormName); });
    pump();
}

// ---------------------------------------------------------------------------
// Window procedure: stores `this` at WM_NCCREATE, one handler per message.

LRESULT CALLBACK FrmMain::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<FrmMain*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        self->m_hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<FrmMain*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->OnNcDestroy();
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    return self->HandleMessage(msg, wParam, lParam);
}

LRESULT FrmMain::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_ERASEBKGND:
        return 1;   // the picture covers the whole window
    case WM_TIMER:
        OnTimer(wParam);
        return 0;
    case WM_MOUSEMOVE:
        DragWindow(wParam);
        return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        return reinterpret_cast<LRESULT>(OnCtlColor(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_SHOWN:
        OnShown();
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(wParam, lParam);
        return 0;
    case WM_CHAR:
        OnChar(wParam, lParam);
        return 0;
    case WM_KEYUP:
        OnKeyUp(wParam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        OnFocus(msg == WM_SETFOCUS);
        return 0;
    case WM_ACTIVATE:
        OnActivate(wParam);
        return 0;
    case WM_CONTEXTMENU:
        OnContextMenu(lParam);
        return 0;
    case WM_DPICHANGED_MESSAGE:
        if (lParam) OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_APPLY_ON_TOP:
        ApplyAlwaysOnTop();
        return 0;
    case WM_CONNECT_KEY:
        Label5_Click();
        return 0;
    case WM_SYSCOMMAND:
        // Alt+F4 and the system's close: the exit mark's way out.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            if (!m_unloading) Label1_Click();
            return 0;
        }
        break;
    case WM_PLAYERS_FOUND:
        OnPlayersFound();
        return 0;
    }
    return DefWindowProcA(m_hwnd, msg, wParam, lParam);
}

// The address box's procedure in front of the edit control's own: typed
// characters pass the keystroke filter first.
LRESULT CALLBACK FrmMain::Text1Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<FrmMain*>(GetPropA(hwnd, FormProperty));
    WNDPROC original = self ? self->m_text1Proc : nullptr;
    if (!original) return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (msg == WM_KEYDOWN && (wParam == VK_TAB || wParam == VK_RETURN)) {
        // Tab and Shift+Tab move to the remote's surface (the only other
        // stop); Enter connects or disconnects. Their characters still meet
        // the filter, which refuses them.
        HWND form = GetParent(hwnd);
        if (wParam == VK_TAB) SetFocus(form);
        else if (!(lParam & RepeatBit)) PostMessageA(form, WM_CONNECT_KEY, 0, 0);
        return 0;
    }
    if (msg == WM_CHAR) {
        std::uint16_t KeyAscii = static_cast<std::uint16_t>(wParam);
        if (!self->Text1_KeyPress(KeyAscii)) return 0;
        wParam = KeyAscii;
    } else if (msg == WM_KEYDOWN && wParam == VK_F3) {
        self->FindPlayers(self->BelowAddressBox());
        return 0;
    } else if (msg == WM_NCDESTROY) {
        RemovePropA(hwnd, FormProperty);
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    }
    return CallWindowProcA(original, hwnd, msg, wParam, lParam);
}

void FrmMain::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    if (m_pictureDC) {
        // Unscaled at the top left; the picture's last row lies outside.
        BitBlt(dc, 0, 0, client.right, client.bottom, m_pictureDC, 0, 0, SRCCOPY);
    } else {
        PaintPicture(dc, client);
    }
    if (GetFocus() == m_hwnd) {
        RECT cue = FocusCueRect();
        DrawFocusRect(dc, &cue);
    }
    EndPaint(m_hwnd, &ps);
}

// The focus cue: a dotted frame around the keys, clear of every key area so
// it lies on the picture alone.
RECT FrmMain::FocusCueRect() const
{
    RECT cue{};
    for (const SkinLabel& key : m_button) {
        RECT r{};
        if (!key.hwnd() || !GetWindowRect(key.hwnd(), &r)) continue;
        MapWindowPoints(nullptr, m_hwnd, reinterpret_cast<POINT*>(&r), 2);
        UnionRect(&cue, &cue, &r);
    }
    if (IsRectEmpty(&cue)) return cue;
    int margin = DisplayScale::ScaleEdge(4, m_percent);
    InflateRect(&cue, margin, margin);
    return cue;
}

void FrmMain::OnTimer(UINT_PTR id)
{
    if (id == Timer1Id) Timer1_Timer();
    if (id == PlayersMenuTimerId) {
        KillTimer(m_hwnd, PlayersMenuTimerId);
        OnPlayersFound();
    }
}

HBRUSH FrmMain::OnCtlColor(HDC dc, HWND control)
{
    SetBkColor(dc, BoxGrey);
    SetTextColor(dc, control == m_text1 ? Blue : White);
    return m_boxBrush.get();
}

void FrmMain::OnClose()
{
    if (m_unloading) return;
    UnloadAndDestroy();
}

void FrmMain::OnNcDestroy()
{
    m_hwnd = nullptr;
    m_text1 = m_text2 = m_tooltip = nullptr;
    if (m_seams.quitOnDestroy) PostQuitMessage(0);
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
    Guard([&] {
        DWORD at = GetMessagePos();
        SendMessageA(m_hwnd, WM_NCLBUTTONDOWN, HTCAPTION, static_cast<LPARAM>(at));
    });
    Guard([] { ModMain::PumpMessages(); });
    if (!Alive()) return;
    Guard([&] {
        RECT r{};
        GetWindowRect(m_hwnd, &r);
        std::wstring top = std::to_wstring(std::lround(r.top * ModMain::TwipsPerPixelY()));
        std::wstring left = std::to_wstring(std::lround(r.left * ModMain::TwipsPerPixelX()));
        ModMain::SaveFormPosition(m_hwnd, FormName, top, left);
    });
    Guard([] { ModMain::PumpMessages(); });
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
        m_connectedAddress.clear();   // a name arriving now belongs to the new connection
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
            auto waitStep = [this] {
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
                Guard([] { ModMain::PumpMessages(); });
                return Alive();
            };
            Guard([&] { connected = m_session.ConnectThroughHttp(ModMain::WindowText(m_text1), waitStep); });
            if (!Alive()) return;
            if (connected) Guard([&] { ModMain::SetText(m_text2, m_session.Name()); });
        }
        if (connected) {
            Guard([&] { ModMain::SaveDeviceAddress(m_text1); });
            if (!Alive()) return;
            Guard([&] { RememberConnection(); });
            Guard([&] { m_label5.SetCaption(L"Disconnect"); });
        }
    } else if (caption == L"Disconnect") {
        Guard([&] { m_session.Close(); });
        Guard([&] { m_label5.SetCaption(L"Connect"); });
        Guard([&] { ModMain::SetText(m_text2, L""); });
    }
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
    // A note of the keyboard stays readable for a while.
    if (m_noteUntil != 0 && GetTickCount64() < m_noteUntil) return;
    m_noteUntil = 0;
    // Through HTTP the status line shows the player's answers, not the idle
    // line socket; an error line of a refused attempt stays.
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
        Guard([&] { RememberName(); });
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
    Guard([&] { m_session.Close(); });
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
        SendMessageA(m_text1, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        std::wstring selection;
        if (end > start && end <= text.size()) selection = text.substr(start, end - start);
        KeyAscii = ModIP_array::FilterKeyPress(text, static_cast<std::int32_t>(start), selection, KeyAscii);
    });
    return KeyAscii != 0;
}

// ---------------------------------------------------------------------------
// The keyboard on the remote's surface

void FrmMain::OnKeyDown(WPARAM key, LPARAM flags)
{
    if (key == VK_F3) {
        FindPlayers(BelowAddressBox());
        return;
    }
    if (key == VK_TAB) {
        ReleaseHeldKey();
        m_textEntry = false;
        if (m_text1) SetFocus(m_text1);
        return;
    }
    // One press is one click: a key held down does not repeat it.
    if (flags & RepeatBit) return;
    m_lastKeyDown = key;
    if (m_textEntry && key == VK_ESCAPE) {
        m_textEntry = false;
        ShowNote(L"Status: Text entry ended");
        return;
    }
    Act(RemoteKeys::ForVirtualKey(static_cast<UINT>(key)), key);
}

void FrmMain::OnChar(WPARAM character, LPARAM flags)
{
    if (flags & RepeatBit) return;
    if (m_textEntry && TextEntryKey(character)) return;
    Act(RemoteKeys::ForCharacter(static_cast<wchar_t>(character)), m_lastKeyDown);
}

void FrmMain::OnKeyUp(WPARAM key)
{
    if (key == m_heldKey) ReleaseHeldKey();
}

void FrmMain::Act(const RemoteKeys::Action& action, WPARAM heldKey)
{
    switch (action.effect) {
    case RemoteKeys::Effect::None:
        return;
    case RemoteKeys::Effect::KeyArea:
        ReleaseHeldKey();
        if (action.keyArea < 0 || action.keyArea >= ButtonCount) return;
        // The area looks pressed until its key comes up, like a held mouse
        // button; the command goes at once, as a click would send it.
        m_heldArea = action.keyArea;
        m_heldKey = heldKey;
        Guard([&] { m_button[action.keyArea].ShowPressed(true); });
        Button_Click(action.keyArea);
        return;
    case RemoteKeys::Effect::PlayerKey:
        SendPlayerKey(action.playerKey, action.what);
        return;
    case RemoteKeys::Effect::TextEntry:
        SendPlayerKey(nullptr, action.what);
        return;
    }
}

void FrmMain::ReleaseHeldKey()
{
    if (m_heldArea >= 0 && m_heldArea < ButtonCount) Guard([&] { m_button[m_heldArea].ShowPressed(false); });
    m_heldArea = -1;
    m_heldKey = 0;
}

// Keys of the player's HTTP interface, and text entry: sent while connected
// through HTTP, with the click sound like a key area; over the line
// protocol the status line says the key has no meaning there; while not
// connected nothing happens, as with a key area.
void FrmMain::SendPlayerKey(const char* name, const wchar_t* what)
{
    if (!name) {
        if (m_session.TakesKeyNames()) {
            m_textEntry = true;
            ShowNote(L"Status: Text entry: typed characters go to the player; Esc ends it.");
        } else if (m_session.Connected()) {
            ShowNote(std::wstring(L"Status: ") + (what ? what : L"This key") + L" has no meaning in line mode.");
        }
        return;
    }
    PlayerSession::NamedKey sent = PlayerSession::NamedKey::NotConnected;
    Guard([&] { sent = m_session.SendKeyName(name); });
    if (sent == PlayerSession::NamedKey::Sent) Guard([&] { PlayClickSound(); });
    if (sent == PlayerSession::NamedKey::NotInThisMode)
        ShowNote(std::wstring(L"Status: ") + (what ? what : L"This key") + L" has no meaning in line mode.");
}

// Text entry: each typed character goes to the player as its own key
// (Lit_ and the character), Backspace and Enter as those keys; other
// control characters are dropped. False when text entry is not on.
bool FrmMain::TextEntryKey(WPARAM character)
{
    if (!m_textEntry || !m_session.TakesKeyNames()) {
        m_textEntry = false;
        return false;
    }
    std::string key;
    if (character == L'\b') {
        key = RemoteKeys::BackspaceKey;
    } else if (character == L'\r') {
        key = RemoteKeys::EnterKey;
    } else if (character >= 0x20 && character != 0x7F) {
        // The window is an ANSI window: its characters are code-page bytes.
        char byte = static_cast<char>(character);
        wchar_t text[2] = {};
        if (MultiByteToWideChar(CP_ACP, 0, &byte, 1, text, 1) == 1) key = LiteralKeyName(std::wstring_view(text, 1));
    }
    if (!key.empty()) {
        Guard([&] { m_session.SendKeyName(key); });
        Guard([&] { PlayClickSound(); });
    }
    return true;
}

void FrmMain::ShowNote(const std::wstring& text)
{
    Guard([&] { m_label4.SetCaption(text); });
    m_noteUntil = GetTickCount64() + NoteMs;
}

void FrmMain::OnFocus(bool gained)
{
    if (!gained) {
        ReleaseHeldKey();
        m_textEntry = false;
    }
    RECT cue = FocusCueRect();
    InvalidateRect(m_hwnd, &cue, FALSE);
}

// The control that had the focus gets it back when the window is
// activated again; otherwise the surface takes it.
void FrmMain::OnActivate(WPARAM state)
{
    if (LOWORD(state) == WA_INACTIVE) {
        HWND focus = GetFocus();
        m_focusBefore = focus && IsChild(m_hwnd, focus) ? focus : nullptr;
        return;
    }
    if (HIWORD(state)) return;   // minimized
    SetFocus(m_focusBefore && IsWindow(m_focusBefore) ? m_focusBefore : m_hwnd);
}

// ---------------------------------------------------------------------------
// Finding players, the players menu and the recent players

// A right click on the surface (or the menu key): the players menu where
// the click was, or below the address box for the key.
void FrmMain::OnContextMenu(LPARAM at)
{
    POINT where{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    if (at == static_cast<LPARAM>(-1)) where = BelowAddressBox();
    ShowPlayersMenu(nullptr, where);
}

POINT FrmMain::BelowAddressBox() const
{
    RECT r{};
    if (m_text1) GetWindowRect(m_text1, &r);
    return POINT{r.left, r.bottom};
}

// Searches only when asked; a search under way is not started again.
void FrmMain::FindPlayers(POINT at)
{
    if (!m_discovery || m_discovery->Running()) return;
    m_menuAt = at;
    Guard([&] { m_discovery->Start(); });
}

void FrmMain::OnPlayersFound()
{
    if (!Alive()) return;
    // The menu would run inside the wait of a connect under way; it opens
    // once that wait is over.
    bool waiting = false;
    Guard([&] { waiting = m_session.Waiting(); });
    if (waiting) {
        SetTimer(m_hwnd, PlayersMenuTimerId, 100, nullptr);
        return;
    }
    std::vector<FoundPlayer> found = std::move(m_found);
    m_found.clear();
    ShowPlayersMenu(&found, m_menuAt);
}

std::vector<FrmMain::MenuItem> FrmMain::PlayersMenuItems(const std::vector<FoundPlayer>* found,
                                                         const std::vector<RecentPlayer>& recent)
{
    std::vector<MenuItem> items;
    items.push_back({IdFindPlayers, L"Find players\tF3", true});
    if (found) {
        items.push_back({0, L"", false});
        if (found->empty()) {
            items.push_back({0, L"No players found", false});
            items.push_back({0, L"Type the player's address in the Roku IP box", false});
        }
        for (UINT i = 0; i < found->size() && i < MaxFoundInMenu; ++i)
            items.push_back({IdFoundPlayer0 + i, MenuText(PlayerMenuText((*found)[i].name, (*found)[i].address)), true});
    }
    if (!recent.empty()) {
        items.push_back({0, L"", false});
        items.push_back({0, L"Recent players", false});
        for (UINT i = 0; i < recent.size() && i < RecentPlayers::MaxCount; ++i)
            items.push_back({IdRecentPlayer0 + i, MenuText(PlayerMenuText(recent[i].name, recent[i].address)), true});
    }
    return items;
}

UINT FrmMain::TrackMenu(HMENU menu, HWND owner, POINT at)
{
    // The owner must be in front, or the menu does not close when the user
    // clicks elsewhere; the posted message lets it close at once after.
    SetForegroundWindow(owner);
    UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x,
                                                   at.y, 0, owner, nullptr));
    PostMessageA(owner, WM_NULL, 0, 0);
    return chosen;
}

void FrmMain::ShowPlayersMenu(const std::vector<FoundPlayer>* found, POINT at)
{
    std::vector<RecentPlayer> recent;
    Guard([&] { recent = RecentPlayers::Load(); });
    std::vector<MenuItem> items = PlayersMenuItems(found, recent);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (const auto& item : items) {
        if (item.text.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        else
            AppendMenuW(menu, MF_STRING | (item.enabled ? 0 : MF_GRAYED), item.id, item.text.c_str());
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    WindowOptions::AppendItems(menu, m_alwaysOnTop);
    UINT chosen = 0;
    Guard([&] { chosen = m_seams.showMenu(menu, m_hwnd, at); });
    DestroyMenu(menu);
    if (!Alive()) return;

    if (chosen == WindowOptions::IdAlwaysOnTop) {
        m_alwaysOnTop = !m_alwaysOnTop;
        Guard([&] { WindowOptions::SaveAlwaysOnTop(m_alwaysOnTop); });
        PostMessageA(m_hwnd, WM_APPLY_ON_TOP, 0, 0);
    } else if (chosen == IdFindPlayers) {
        FindPlayers(at);
    } else if (found && chosen >= IdFoundPlayer0 && chosen < IdFoundPlayer0 + std::min<std::size_t>(found->size(), MaxFoundInMenu)) {
        ConnectTo((*found)[chosen - IdFoundPlayer0].address);
    } else if (chosen >= IdRecentPlayer0 && chosen < IdRecentPlayer0 + recent.size()) {
        ConnectTo(recent[chosen - IdRecentPlayer0].address);
    }
}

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

// The name box's text as a name: the player's first text ends with its
// line end.
std::wstring FrmMain::NameInBox() const
{
    std::wstring name = ModMain::WindowText(m_text2);
    while (!name.empty() && (name.back() == L'\r' || name.back() == L'\n' || name.back() == L' ')) name.pop_back();
    return name;
}

// The name may have arrived during the connect wait, before this runs.
void FrmMain::RememberConnection()
{
    m_connectedAddress = ModMain::WindowText(m_text1);
    RecentPlayers::RecordConnection(m_connectedAddress, NameInBox());
}

void FrmMain::RememberName()
{
    std::wstring name = NameInBox();
    if (!m_connectedAddress.empty() && !name.empty()) RecentPlayers::RecordName(m_connectedAddress, name);
}

// Wine 8 keeps a window that owns a topmost popup (the exit mark's tooltip)
// where it is in the order of windows; the tooltip goes while the window
// moves and comes back after.
void FrmMain::ApplyAlwaysOnTop()
{
    bool tooltip = m_tooltip != nullptr;
    if (tooltip) {
        DestroyWindow(m_tooltip);
        m_tooltip = nullptr;
    }
    Guard([&] { WindowOptions::ApplyAlwaysOnTop(m_hwnd, m_alwaysOnTop); });
    if (tooltip) Guard([&] { CreateTooltip(); });
}
