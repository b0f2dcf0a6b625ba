// RemoteSkin: the picture, cursor, icons, fonts and layout for a scale.
#include "app/RemoteSkin.h"

#include <cmath>

#include "app/ControlIds.h"
#include "resources/resource.h"
#include "support/DisplayScale.h"
#include "support/RemoteLayout.h"

namespace {

using namespace ControlIds;

// The window shows the picture's rows but its last: 424 rows at 100 %.
constexpr int FormHeightPixels = 424;
// The hand cursor's and the link icon's sizes at 100 %.
constexpr int CursorPixels = 32;
constexpr int LinkIconPixels = 16;
// The credit line ends this far left of the window's right edge, clear of
// the picture's rim (x 135..137) and of the rounded corner, which reaches
// x 134 by the credit line's last row.
constexpr int CreditLineRight = 130;
// The smallest font height, in pixels, the credit line is made to fit with.
constexpr int CreditLineSmallestHeight = 7;

int CALLBACK FontFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found)
{
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FontInstalled(const wchar_t* face)
{
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &lf, FontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

// "Verdana" where the system has it; otherwise the nearest common face, so
// the captions keep their size and weight.
const wchar_t* FontFace()
{
    static const wchar_t* face = FontInstalled(L"Verdana") ? L"Verdana" : FontInstalled(L"Tahoma") ? L"Tahoma" : L"";
    return face;
}

// The DPI the window is shown at: its monitor's where the system tells
// (GetDpiForWindow, looked up since older systems lack it), else the
// screen's.
int DpiOf(HWND hwnd)
{
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow =
        reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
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
        reinterpret_cast<MetricsForDpi>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
    return metricsForDpi ? metricsForDpi(index, static_cast<UINT>(dpi)) : GetSystemMetrics(index);
}

// A font height of `points`, in pixels at `dpi`.
LONG PixelHeight(double points, int dpi)
{
    return static_cast<LONG>(std::lround(points * dpi / 72.0));
}

HFONT MakeFontOfHeight(const wchar_t* face, LONG pixels, bool underline)
{
    LOGFONTW lf{};
    lf.lfHeight = -pixels;
    lf.lfWeight = FW_BOLD;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = DEFAULT_QUALITY;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
}

HFONT MakeFont(const wchar_t* face, double points, bool underline, int dpi)
{
    return MakeFontOfHeight(face, PixelHeight(points, dpi), underline);
}

// Width in pixels of a single line of text in a font.
LONG TextWidth(HFONT font, const std::wstring& text)
{
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    RECT r{0, 0, 0, 0};
    DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return r.right - r.left;
}

}  // namespace

RemoteSkin::~RemoteSkin()
{
    FreePicture();
    if (m_ownHand && m_hand) DestroyCursor(m_hand);
    if (m_icon) DestroyIcon(m_icon);
    if (m_iconSmall) DestroyIcon(m_iconSmall);
    if (m_linkIcon) DestroyIcon(m_linkIcon);
}

void RemoteSkin::Load(HWND window, const std::wstring& creditLine)
{
    m_window = window;
    m_creditLine = creditLine;
    m_dpi = DpiOf(window);
    m_percent = DisplayScale::ScaleForDpi(m_dpi);
    LoadCursorForScale();
    LoadLinkIcon();
    CreateFonts();
    LoadPicture();
}

// Each piece on its own: one that fails to load leaves the others.
void RemoteSkin::ChangeDpi(int dpi)
{
    m_dpi = dpi;
    m_percent = DisplayScale::ScaleForDpi(dpi);
    CreateFonts();
    LoadCursorForScale();
    LoadPicture();
    LoadLinkIcon();
    SetIcons();
}

void RemoteSkin::CreateFonts()
{
    const wchar_t* face = m_fontFace.empty() ? FontFace() : m_fontFace.c_str();
    m_font.reset(MakeFont(face, 6.75, false, m_dpi));
    m_fontUnderline.reset(MakeFont(face, 6.75, true, m_dpi));
    m_fontLarge.reset(MakeFont(face, 8.25, false, m_dpi));
    // The credit line in the caption font where it fits before the picture's
    // right edge; in a wider face, the same face a pixel smaller at a time.
    LONG room = DisplayScale::ScaleEdge(CreditLineRight, m_percent) - PlaceOf(IdLabel6).left;
    LONG height = PixelHeight(6.75, m_dpi);
    const LONG smallest = DisplayScale::ScaleEdge(CreditLineSmallestHeight, m_percent);
    UniqueHFont fitting(MakeFont(face, 6.75, false, m_dpi));
    while (fitting && height > smallest && TextWidth(fitting.get(), m_creditLine) > room)
        fitting.reset(MakeFontOfHeight(face, --height, false));
    m_fontCredit = std::move(fitting);
    m_boxBrush.reset(CreateSolidBrush(BoxGrey));
}

// The hand cursor drawn for the scale: the file holds one image per scale,
// and LoadImage picks the one of the size asked for. Not shared, so each
// scale's cursor is its own and is destroyed when replaced.
void RemoteSkin::LoadCursorForScale()
{
    int size = Scaled(CursorPixels);
    auto hand = static_cast<HCURSOR>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_HAND_POINTER), IMAGE_CURSOR, size, size, 0));
    if (m_ownHand && m_hand) DestroyCursor(m_hand);
    m_ownHand = hand != nullptr;
    m_hand = hand ? hand : LoadCursor(nullptr, IDC_HAND);
}

// The link icon at the scale's size, from the icon file's images; the one
// it replaces goes once the label has the new one.
void RemoteSkin::LoadLinkIcon()
{
    int size = LinkIconSize();
    HICON before = m_linkIcon;
    m_linkIcon = static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_LINK), IMAGE_ICON, size, size, 0));
    if (auto handler = LinkIconChanged) handler(m_linkIcon, size);
    if (before) DestroyIcon(before);
}

// The picture drawn for the scale (IDB_REMOTE at 100 %, IDB_REMOTE_<scale>
// above), replacing any earlier one.
void RemoteSkin::LoadPicture()
{
    FreePicture();
    int id = m_percent == 100 ? IDB_REMOTE : 2000 + m_percent;
    m_picture = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!m_picture) return;
    m_pictureDC = CreateCompatibleDC(nullptr);
    m_pictureOld = SelectObject(m_pictureDC, m_picture);
}

void RemoteSkin::FreePicture()
{
    if (m_pictureDC) {
        SelectObject(m_pictureDC, m_pictureOld);
        DeleteDC(m_pictureDC);
        m_pictureDC = nullptr;
    }
    if (m_picture) DeleteObject(m_picture);
    m_picture = nullptr;
}

void RemoteSkin::SetIcons()
{
    if (!m_window) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HICON big = m_icon, small = m_iconSmall;
    m_icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TAVELIN), IMAGE_ICON,
                                           MetricAt(SM_CXICON, m_dpi), MetricAt(SM_CYICON, m_dpi), 0));
    m_iconSmall = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_TAVELIN), IMAGE_ICON,
                                                MetricAt(SM_CXSMICON, m_dpi), MetricAt(SM_CYSMICON, m_dpi), 0));
    if (m_icon) SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    if (m_iconSmall) SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_iconSmall));
    if (big) DestroyIcon(big);
    if (small) DestroyIcon(small);
}

int RemoteSkin::Scaled(int pixels) const
{
    return DisplayScale::ScaleEdge(pixels, m_percent);
}

int RemoteSkin::LinkIconSize() const
{
    return Scaled(LinkIconPixels);
}

SIZE RemoteSkin::WindowSize() const
{
    return SIZE{RemoteLayout::WidthAt(m_percent), Scaled(FormHeightPixels)};
}

RECT RemoteSkin::PlaceOf(int id) const
{
    // A control's place, given in twips of the 100 % layout (15 twips a
    // pixel): its pixel edges at 100 %, each carried to the scale like the
    // picture's.
    auto twips = [this](int left, int top, int width, int height) {
        auto pixels = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
        int l = pixels(left), t = pixels(top);
        DisplayScale::PixelRect r =
            DisplayScale::ScaleRect({l, t, l + pixels(width), t + pixels(height)}, m_percent);
        return RECT{r.left, r.top, r.right, r.bottom};
    };
    if (id >= IdButton0 && id < IdButton0 + RemoteLayout::KeyCount) {
        const DisplayScale::PixelRect a = DisplayScale::ScaleRect(RemoteLayout::KeyTable[id - IdButton0].rect, m_percent);
        return RECT{a.left, a.top, a.right, a.bottom};
    }
    switch (id) {
    case IdLabel1: return twips(1890, 60, 120, 195);
    case IdLabel5: return twips(735, 3720, 600, 180);
    case IdLabel4: return twips(90, 4020, 1890, 690);
    case IdLabel3: return twips(360, 4770, 900, 180);
    case IdLabel2: return twips(360, 5280, 660, 180);
    case IdImage2: return twips(210, 5970, 240, 240);
    case IdLabel6: return twips(480, 6000, 1410, 180);
    case IdText2: return twips(353, 4980, 1365, 225);
    case IdText1: return twips(353, 5490, 1365, 195);
    }
    return RECT{};
}

HFONT RemoteSkin::FontOf(int id) const
{
    switch (id) {
    case IdLabel1: return m_fontLarge.get();
    case IdLabel5: return m_fontUnderline.get();
    case IdLabel6: return m_fontCredit ? m_fontCredit.get() : m_font.get();
    }
    return m_font.get();
}

HCURSOR RemoteSkin::CursorOf(int id) const
{
    bool hand = (id >= IdButton0 && id < IdButton0 + RemoteLayout::KeyCount) || id == IdLabel1 || id == IdLabel5 ||
                id == IdImage2 || id == IdLabel6;
    return hand ? m_hand : nullptr;
}

void RemoteSkin::PaintPicture(HDC target, const RECT& inParent) const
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

HBRUSH RemoteSkin::BoxColors(HDC dc, bool addressBox) const
{
    SetBkColor(dc, BoxGrey);
    SetTextColor(dc, addressBox ? Blue : White);
    return m_boxBrush.get();
}
