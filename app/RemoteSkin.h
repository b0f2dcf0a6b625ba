// RemoteSkin: how the remote looks at the DPI its window is shown at: the
// picture (the resource at 96 DPI, drawn at the window's own DPI above and
// kept for later starts at that DPI), the hand cursor, the window and link
// icons, the caption fonts, and the place of every control, all carried
// from the 100 % layout (15 twips a pixel) to that exact DPI, 96 to 480. A
// move to a monitor of another DPI loads everything for the new one.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "support/BackgroundJob.h"
#include "support/Handles.h"

class RemoteSkin {
public:
    static constexpr COLORREF White = RGB(255, 255, 255);
    static constexpr COLORREF Blue = RGB(143, 165, 215);
    static constexpr COLORREF BoxGrey = RGB(64, 64, 64);

    // `fontFace` empty: "Verdana", else "Tahoma", as the system has them.
    explicit RemoteSkin(std::wstring fontFace) : m_fontFace(std::move(fontFace)) {}
    ~RemoteSkin();
    RemoteSkin(const RemoteSkin&) = delete;
    RemoteSkin& operator=(const RemoteSkin&) = delete;

    // Everything for the DPI `window` is shown at but the hand cursor;
    // `creditLine` is the caption the credit line's font must fit. The
    // picture and the link icon are made with `first` before them and
    // `alongside` after them, work of the caller's that needs no window:
    // where the picture is drawn (above 96 DPI), on a thread of their own
    // while the caller goes on making the window's controls (PictureReady),
    // and at 96 DPI, where it is the program's own, here.
    void Load(HWND window, const std::wstring& creditLine, std::function<void()> first = nullptr,
              std::function<void()> alongside = nullptr);
    // Waits for that thread's work and takes in the picture and the link
    // icon (LinkIconChanged); painting does so itself, the window before it
    // is shown.
    void PictureReady();
    // Returns once `first` has run: at once where it ran in Load, and on
    // the thread as soon as it has, without waiting for the picture.
    void FirstDone();
    // Keeps a picture drawn for this start (StoredPicture), so that later
    // starts at its DPI read it instead; nothing when it was read or is the
    // program's own. After PictureReady.
    void KeepPicture();
    // The hand cursor at the scale, drawn once the window is seen: only a
    // pointer over a key or a link shows it, and the window's first input
    // comes after the first paint (until then CursorOf gives the arrow).
    void LoadHandCursor();
    // The window's DPI changed: everything again for the new scale, the
    // window's icons included.
    void ChangeDpi(int dpi);
    // The program's icon at the scale's sizes, for the task bar and the
    // task switcher; the ones they replace go once the window has these.
    void SetIcons();

    // The DPI everything is made for: the window's, within 96..480.
    int Dpi() const noexcept { return m_dpi; }
    // Pixels at the scale of a length of the 100 % picture.
    int Scaled(int pixels) const;
    // The window's size at the scale, and at any DPI (what the window will
    // measure once moved to a monitor of that DPI).
    SIZE WindowSize() const;
    static SIZE WindowSizeAt(int dpi);
    // The size a window about to be made will have once loaded: at the
    // system's DPI, where a new window starts.
    static SIZE FirstWindowSize();
    // Each control's rectangle at the scale (ControlIds): the key areas
    // from the key table, the others from their twips at 100 %.
    RECT PlaceOf(int id) const;
    // The font and cursor of each control (a null cursor: the arrow).
    HFONT FontOf(int id) const;
    HCURSOR CursorOf(int id) const;
    // The text boxes' margin at each side, set after their font (which
    // resets it): the address box's font is made to fit within it.
    int BoxMargin() const;
    // Null until PictureReady has taken in the first one.
    HICON LinkIcon() const noexcept { return m_linkIcon; }
    int LinkIconSize() const;

    // Paints the picture beneath a rectangle of the window's client area
    // into a device context whose origin is that rectangle's top left.
    void PaintPicture(HDC target, const RECT& inParent);
    // The colours of a box (the address box's text is blue) and its brush.
    HBRUSH BoxColors(HDC dc, bool addressBox) const;

    // The link icon was replaced (the old one goes after this returns).
    std::function<void(HICON icon, int size)> LinkIconChanged;

private:
    void CreateFonts();
    void UseLinkIcon(HICON icon);
    void StartPicture(std::function<void()> first, std::function<void()> then);
    void UsePicture(HBITMAP picture);
    void FreePicture();

    std::wstring m_fontFace;
    std::wstring m_creditLine;
    HWND m_window = nullptr;
    int m_dpi = 96;
    UniqueHFont m_font;            // "Verdana" 6.75 point bold
    UniqueHFont m_fontUnderline;   // the same, underlined (Label5)
    UniqueHFont m_fontLarge;       // "Verdana" 8.25 point bold (Label1)
    UniqueHFont m_fontCredit;      // the caption font, smaller where the credit line needs it (Label6)
    UniqueHFont m_fontAddress;     // the same for the widest address (Text1)
    UniqueHBrush m_boxBrush;       // 64, 64, 64 behind both boxes
    BackgroundJob m_worker;     // making the picture and the link icon, and the caller's work, until PictureReady
    UniqueKernelObject m_firstDone;   // set by that thread once `first` has run; none without a thread
    HBITMAP m_drawn = nullptr;  // the picture it made, written by its thread
    bool m_unkept = false;      // that picture was drawn, not read: not yet kept (likewise)
    HICON m_madeLinkIcon = nullptr;   // the link icon it made, likewise
    HBITMAP m_picture = nullptr;
    HDC m_pictureDC = nullptr;
    HGDIOBJ m_pictureOld = nullptr;
    HCURSOR m_hand = nullptr;
    bool m_ownHand = false;   // m_hand was made for the scale (not the system's)
    HICON m_linkIcon = nullptr;
    HICON m_icon = nullptr;
    HICON m_iconSmall = nullptr;
};
