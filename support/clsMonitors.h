// clsMonitors: the bounds of the virtual desktop, a collection
// of the monitors on it (found by probing a grid of points), which monitor
// holds a point or a window, and centring a window on a monitor's work area.
//
// The system's monitor services reach the class through MonitorServices, so
// tests can describe any arrangement of monitors; the default one asks
// user32, looking the optional monitor functions up at run time so that a
// system without them is reported as "not supported" (-1) rather than
// failing to load. Like the rest of the support library the class reports
// through results and never raises.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "support/Collection.h"
#include "support/clsMonitor.h"

// What clsMonitors asks of the system. The optional entry points answer
// std::nullopt when the system lacks the function; any other failure is
// an exception.
class MonitorServices {
public:
    virtual ~MonitorServices() = default;

    virtual int GetSystemMetrics(int nIndex) = 0;
    virtual std::optional<HMONITOR> MonitorFromRect(const RECT& rc, DWORD dwFlags) = 0;
    virtual std::optional<HMONITOR> MonitorFromWindow(HWND hwnd, DWORD dwFlags) = 0;
    // info.cbSize is set by the caller; the answer is the call's status.
    virtual std::optional<BOOL> GetMonitorInfoA(HMONITOR hMonitor, MONITORINFO& info) = 0;

    // The (primary) screen's size in pixels and its twips-per-pixel
    // factors (15 at 96 dots per inch); the screen's size in twips is
    // pixels times the factor, as the window toolkit reports it.
    virtual std::int32_t ScreenWidthPixels() = 0;
    virtual std::int32_t ScreenHeightPixels() = 0;
    virtual double TwipsPerPixelX() = 0;
    virtual double TwipsPerPixelY() = 0;
};

// The real services: user32's GetSystemMetrics, MonitorFromRect,
// MonitorFromWindow and GetMonitorInfoA (the last three through
// GetProcAddress), the screen's size from SM_CXSCREEN / SM_CYSCREEN and
// 1440 / LOGPIXELSX (LOGPIXELSY) of the screen's device context.
std::shared_ptr<MonitorServices> SystemMonitorServices();

// A window as CenterFormOnMonitor sees it: its handle, its size in twips,
// and a move to a position in twips that keeps the size. The front end's
// window implements it for itself.
class FormGeometry {
public:
    virtual ~FormGeometry() = default;
    virtual HWND hwnd() const = 0;
    virtual double Width() const = 0;
    virtual double Height() const = 0;
    virtual void Move(double Left, double Top) = 0;
};

using MonitorCollection = Collection<std::shared_ptr<clsMonitor>>;

class clsMonitors {
public:
    // Both run Refresh.
    clsMonitors();
    explicit clsMonitors(std::shared_ptr<MonitorServices> services);
    // Without the probe: for the desktop's bounds alone, which are asked of
    // the system on every read. Monitors stays empty until Refresh.
    static clsMonitors WithoutProbe(std::shared_ptr<MonitorServices> services);

    // Each monitor found, under its handle as decimal text, in the order
    // the probing grid first met it. Made empty on first use after Refresh
    // released the old one, or after it was set to nullptr.
    std::shared_ptr<MonitorCollection> Monitors();
    void Monitors(std::shared_ptr<MonitorCollection> value);

    // The virtual desktop, in pixels, asked of the system on every read:
    // SM_XVIRTUALSCREEN .. SM_CYVIRTUALSCREEN, or 0, 0 and the screen's
    // size when the system reports no monitor count.
    std::int32_t DesktopLeft() const;
    std::int32_t DesktopTop() const;
    std::int32_t DesktopWidth() const;
    std::int32_t DesktopHeight() const;

    // MonitorFromWindow's answer; -1 when the system lacks the function,
    // 0 after any other failure.
    std::int32_t GetMonitorFromWindow(HWND hwnd, DWORD dwFlags);

    // Centres FormToCenter on the work area of the monitor that holds
    // ReferenceForm (without one, the point 1, 1), or on the screen when
    // there is no monitor or the system lacks a monitor function. Always
    // answers false.
    bool CenterFormOnMonitor(FormGeometry& FormToCenter, const FormGeometry* ReferenceForm = nullptr);

    // The monitor that MonitorFromRect gives for the 1 x 1 rectangle at
    // x, y: 0 when none matches and dwFlags is 0; -1 when the lookup failed.
    std::int32_t GetMonitorFromXYPoint(std::int32_t x, std::int32_t y, DWORD dwFlags);

    // Empties Monitors and probes the desktop again.
    void Refresh();

private:
    struct Unprobed {};
    clsMonitors(std::shared_ptr<MonitorServices> services, Unprobed) : m_services(std::move(services)) {}

    std::int32_t MetricOrDefault(int nIndex, std::int32_t lDefault) const;
    std::int32_t ReadMonitorInfo(std::int32_t hMonitor, clsMonitor& monitor);
    std::int32_t ScreenWidthPixels() const;
    std::int32_t ScreenHeightPixels() const;
    void CenterOnScreen(FormGeometry& form) const;

    std::shared_ptr<MonitorServices> m_services;
    std::shared_ptr<MonitorCollection> m_monitors;
};
