// ModMain: stored device address and window position, message pumping.
#include "app/ModMain.h"

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "players/Settings.h"
#include "support/Guard.h"
#include "support/Ansi.h"
#include "support/RegistryRoutines.h"
#include "support/Variant.h"
#include "support/clsMonitors.h"

namespace ModMain {

namespace {

// Module state: the desktop as the last placement routine read it. A read
// that fails keeps the previous values (0 before the first success).
DesktopBounds g_desktop;

constexpr std::int32_t RegSz = 1;
constexpr wchar_t DeviceAddressValue[] = L"RokuIP";

int ScreenDpi(int axis)
{
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, axis) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

double TwipsPerPixel(int axis) { return 1440.0 / ScreenDpi(axis); }

// The value beside a form's position that says at which DPI its twips were
// taken.
std::wstring DpiValueName(const std::wstring& formName) { return formName + L"_dpi"; }

// The store's key for a reader: the settings key under HKCU.
void OpenForReading(RegistryRoutines& reg)
{
    Guard([&] { reg.hkey(HKEY_CURRENT_USER); });
    Guard([&] { reg.KeyRoot(Settings::ParentKey); });
    Guard([&] { reg.Subkey(Settings::OwnKey); });
}

// A writer first creates the parent key and the key when they are absent;
// existing keys and their values are left as they are.
void OpenForWriting(RegistryRoutines& reg)
{
    const std::wstring parent = Settings::ParentKey;
    const std::size_t cut = parent.rfind(L'\\');
    Guard([&] { reg.hkey(HKEY_CURRENT_USER); });
    Guard([&] { reg.KeyRoot(parent.substr(0, cut)); });
    Guard([&] { reg.CreateKey(Variant(parent.substr(cut + 1))); });
    Guard([&] { reg.KeyRoot(parent); });
    Guard([&] { reg.CreateKey(Variant(Settings::OwnKey)); });
    Guard([&] { reg.Subkey(Settings::OwnKey); });
}

std::wstring ReadText(const RegistryRoutines& reg, const std::wstring& name)
{
    std::wstring text;
    Guard([&] { text = reg.GetRegistryValue(name).ToText(); });
    return text;
}

// Fills the module's desktop bounds from a fresh monitor object; each
// value that cannot be read keeps its previous one. The bounds are all it
// asks, so the monitors are not probed.
void ReadDesktop(std::unique_ptr<clsMonitors>& monitors,
                 std::shared_ptr<MonitorServices> services = SystemMonitorServices())
{
    Guard([&] { monitors = std::make_unique<clsMonitors>(clsMonitors::WithoutProbe(services)); });
    if (!monitors) return;
    Guard([&] { g_desktop.Left = monitors->DesktopLeft(); });
    Guard([&] { g_desktop.Top = monitors->DesktopTop(); });
    Guard([&] { g_desktop.Width = monitors->DesktopWidth(); });
    Guard([&] { g_desktop.Height = monitors->DesktopHeight(); });
}

struct WindowTwips {
    double width = 0;
    double height = 0;
};

WindowTwips WindowSize(HWND form)
{
    RECT r{};
    GetWindowRect(form, &r);
    return {(r.right - r.left) * TwipsPerPixelX(), (r.bottom - r.top) * TwipsPerPixelY()};
}

// False only when the system says that no monitor meets the rectangle; a
// system that cannot say leaves the answer to the inside-test.
bool MeetsAMonitor(MonitorServices& services, const RECT& r)
{
    std::optional<HMONITOR> monitor;
    Guard([&] { monitor = services.MonitorFromRect(r, MONITOR_DEFAULTTONULL); });
    return !monitor || *monitor != nullptr;
}

}  // namespace

void PumpMessages()
{
    MSG msg;
    // The Unicode calls, so a typed character reaches a Unicode window whole.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

std::wstring WindowText(HWND window)
{
    int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(window, text.data(), length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

void SetText(HWND window, const std::wstring& text)
{
    SetWindowTextW(window, text.c_str());
}

double TwipsPerPixelX() { return TwipsPerPixel(LOGPIXELSX); }
double TwipsPerPixelY() { return TwipsPerPixel(LOGPIXELSY); }

bool IsInsideDesktop(double L, double T, const DesktopBounds& desktop, double tx, double ty, double W, double H)
{
    return L >= desktop.Left * tx && T >= desktop.Top * ty && L <= desktop.Width * tx - W &&
           T <= desktop.Height * ty - H;
}

std::int32_t PositionFromText(const std::wstring& text)
{
    try {
        return Variant(text).ToLong();
    } catch (...) {
        return 0;
    }
}

DesktopBounds LastDesktopBounds() { return g_desktop; }

void LoadDeviceAddress(HWND textBox)
{
    LoadDeviceAddress(textBox, ReadDeviceAddress());
}

std::wstring ReadDeviceAddress()
{
    RegistryRoutines reg;
    OpenForReading(reg);
    return ReadText(reg, DeviceAddressValue);
}

void LoadDeviceAddress(HWND textBox, const std::wstring& address)
{
    Guard([&] { SetText(textBox, address); });
    Guard([] { PumpMessages(); });
}

void SaveDeviceAddress(HWND textBox)
{
    RegistryRoutines reg;
    OpenForWriting(reg);
    Guard([&] { reg.SetRegistryValue(DeviceAddressValue, Variant(WindowText(textBox)), RegSz); });
    Guard([] { PumpMessages(); });
}

void SaveFormPosition(HWND form, const std::wstring& formName, const std::wstring& topText,
                      const std::wstring& leftText)
{
    std::unique_ptr<clsMonitors> monitors;
    ReadDesktop(monitors);

    // A text that does not read as a number leaves the test unanswered; the
    // values are then written as passed.
    bool inside = true;
    std::optional<double> L = ParseLocaleNumber(leftText);
    std::optional<double> T = ParseLocaleNumber(topText);
    if (L && T) {
        WindowTwips size = WindowSize(form);
        inside = IsInsideDesktop(*L, *T, g_desktop, TwipsPerPixelX(), TwipsPerPixelY(), size.width, size.height);
    }
    if (inside) {
        Guard([] { PumpMessages(); });
        RegistryRoutines reg;
        OpenForWriting(reg);
        Guard([&] { reg.SetRegistryValue(formName + L"_x", Variant(topText), RegSz); });
        Guard([] { PumpMessages(); });
        Guard([&] { reg.SetRegistryValue(formName + L"_y", Variant(leftText), RegSz); });
        Guard([] { PumpMessages(); });
        // The DPI the caller's twips were taken at, so that a later start at
        // another scale finds the same pixels.
        Guard([&] {
            reg.SetRegistryValue(DpiValueName(formName), Variant(std::to_wstring(ScreenDpi(LOGPIXELSX))), RegSz);
        });
    }
    monitors.reset();
}

void RestoreFormPosition(HWND form, const std::wstring& formName)
{
    RestoreFormPosition(form, formName, SystemMonitorServices());
}

void RestoreFormPosition(HWND form, const std::wstring& formName, std::shared_ptr<MonitorServices> services)
{
    RestoreFormPosition(form, ReadFormPosition(formName), std::move(services));
}

void RestoreFormPosition(HWND form, const StoredPosition& stored)
{
    RestoreFormPosition(form, stored, SystemMonitorServices());
}

StoredPosition ReadFormPosition(const std::wstring& formName)
{
    RegistryRoutines reg;
    OpenForReading(reg);
    StoredPosition stored;
    stored.x = ReadText(reg, formName + L"_x");
    stored.y = ReadText(reg, formName + L"_y");
    stored.takenAt = PositionFromText(ReadText(reg, DpiValueName(formName)));
    return stored;
}

void RestoreFormPosition(HWND form, const StoredPosition& stored, std::shared_ptr<MonitorServices> services)
{
    const std::wstring& X = stored.x;
    const std::wstring& Y = stored.y;
    const std::int32_t takenAt = stored.takenAt;
    Guard([] { PumpMessages(); });

    // The desktop is read only where there is a position to test against it.
    std::unique_ptr<clsMonitors> monitors;
    if (!(X.empty() && Y.empty())) {
        ReadDesktop(monitors, services);
        Guard([&] {
            double tx = TwipsPerPixelX(), ty = TwipsPerPixelY();
            // Twips taken at another DPI, as twips of the screen now.
            double L = PositionFromText(Y), T = PositionFromText(X);
            if (takenAt > 0 && takenAt != ScreenDpi(LOGPIXELSX)) L = L * takenAt / 1440.0 * tx;
            if (takenAt > 0 && takenAt != ScreenDpi(LOGPIXELSY)) T = T * takenAt / 1440.0 * ty;
            WindowTwips size = WindowSize(form);
            if (!IsInsideDesktop(L, T, g_desktop, tx, ty, size.width, size.height)) return;
            int left = static_cast<int>(std::lround(L / tx)), top = static_cast<int>(std::lround(T / ty));
            RECT r{};
            GetWindowRect(form, &r);
            RECT there{left, top, left + (r.right - r.left), top + (r.bottom - r.top)};
            if (services && !MeetsAMonitor(*services, there)) return;
            SetWindowPos(form, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        });
    }
    monitors.reset();
}

}  // namespace ModMain
