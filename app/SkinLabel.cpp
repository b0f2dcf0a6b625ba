// SkinLabel: transparent caption windows drawn over the remote picture.
#include "app/SkinLabel.h"

#include <commctrl.h>

#include <utility>

#include "app/AccessibleRemote.h"
#include "app/ModMain.h"
#include "app/OnDemand.h"
#include "support/MeasuringDC.h"

namespace {
// A pressed key's face: black blended over the picture at 102 / 255 (40 %).
constexpr BYTE PressedShade = 102;

// Darkens the face drawn in `dc` by blending black over it.
void Darken(HDC dc, const RECT& r)
{
    HDC black = CreateCompatibleDC(dc);
    HBITMAP pixel = CreateCompatibleBitmap(dc, 1, 1);
    HGDIOBJ old = SelectObject(black, pixel);
    SetPixel(black, 0, 0, RGB(0, 0, 0));
    BLENDFUNCTION blend{AC_SRC_OVER, 0, PressedShade, 0};
    AlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, black, 0, 0, 1, 1, blend);
    SelectObject(black, old);
    DeleteObject(pixel);
    DeleteDC(black);
}
}  // namespace

bool SkinLabel::Create(HWND parent, int id, const RECT& bounds, const std::wstring& caption, const Style& style,
                       BackgroundPainter background)
{
    m_style = style;
    m_background = std::move(background);
    // A label sized to its caption is made at that size, not resized after.
    RECT place = bounds;
    if (m_style.autoSize) {
        SIZE size = TextSize(caption, m_style.font);
        place.right = place.left + size.cx;
        place.bottom = place.top + size.cy;
    }
    return CreateBaseWindow(0, caption.c_str(), WS_CHILD | WS_VISIBLE, place, parent, id);
}

std::wstring SkinLabel::Caption() const { return ModMain::WindowText(m_hwnd); }

void SkinLabel::SetCaption(const std::wstring& caption)
{
    if (!m_hwnd) return;
    HWND parent = GetParent(m_hwnd);
    RECT before{};
    GetWindowRect(m_hwnd, &before);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&before), 2);

    // The status line is written twice a second with the same text most of
    // the time; an unchanged caption needs no new layout or painting.
    bool changed = Caption() != caption;
    ModMain::SetText(m_hwnd, caption);
    if (!changed) return;
    if (m_style.autoSize) {
        SIZE size = CaptionSize();
        SetWindowPos(m_hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The parent repaints the picture where a wider old caption stood; the
    // label repaints itself whole.
    InvalidateRect(parent, &before, FALSE);
    InvalidateRect(m_hwnd, nullptr, FALSE);
    AccessibleRemote::NameChanged(m_hwnd);
}

void SkinLabel::Restyle(const RECT& bounds, HFONT font, HCURSOR cursor)
{
    if (!m_hwnd) return;
    m_style.font = font;
    if (m_style.cursor || cursor) m_style.cursor = cursor;
    SIZE size{bounds.right - bounds.left, bounds.bottom - bounds.top};
    if (m_style.autoSize) size = CaptionSize();
    SetWindowPos(m_hwnd, nullptr, bounds.left, bounds.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(m_hwnd, nullptr, FALSE);
}

void SkinLabel::SetIcon(HICON icon, int size)
{
    m_style.icon = icon;
    m_style.iconSize = size;
    if (m_hwnd) InvalidateRect(m_hwnd, nullptr, FALSE);
}

// The face follows the pressed state, now or with the next idle moment;
// screen readers hear of it too.
void SkinLabel::PressedChanged(bool now)
{
    if (now) RedrawNow();
    else InvalidateRect(m_hwnd, nullptr, FALSE);
    AccessibleRemote::StateChanged(m_hwnd);
}

void SkinLabel::ShowPressed(bool pressed)
{
    bool before = LooksPressed();
    m_keyPressed = pressed;
    if (LooksPressed() != before) PressedChanged(true);
}

// The pressed face shows and goes with the press itself, not at the next
// idle moment of the queue.
void SkinLabel::RedrawNow()
{
    if (!m_hwnd) return;
    InvalidateRect(m_hwnd, nullptr, FALSE);
    UpdateWindow(m_hwnd);
}

UINT SkinLabel::TextFormat() const
{
    UINT format = DT_NOPREFIX;
    if (m_style.centered) format |= DT_CENTER;
    format |= m_style.wordWrap ? DT_WORDBREAK : DT_SINGLELINE;
    return format;
}

SIZE SkinLabel::CaptionSize() const
{
    return TextSize(Caption(), m_style.font);
}

SIZE SkinLabel::TextSize(const std::wstring& text, HFONT font)
{
    HDC dc = MeasuringDC();
    if (!dc) return {0, 0};
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    RECT r{0, 0, 0, 0};
    if (text.empty()) {
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        r.bottom = tm.tmHeight;
    } else {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    }
    if (oldFont) SelectObject(dc, oldFont);
    return {r.right - r.left, r.bottom - r.top};
}

LRESULT SkinLabel::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_GETFONT:
        // The caption's font, as a static control answers.
        return reinterpret_cast<LRESULT>(m_style.font);
    case WM_ERASEBKGND:
        return 1;   // the whole label is painted in WM_PAINT
    case WM_LBUTTONDOWN:
        OnLButtonDown();
        return 0;
    case WM_LBUTTONUP:
        OnLButtonUp(lParam);
        return 0;
    case WM_CAPTURECHANGED: {
        // A press whose capture went elsewhere (another window took the
        // focus, Alt+Tab) is over: a later release here is no click.
        bool looked = LooksPressed();
        bool wasPressed = std::exchange(m_pressed, false);
        if (LooksPressed() != looked) PressedChanged(true);
        if (wasPressed && PressEnded) PressEnded();
        return 0;
    }
    case WM_MOUSEMOVE:
        if (MouseMove) MouseMove(wParam);
        return 0;
    case WM_SETCURSOR:
        if (OnSetCursor()) return TRUE;
        break;
    }
    return DefWindowProcW(m_hwnd, msg, wParam, lParam);
}

void SkinLabel::OnPaint()
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hwnd, &ps);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    int width = client.right, height = client.bottom;

    // Drawn off screen first, so a caption change never flickers.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP surface = CreateCompatibleBitmap(dc, width > 0 ? width : 1, height > 0 ? height : 1);
    HGDIOBJ oldSurface = SelectObject(memory, surface);

    RECT inParent = client;
    MapWindowPoints(m_hwnd, GetParent(m_hwnd), reinterpret_cast<POINT*>(&inParent), 2);
    if (m_background) m_background(memory, inParent);

    if (LooksPressed()) Darken(memory, client);
    if (m_style.icon) DrawIconEx(memory, 0, 0, m_style.icon, m_style.iconSize, m_style.iconSize, 0, nullptr, DI_NORMAL);

    std::wstring text = Caption();
    if (!text.empty()) {
        HGDIOBJ oldFont = m_style.font ? SelectObject(memory, m_style.font) : nullptr;
        SetBkMode(memory, TRANSPARENT);
        SetTextColor(memory, m_style.color);
        DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &client, TextFormat());
        if (oldFont) SelectObject(memory, oldFont);
    }

    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldSurface);
    DeleteObject(surface);
    DeleteDC(memory);
    EndPaint(m_hwnd, &ps);
}

void SkinLabel::OnLButtonDown()
{
    if (ReleasedAlready()) return;
    bool before = LooksPressed();
    // Capture first: taking it may tell a holder that it lost it.
    SetCapture(m_hwnd);
    m_pressed = true;
    // Painted with the next idle moment rather than at once: a click's line
    // must not wait for the pressed face to reach the screen.
    if (LooksPressed() != before) PressedChanged(false);
    if (PressStarted) PressStarted(false);
}

// A press whose release already waits in the queue is a click at once:
// the release is taken out of the queue and handled here. Such a press
// never shows its face (nothing is painted before the queue is empty) and
// cannot be held, so it takes no capture, no repaint and no hold timer:
// three trips to the window server fewer before the click's line goes out,
// for the one look at the queue. Only labels that track no mouse moves:
// a move between the press and the release is handled after the click.
bool SkinLabel::ReleasedAlready()
{
    if (!Click || MouseMove || m_pressed) return false;
    MSG release{};
    if (!PeekMessageW(&release, m_hwnd, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE | PM_NOYIELD)) return false;
    if (PressStarted) PressStarted(true);
    RECT client{};
    GetClientRect(m_hwnd, &client);
    POINT at{static_cast<short>(LOWORD(release.lParam)), static_cast<short>(HIWORD(release.lParam))};
    // The handler may wait or destroy the window: nothing touches the
    // label afterwards.
    if (PtInRect(&client, at) && Click) Click();
    return true;
}

void SkinLabel::OnLButtonUp(LPARAM lParam)
{
    bool wasPressed = m_pressed;
    bool looked = LooksPressed();
    m_pressed = false;
    const bool faceChanged = LooksPressed() != looked;
    // A press its holder took for itself ends without a click.
    if (wasPressed && PressEnded && PressEnded()) {
        if (faceChanged) PressedChanged(false);
        ReleaseCapture();
        return;
    }
    RECT client{};
    GetClientRect(m_hwnd, &client);
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    // A click is a press and a release over the label.
    const bool click = wasPressed && PtInRect(&client, at) && Click;
    if (!click || !m_style.pressedFace) {
        if (faceChanged) PressedChanged(false);
        // The press took the capture; asking who holds it first would cost
        // one more trip to the window server on every click.
        if (wasPressed) ReleaseCapture();
        // The handler may wait or destroy the window: nothing touches the
        // label afterwards.
        if (click) Click();
        return;
    }
    // A key area's click sends at once: the face and the capture follow
    // the send. Giving the capture back costs Wine a replayed mouse move
    // through the window server. The handler may destroy the window or
    // the label, so only the handle kept here is used after it, and the
    // capture is given back only where it still is.
    HWND hwnd = m_hwnd;
    Click();
    if (faceChanged) {
        InvalidateRect(hwnd, nullptr, FALSE);
        AccessibleRemote::StateChanged(hwnd);
    }
    if (GetCapture() == hwnd) ReleaseCapture();
}

bool SkinLabel::OnSetCursor()
{
    if (!m_style.cursor) return false;
    SetCursor(m_style.cursor);
    return true;
}

bool SkinLabel::AddTooltip()
{
    if (!m_hwnd || !m_style.tooltip || m_tooltip) return false;
    if (!OnDemand::InitCommonControls(ICC_WIN95_CLASSES)) return false;
    HWND parent = GetParent(m_hwnd);
    m_tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!m_tooltip) return false;
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = parent;
    tool.uId = reinterpret_cast<UINT_PTR>(m_hwnd);
    tool.lpszText = const_cast<wchar_t*>(m_style.tooltip);
    SendMessageW(m_tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    return true;
}

bool SkinLabel::RemoveTooltip()
{
    if (!m_tooltip) return false;
    DestroyWindow(m_tooltip);
    m_tooltip = nullptr;
    return true;
}
