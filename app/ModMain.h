// ModMain: the settings the remote keeps per user, and message pumping.
// The last connected device address and the window's last position live as
// REG_SZ values under HKEY_CURRENT_USER\Software\Orvanel\Tavelin:
// "RokuIP", "<form>_x" (the window's Top in twips) and "<form>_y" (its
// Left in twips; x and y are swapped on purpose, stored data follows it),
// with "<form>_dpi" beside them: the screen's DPI their twips were taken at,
// so a start at another display scale finds the same pixels. Without it
// (as earlier builds wrote them) they are read at the screen's DPI now, as
// those builds read them.
// A position is only stored or used while it lies inside the virtual
// desktop, and only used where the window would also meet a monitor. No
// routine here reports a failure: a failing step is skipped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

class MonitorServices;

namespace ModMain {

// Lets every pending message of the thread run, then returns. A WM_QUIT
// met on the way is posted again so the main loop still sees it.
void PumpMessages();

// The virtual desktop in pixels, as the placement routines last read it.
struct DesktopBounds {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
};

// True when a window of W x H twips at (L, T) twips lies inside the
// desktop: L >= DL*tx, T >= DT*ty, L <= DW*tx - W, T <= DH*ty - H (equality
// inside). The right and bottom limits use the desktop's width and height,
// not its right and bottom edges.
bool IsInsideDesktop(double L, double T, const DesktopBounds& desktop, double tx, double ty, double W,
                     double H);

// Reads a stored position text as a 32-bit integer: the user's locale
// number format, nearest integer with halves to even; 0 when it does not
// convert.
std::int32_t PositionFromText(const std::wstring& text);

// A window's text and its replacement, as UTF-16.
std::wstring WindowText(HWND window);
void SetText(HWND window, const std::wstring& text);

// Twips per pixel of the screen, horizontally and vertically (15 at 96 DPI).
double TwipsPerPixelX();
double TwipsPerPixelY();

// The four routines of the settings store. `textBox` is an edit control;
// `form` a top-level window and `formName` its name ("FrmMain").
void LoadDeviceAddress(HWND textBox);
// LoadDeviceAddress in two parts, so that the reading can be done ahead on
// another thread: the stored address ("" when none), and putting it in
// the box.
std::wstring ReadDeviceAddress();
void LoadDeviceAddress(HWND textBox, const std::wstring& address);
void SaveDeviceAddress(HWND textBox);
// SaveFormPosition takes texts in twips of the screen now and records the
// screen's DPI beside them.
void SaveFormPosition(HWND form, const std::wstring& formName, const std::wstring& topText,
                      const std::wstring& leftText);
// Moves the window to its stored position, converted from the DPI it was
// taken at to twips of the screen now, when that passes the inside-test
// and the window there would meet a monitor (a position in a gap between
// monitors, or right of the real edge when a monitor lies left of the
// primary, leaves it where it is). `services` answers for the system's
// monitors; where it cannot say which monitor a rectangle meets, the
// inside-test alone decides.
void RestoreFormPosition(HWND form, const std::wstring& formName);
void RestoreFormPosition(HWND form, const std::wstring& formName, std::shared_ptr<MonitorServices> services);
// The same in two parts: the stored values, as texts and the DPI they
// were taken at (0 when not recorded), read without the window, and the
// move they lead to.
struct StoredPosition {
    std::wstring x, y;
    std::int32_t takenAt = 0;
};
StoredPosition ReadFormPosition(const std::wstring& formName);
void RestoreFormPosition(HWND form, const StoredPosition& stored);
void RestoreFormPosition(HWND form, const StoredPosition& stored, std::shared_ptr<MonitorServices> services);

// The desktop bounds the last placement routine used (module state).
DesktopBounds LastDesktopBounds();

}  // namespace ModMain
