// RemoteSkin: the picture, cursor, icons, fonts and layout for a scale.
#include "app/RemoteSkin.h"

#include <cmath>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/ControlIds.h"
#include "support/Guard.h"
#include "app/StoredPicture.h"
#include "resources/resource.h"
#include "skin/DisplayScale.h"
#include "skin/IconPictures.h"
#include "support/MeasuringDC.h"
#include "skin/RemoteLayout.h"
#include "skin/RemotePicture.h"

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
// The smallest font height, in pixels, the credit line and the address are
// made to fit with.
constexpr int CreditLineSmallestHeight = 7;
// The widest address the address box must show whole.
constexpr wchar_t WidestAddress[] = L"255.255.255.255";
// The margin of the text boxes at each side, at 100 %.
constexpr int BoxMarginPixels = 1;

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
    if (HDC dc = MeasuringDC()) EnumFontFamiliesExW(dc, &lf, FontFound, reinterpret_cast<LPARAM>(&found), 0);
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
// screen's. Without a window, the system's (GetDpiForSystem, the primary
// monitor's for this process), else the screen's.
int DpiOf(HWND hwnd)
{
    using DpiForWindow = UINT(WINAPI*)(HWND);
    using DpiForSystem = UINT(WINAPI*)();
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    static const auto dpiForWindow =
        reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    static const auto dpiForSystem =
        reinterpret_cast<DpiForSystem>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
    UINT dpi = 0;
    if (dpiForWindow && hwnd) dpi = dpiForWindow(hwnd);
    else if (dpiForSystem && !hwnd) dpi = dpiForSystem();
    if (dpi > 0) return static_cast<int>(dpi);
    HDC screen = GetDC(nullptr);
    const int screenDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return screenDpi > 0 ? screenDpi : DisplayScale::BaseDpi;
}

// The DPI the skin is made for: the picture exists from 96 to 480 DPI, and
// the layout and fonts follow the picture.
int SkinDpi(int dpi)
{
    return std::clamp(dpi, RemotePicture::MinDpi, RemotePicture::MaxDpi);
}

// An icon or cursor made from a drawn image: 32-bit colour with its alpha,
// and a mask that is set where the image is fully clear, for systems that
// show the mask alone.
HICON MakeIcon(const IconPictures::Image& image, bool icon, int hotX = 0, int hotY = 0)
{
    const int n = image.size;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = n;
    info.bmiHeader.biHeight = -n;   // rows top-down, as the image
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour || !bits) {
        if (colour) DeleteObject(colour);
        return nullptr;
    }
    const int maskStride = ((n + 15) / 16) * 2;   // monochrome rows are WORD-aligned
    std::vector<BYTE> mask(static_cast<std::size_t>(maskStride) * n, 0);
    auto* out = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const Shapes::Rgba& c = image.px[static_cast<std::size_t>(y) * n + x];
            const std::uint32_t alpha = Shapes::Channel(c.a * 255);
            out[y * n + x] = alpha == 0 ? 0
                                        : alpha << 24 | std::uint32_t{Shapes::Channel(c.r)} << 16 |
                                              std::uint32_t{Shapes::Channel(c.g)} << 8 | Shapes::Channel(c.b);
            if (alpha == 0) mask[static_cast<std::size_t>(y) * maskStride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    GdiFlush();
    HBITMAP maskBitmap = CreateBitmap(n, n, 1, 1, mask.data());
    ICONINFO made{};
    made.fIcon = icon ? TRUE : FALSE;
    made.xHotspot = static_cast<DWORD>(hotX);
    made.yHotspot = static_cast<DWORD>(hotY);
    made.hbmMask = maskBitmap;
    made.hbmColor = colour;
    HICON result = maskBitmap ? CreateIconIndirect(&made) : nullptr;
    if (maskBitmap) DeleteObject(maskBitmap);
    DeleteObject(colour);
    return result;
}

// Whether the icon group `id` of the program's file holds an image of
// exactly `size` pixels (its directory gives 0 for 256).
bool FileHasIconOfSize(int id, int size)
{
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14));   // RT_GROUP_ICON
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* dir = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
    const DWORD bytes = found ? SizeofResource(module, found) : 0;
    // A 6-byte header, then 14 bytes an image, its width first.
    if (!dir || bytes < 6) return false;
    const int count = dir[4] | dir[5] << 8;
    if (bytes < 6 + 14u * count) return false;
    for (int i = 0; i < count; ++i) {
        const int width = dir[6 + 14 * i];
        if ((width == 0 ? 256 : width) == size) return true;
    }
    return false;
}

// An icon of the program's file at `size` pixels: the file's own image at
// 96 DPI and wherever the file has that size (the same drawing, made when
// the file was), drawn at the size otherwise, so no size is stretched.
HICON IconOfSize(int id, int size, int dpi, IconPictures::Image (*draw)(int))
{
    if (dpi == DisplayScale::BaseDpi || FileHasIconOfSize(id, size))
        return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    return MakeIcon(draw(size), true);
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
    HDC dc = MeasuringDC();
    if (!dc) return 0;
    HGDIOBJ old = SelectObject(dc, font);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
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

void RemoteSkin::Load(HWND window, const std::wstring& creditLine, std::function<void()> first,
                      std::function<void()> alongside)
{
    m_window = window;
    m_creditLine = creditLine;
    m_dpi = SkinDpi(DpiOf(window));
    // A drawn picture and the link icon are made on a thread of their own,
    // and the caller's work after them there (a library loading beside them
    // would hold up their resource look-ups); the fonts here meanwhile.
    StartPicture(std::move(first), std::move(alongside));
    CreateFonts();
}

// Each piece on its own: one that fails to load leaves the others.
void RemoteSkin::ChangeDpi(int dpi)
{
    m_dpi = SkinDpi(dpi);
    CreateFonts();
    LoadHandCursor();
    StartPicture(nullptr, nullptr);
    PictureReady();
    KeepPicture();
    SetIcons();
}

void RemoteSkin::CreateFonts()
{
    const wchar_t* face = m_fontFace.empty() ? FontFace() : m_fontFace.c_str();
    m_font.reset(MakeFont(face, 6.75, false, m_dpi));
    m_fontUnderline.reset(MakeFont(face, 6.75, true, m_dpi));
    m_fontLarge.reset(MakeFont(face, 8.25, false, m_dpi));
    // The credit line in the caption font where it fits before the picture's
    // right edge, and the widest address in the address box's room; in a
    // wider face or where the font's rounding outgrows the scale, the same
    // face a pixel smaller at a time.
    auto fitting = [&](const std::wstring& text, LONG room) {
        LONG height = PixelHeight(6.75, m_dpi);
        const LONG smallest = Scaled(CreditLineSmallestHeight);
        UniqueHFont font(MakeFont(face, 6.75, false, m_dpi));
        while (font && height > smallest && TextWidth(font.get(), text) > room)
            font.reset(MakeFontOfHeight(face, --height, false));
        return font;
    };
    m_fontCredit = fitting(m_creditLine, Scaled(CreditLineRight) - PlaceOf(IdLabel6).left);
    const RECT address = PlaceOf(IdText1);
    m_fontAddress = fitting(WidestAddress, address.right - address.left - 2 * BoxMargin());
    m_boxBrush.reset(CreateSolidBrush(BoxGrey));
}

// The hand cursor at the scale's size: the file's at 96 DPI, drawn at its
// exact size at any other. Not shared, so each scale's cursor is its own
// and is destroyed when replaced.
void RemoteSkin::LoadHandCursor()
{
    const int size = Scaled(CursorPixels);
    HCURSOR hand = nullptr;
    if (m_dpi == DisplayScale::BaseDpi) {
        hand = static_cast<HCURSOR>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDC_HAND_POINTER), IMAGE_CURSOR, size, size, 0));
    } else {
        const IconPictures::Cursor drawn = IconPictures::Hand(size);
        hand = MakeIcon(drawn.image, false, drawn.hotX, drawn.hotY);
    }
    if (m_ownHand && m_hand) DestroyCursor(m_hand);
    m_ownHand = hand != nullptr;
    m_hand = hand ? hand : LoadCursor(nullptr, IDC_HAND);
}

// The link icon made for the scale; the one it replaces goes once the
// label has the new one.
void RemoteSkin::UseLinkIcon(HICON icon)
{
    HICON before = std::exchange(m_linkIcon, icon);
    if (auto handler = LinkIconChanged) handler(m_linkIcon, LinkIconSize());
    if (before) DestroyIcon(before);
}

// The picture and the link icon for the DPI, replacing any earlier ones:
// the resource's picture at 96 DPI, drawn at the exact DPI above (the same
// drawing the resource was made with) or read as an earlier start drew and
// kept it (KeepPicture), after `first` and followed by
// `then`. Both touch nothing else of the skin, so a drawn picture is made
// on a thread of their own. The resource's is not: that work is a few
// tenths of a millisecond, mostly calls to the window server, which would
// wait for the window's own calls there anyway, and a thread costs about
// as much to start.
void RemoteSkin::StartPicture(std::function<void()> first, std::function<void()> then)
{
    FreePicture();
    const bool alongside = m_dpi != DisplayScale::BaseDpi;
    m_firstDone.reset(alongside && first ? CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr);
    auto work = [this, dpi = m_dpi, iconSize = LinkIconSize(), first = std::move(first), then = std::move(then),
                 firstDone = m_firstDone.get()] {
        if (first) Guard(first);   // the picture is made whatever it does
        if (firstDone) SetEvent(firstDone);
        m_unkept = false;
        if (dpi == DisplayScale::BaseDpi) {
            m_drawn = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDB_REMOTE),
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        } else {
            // Drawn by an earlier start, or drawn now and kept later.
            m_drawn = StoredPicture::Load(StoredPicture::Folder(), dpi);
            m_unkept = !m_drawn;
            if (!m_drawn) m_drawn = RemotePicture::DrawBitmap(dpi);
        }
        m_madeLinkIcon = IconOfSize(IDI_LINK, iconSize, dpi, IconPictures::LinkIcon);
        if (then) then();
    };
    if (alongside)
        m_worker = BackgroundJob(std::move(work));
    else
        Guard(work);
}

// Writing it takes a millisecond or two, so the window does it once seen.
void RemoteSkin::KeepPicture()
{
    if (!std::exchange(m_unkept, false) || !m_picture) return;
    StoredPicture::Keep(StoredPicture::Folder(), m_dpi, m_picture);
}

// Without the event (the system would not make one), the whole of the
// thread's work is waited for.
void RemoteSkin::FirstDone()
{
    if (m_firstDone)
        WaitForSingleObject(m_firstDone.get(), INFINITE);
    else
        m_worker.Wait();
}

// Without a picture (out of memory) the window paints its plain fill.
void RemoteSkin::PictureReady()
{
    m_worker.Wait();
    if (HBITMAP drawn = std::exchange(m_drawn, nullptr)) UsePicture(drawn);
    if (HICON icon = std::exchange(m_madeLinkIcon, nullptr)) UseLinkIcon(icon);
}

void RemoteSkin::UsePicture(HBITMAP picture)
{
    m_picture = picture;
    if (!m_picture) return;
    m_pictureDC = CreateCompatibleDC(nullptr);
    m_pictureOld = SelectObject(m_pictureDC, m_picture);
}

// A picture still being drawn is waited for and dropped with the rest.
void RemoteSkin::FreePicture()
{
    m_worker.Wait();
    if (HBITMAP drawn = std::exchange(m_drawn, nullptr)) DeleteObject(drawn);
    if (HICON icon = std::exchange(m_madeLinkIcon, nullptr)) DestroyIcon(icon);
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
    HICON big = m_icon, small = m_iconSmall;
    m_icon = IconOfSize(IDI_TAVELIN, MetricAt(SM_CXICON, m_dpi), m_dpi, IconPictures::ProgramIcon);
    m_iconSmall = IconOfSize(IDI_TAVELIN, MetricAt(SM_CXSMICON, m_dpi), m_dpi, IconPictures::ProgramIcon);
    if (m_icon) SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    if (m_iconSmall) SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_iconSmall));
    if (big) DestroyIcon(big);
    if (small) DestroyIcon(small);
}

int RemoteSkin::Scaled(int pixels) const
{
    return DisplayScale::EdgeAtDpi(pixels, m_dpi);
}

int RemoteSkin::BoxMargin() const
{
    return Scaled(BoxMarginPixels);
}

int RemoteSkin::LinkIconSize() const
{
    return Scaled(LinkIconPixels);
}

SIZE RemoteSkin::WindowSize() const
{
    return WindowSizeAt(m_dpi);
}

SIZE RemoteSkin::FirstWindowSize()
{
    return WindowSizeAt(DpiOf(nullptr));
}

SIZE RemoteSkin::WindowSizeAt(int dpi)
{
    dpi = SkinDpi(dpi);
    return SIZE{DisplayScale::EdgeAtDpi(RemoteLayout::Width, dpi), DisplayScale::EdgeAtDpi(FormHeightPixels, dpi)};
}

RECT RemoteSkin::PlaceOf(int id) const
{
    // A control's place, given in twips of the 100 % layout (15 twips a
    // pixel): its pixel edges at 100 %, each carried to the scale like the
    // picture's.
    auto twips = [this](int left, int top, int width, int height) {
        auto pixels = [](int t) { return static_cast<int>(std::lround(t / 15.0)); };
        int l = pixels(left), t = pixels(top);
        DisplayScale::PixelRect r = DisplayScale::RectAtDpi({l, t, l + pixels(width), t + pixels(height)}, m_dpi);
        return RECT{r.left, r.top, r.right, r.bottom};
    };
    if (id >= IdButton0 && id < IdButton0 + RemoteLayout::KeyCount) {
        const DisplayScale::PixelRect a = DisplayScale::RectAtDpi(RemoteLayout::KeyTable[id - IdButton0].rect, m_dpi);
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
    case IdText1: return m_fontAddress ? m_fontAddress.get() : m_font.get();
    }
    return m_font.get();
}

HCURSOR RemoteSkin::CursorOf(int id) const
{
    bool hand = (id >= IdButton0 && id < IdButton0 + RemoteLayout::KeyCount) || id == IdLabel1 || id == IdLabel5 ||
                id == IdImage2 || id == IdLabel6;
    return hand ? m_hand : nullptr;
}

void RemoteSkin::PaintPicture(HDC target, const RECT& inParent)
{
    PictureReady();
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
