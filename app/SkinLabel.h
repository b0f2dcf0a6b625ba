// SkinLabel: a transparent label over the remote picture. Each label is a
// child window whose window text is its caption, so screen readers and
// automation can read it. It paints the slice of the picture beneath it and
// then its caption, so it looks transparent and repaints cleanly whenever
// the caption changes. A label can size itself to its caption (keeping its
// left and top edge), centre or wrap its text, show an icon, use the hand
// cursor, show a tooltip, and reports Click, MouseMove and the start and
// end of a press to its owner. A key area darkens
// while it is pressed, by mouse or keyboard, and is the picture again the
// moment it is released. A caption change is announced to screen readers.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "support/BaseWindow.h"

class SkinLabel : public BaseWindow<SkinLabel> {
public:
    struct Style {
        COLORREF color = RGB(255, 255, 255);
        HFONT font = nullptr;
        bool autoSize = false;     // size itself to its caption
        bool centered = false;
        bool wordWrap = false;
        HCURSOR cursor = nullptr;  // nullptr: the arrow
        HICON icon = nullptr;      // drawn iconSize x iconSize at the top left
        int iconSize = 16;
        bool pressedFace = false;  // a darker face while pressed (key areas)
        const wchar_t* tooltip = nullptr;   // shown while the mouse rests on it, once added
    };

    // Paints the picture beneath a rectangle of the parent's client area
    // into a device context whose origin is that rectangle's top left.
    using BackgroundPainter = std::function<void(HDC target, const RECT& inParent)>;

    static constexpr wchar_t ClassName[] = L"TavelinLabel";

    SkinLabel() = default;

    // Creates the child window at a pixel rectangle of the parent.
    bool Create(HWND parent, int id, const RECT& bounds, const std::wstring& caption, const Style& style,
                BackgroundPainter background);

    std::wstring Caption() const;
    // Changes the caption, resizes an auto-sizing label from its left and
    // top edge, and repaints what the old and new caption covered.
    void SetCaption(const std::wstring& caption);
    // Shows the label pressed (or at rest) for a key of the keyboard held
    // down; a label without a pressed face ignores it.
    void ShowPressed(bool pressed);
    // True while a key area is held down by the mouse or the keyboard.
    bool LooksPressed() const noexcept { return m_style.pressedFace && (m_pressed || m_keyPressed); }
    // Moves the label to `bounds` with another font and cursor (the window
    // moved to a display of another scale); an auto-sizing label sizes
    // itself to its caption again. A null cursor keeps the arrow.
    void Restyle(const RECT& bounds, HFONT font, HCURSOR cursor);
    // Replaces the icon (the caller owns both) and its size.
    void SetIcon(HICON icon, int size);
    // The cursor over the label from its next WM_SETCURSOR on (the caller
    // owns it; null: the arrow).
    void UseCursor(HCURSOR cursor) noexcept { m_style.cursor = cursor; }
    // The tooltip of the style, a topmost popup owned by the parent: added
    // once the parent is on screen, removed (true when there was one).
    bool AddTooltip();
    bool RemoveTooltip();

    std::function<void()> Click;
    std::function<void(WPARAM buttons)> MouseMove;
    // The left button went down here; and its press ended, by a release
    // anywhere or by the capture going elsewhere. PressEnded answers true
    // when its holder took the press for itself (a key held down): no
    // click follows the release then. PressStarted learns `released` when
    // the release already waited behind the press (a quick click, or input
    // queued while the thread was busy): such a press cannot last, no
    // PressEnded follows it, and its click comes at once.
    std::function<void(bool released)> PressStarted;
    std::function<bool()> PressEnded;

private:
    friend class BaseWindow<SkinLabel>;
    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    // The tooltip goes with the parent.
    void OnWindowGone() noexcept { m_tooltip = nullptr; }
    void OnPaint();
    void OnLButtonDown();
    bool ReleasedAlready();
    void OnLButtonUp(LPARAM lParam);
    bool OnSetCursor();
    SIZE CaptionSize() const;
    // The size of `text` on one line in `font` (an empty text: one line's
    // height), measured in the thread's measuring DC, so before the window
    // exists too.
    static SIZE TextSize(const std::wstring& text, HFONT font);
    void RedrawNow();
    void PressedChanged(bool now);
    UINT TextFormat() const;

    Style m_style;
    BackgroundPainter m_background;
    bool m_pressed = false;      // the left button went down here and is not yet released
    bool m_keyPressed = false;   // a key of the keyboard holds it down
    HWND m_tooltip = nullptr;
};
