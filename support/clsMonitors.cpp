// clsMonitors: desktop bounds, the monitor grid probe, monitor
// lookups and centring a window. See the header.
#include "support/clsMonitors.h"

#include <limits>
#include <stdexcept>
#include <string>

#include "support/RaisedError.h"
#include "support/Variant.h"

namespace {

// Monitor and window handles are 32-bit significant even in a 64-bit
// process (they are user handles, sign-extended), so the class keeps them
// as 32-bit integers.
HMONITOR ToHmonitor(std::int32_t h) { return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(h)); }
std::int32_t FromHmonitor(HMONITOR h) { return static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(h)); }

// Conversion to a 32-bit integer: nearest, a half going to the even
// neighbour; out of range is an overflow.
std::int32_t ToLong(double value)
{
    double r = RoundHalfEven(value);
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
        throw RaisedError(RuntimeError::Overflow, L"clsMonitors", L"Overflow");
    return static_cast<std::int32_t>(r);
}

// Integer division here: both sides to 32-bit integers,
// truncating toward zero.
std::int32_t IntDiv(double a, double b)
{
    std::int32_t divisor = ToLong(b);
    if (divisor == 0) throw RaisedError(11, L"clsMonitors", L"Division by zero");
    return ToLong(a) / divisor;
}

class User32MonitorServices final : public MonitorServices {
public:
    User32MonitorServices()
    {
        // Looked up, not imported: systems without multiple-monitor support
        // lack these, and the class answers "not supported" there.
        HMODULE user32 = GetModuleHandleA("user32.dll");
        if (!user32) user32 = LoadLibraryA("user32.dll");
        if (user32) {
            m_monitorFromRect = reinterpret_cast<MonitorFromRectFn>(
                reinterpret_cast<void*>(GetProcAddress(user32, "MonitorFromRect")));
            m_monitorFromWindow = reinterpret_cast<MonitorFromWindowFn>(
                reinterpret_cast<void*>(GetProcAddress(user32, "MonitorFromWindow")));
            m_getMonitorInfoA = reinterpret_cast<GetMonitorInfoAFn>(
                reinterpret_cast<void*>(GetProcAddress(user32, "GetMonitorInfoA")));
        }
    }

    int GetSystemMetrics(int nIndex) override { return ::GetSystemMetrics(nIndex); }

    std::optional<HMONITOR> MonitorFromRect(const RECT& rc, DWORD dwFlags) override
    {
        if (!m_monitorFromRect) return std::nullopt;
        return m_monitorFromRect(&rc, dwFlags);
    }

    std::optional<HMONITOR> MonitorFromWindow(HWND hwnd, DWORD dwFlags) override
    {
        if (!m_monitorFromWindow) return std::nullopt;
        return m_monitorFromWindow(hwnd, dwFlags);
    }

    std::optional<BOOL> GetMonitorInfoA(HMONITOR hMonitor, MONITORINFO& info) override
    {
        if (!m_getMonitorInfoA) return std::nullopt;
        return m_getMonitorInfoA(hMonitor, &info);
    }

    std::int32_t ScreenWidthPixels() override { return ::GetSystemMetrics(SM_CXSCREEN); }
    std::int32_t ScreenHeightPixels() override { return ::GetSystemMetrics(SM_CYSCREEN); }
    double TwipsPerPixelX() override { return TwipsPerPixel(LOGPIXELSX); }
    double TwipsPerPixelY() override { return TwipsPerPixel(LOGPIXELSY); }

private:
    using MonitorFromRectFn = HMONITOR(WINAPI*)(LPCRECT, DWORD);
    using MonitorFromWindowFn = HMONITOR(WINAPI*)(HWND, DWORD);
    using GetMonitorInfoAFn = BOOL(WINAPI*)(HMONITOR, LPMONITORINFO);

    static double TwipsPerPixel(int capability)
    {
        int dpi = 0;
        if (HDC dc = GetDC(nullptr)) {
            dpi = GetDeviceCaps(dc, capability);
            ReleaseDC(nullptr, dc);
        }
        return dpi > 0 ? 1440.0 / dpi : 15.0;
    }

    MonitorFromRectFn m_monitorFromRect = nullptr;
    MonitorFromWindowFn m_monitorFromWindow = nullptr;
    GetMonitorInfoAFn m_getMonitorInfoA = nullptr;
};

}  // namespace

std::shared_ptr<MonitorServices> SystemMonitorServices()
{
    static const std::shared_ptr<MonitorServices> services = std::make_shared<User32MonitorServices>();
    return services;
}

clsMonitors::clsMonitors() : clsMonitors(SystemMonitorServices()) {}

clsMonitors::clsMonitors(std::shared_ptr<MonitorServices> services) : m_services(std::move(services))
{
    Refresh();
}

clsMonitors clsMonitors::WithoutProbe(std::shared_ptr<MonitorServices> services)
{
    clsMonitors monitors(std::move(services), Unprobed{});
    return monitors;
}

std::shared_ptr<MonitorCollection> clsMonitors::Monitors()
{
    if (!m_monitors) m_monitors = std::make_shared<MonitorCollection>();
    return m_monitors;
}

void clsMonitors::Monitors(std::shared_ptr<MonitorCollection> value) { m_monitors = std::move(value); }

std::int32_t clsMonitors::MetricOrDefault(int nIndex, std::int32_t lDefault) const
{
    if (m_services->GetSystemMetrics(SM_CMONITORS) == 0) return lDefault;
    return m_services->GetSystemMetrics(nIndex);
}

// The screen's size in twips to the nearest integer, divided by the
// twips-per-pixel factor to the nearest integer. A factor that rounds to 0
// (above 2880 dots per inch) is taken as 1: the bounds never fail.
std::int32_t clsMonitors::ScreenWidthPixels() const
{
    double tx = m_services->TwipsPerPixelX();
    std::int32_t divisor = ToLong(tx);
    return ToLong(m_services->ScreenWidthPixels() * tx) / (divisor == 0 ? 1 : divisor);
}

std::int32_t clsMonitors::ScreenHeightPixels() const
{
    double ty = m_services->TwipsPerPixelY();
    std::int32_t divisor = ToLong(ty);
    return ToLong(m_services->ScreenHeightPixels() * ty) / (divisor == 0 ? 1 : divisor);
}

std::int32_t clsMonitors::DesktopLeft() const { return MetricOrDefault(SM_XVIRTUALSCREEN, 0); }
std::int32_t clsMonitors::DesktopTop() const { return MetricOrDefault(SM_YVIRTUALSCREEN, 0); }
std::int32_t clsMonitors::DesktopWidth() const { return MetricOrDefault(SM_CXVIRTUALSCREEN, ScreenWidthPixels()); }
std::int32_t clsMonitors::DesktopHeight() const { return MetricOrDefault(SM_CYVIRTUALSCREEN, ScreenHeightPixels()); }

std::int32_t clsMonitors::GetMonitorFromXYPoint(std::int32_t x, std::int32_t y, DWORD dwFlags)
{
    try {
        RECT rc{x, y, ToLong(static_cast<double>(x) + 1), ToLong(static_cast<double>(y) + 1)};
        std::optional<HMONITOR> monitor = m_services->MonitorFromRect(rc, dwFlags);
        if (!monitor) return -1;
        return FromHmonitor(*monitor);
    } catch (const std::exception&) {
        return -1;
    }
}

std::int32_t clsMonitors::GetMonitorFromWindow(HWND hwnd, DWORD dwFlags)
{
    try {
        std::optional<HMONITOR> monitor = m_services->MonitorFromWindow(hwnd, dwFlags);
        if (!monitor) return -1;
        return FromHmonitor(*monitor);
    } catch (const std::exception&) {
        return 0;
    }
}

std::int32_t clsMonitors::ReadMonitorInfo(std::int32_t hMonitor, clsMonitor& monitor)
{
    MONITORINFO info{};
    info.cbSize = 40;   // sizeof(MONITORINFO): the record without a device name
    std::int32_t status = 0;
    try {
        std::optional<BOOL> answer = m_services->GetMonitorInfoA(ToHmonitor(hMonitor), info);
        status = answer ? *answer : -1;
    } catch (const std::exception&) {
        status = 0;
    }
    // The fields are set either way; after a failure they are 0.
    if (status == 0 || status == -1) {
        info.rcMonitor = RECT{};
        info.rcWork = RECT{};
    }
    monitor.handle(hMonitor);
    monitor.Left(info.rcMonitor.left);
    monitor.Right(info.rcMonitor.right);
    monitor.Top(info.rcMonitor.top);
    monitor.Bottom(info.rcMonitor.bottom);
    monitor.WorkLeft(info.rcWork.left);
    monitor.WorkRight(info.rcWork.right);
    monitor.WorkTop(info.rcWork.top);
    monitor.WorkBottom(info.rcWork.bottom);
    monitor.Height(info.rcMonitor.bottom - info.rcMonitor.top);
    monitor.Width(info.rcMonitor.right - info.rcMonitor.left);
    return status;
}

void clsMonitors::Refresh()
{
    m_monitors.reset();
    try {
        if (m_services->GetSystemMetrics(SM_CMONITORS) == 0) {
            auto only = std::make_shared<clsMonitor>();
            only->handle(0);
            only->Right(ScreenWidthPixels());
            only->Bottom(ScreenHeightPixels());
            only->WorkRight(only->Right());
            only->WorkBottom(only->Bottom());
            only->Width(only->Right());
            only->Height(only->Bottom());
            Monitors()->Add(L"0", only);
            return;
        }
        // The grid runs to the desktop's width and height as if they were
        // its right and bottom edges; with a negative left or top it runs
        // past them and the extra points find nothing. 64-bit counters so
        // that the last step cannot wrap around.
        const std::int64_t top = DesktopTop();
        const std::int64_t height = DesktopHeight();
        for (std::int64_t y = top; y <= height; y += 480) {
            const std::int64_t left = DesktopLeft();
            const std::int64_t width = DesktopWidth();
            for (std::int64_t x = left; x <= width; x += 640) {
                std::int32_t found = GetMonitorFromXYPoint(ToLong(static_cast<double>(x + 320)),
                                                           ToLong(static_cast<double>(y + 240)), MONITOR_DEFAULTTONULL);
                if (found == 0) continue;
                auto monitor = std::make_shared<clsMonitor>();
                ReadMonitorInfo(found, *monitor);
                try {
                    Monitors()->Add(std::to_wstring(found), monitor);
                } catch (const RaisedError& e) {
                    // Met again at a later grid point: already listed.
                    if (e.Number() != RuntimeError::DuplicateKey) throw;
                }
            }
        }
    } catch (const std::exception&) {
        // Any other failure ends the probing quietly; what was found stays.
    }
}

void clsMonitors::CenterOnScreen(FormGeometry& form) const
{
    const double screenWidth = m_services->ScreenWidthPixels() * m_services->TwipsPerPixelX();
    const double screenHeight = m_services->ScreenHeightPixels() * m_services->TwipsPerPixelY();
    const std::int32_t left = ToLong(screenWidth - form.Width()) / 2;
    const std::int32_t top = ToLong(screenHeight - form.Height()) / 2;
    form.Move(left, top);
}

bool clsMonitors::CenterFormOnMonitor(FormGeometry& FormToCenter, const FormGeometry* ReferenceForm)
{
    try {
        const std::int32_t monitor = ReferenceForm
                                         ? GetMonitorFromWindow(ReferenceForm->hwnd(), MONITOR_DEFAULTTOPRIMARY)
                                         : GetMonitorFromXYPoint(1, 1, MONITOR_DEFAULTTOPRIMARY);
        if (monitor == 0) {
            CenterOnScreen(FormToCenter);
            return false;
        }
        MONITORINFO info{};
        info.cbSize = 40;
        std::optional<BOOL> status = m_services->GetMonitorInfoA(ToHmonitor(monitor), info);
        if (!status) {
            // The system lacks GetMonitorInfoA: centre on the screen instead.
            CenterOnScreen(FormToCenter);
            return false;
        }
        if (*status == 0) return false;

        const double tx = m_services->TwipsPerPixelX();
        const double ty = m_services->TwipsPerPixelY();
        const std::int32_t workWidth = ToLong((static_cast<double>(info.rcWork.right) - info.rcWork.left) * tx);
        const std::int32_t workHeight = ToLong((static_cast<double>(info.rcWork.bottom) - info.rcWork.top) * ty);
        // The work area's size from the monitor's corner: a task bar at the
        // top or left shifts the centre by half its size.
        const double left = IntDiv(static_cast<double>(workWidth) - ToLong(FormToCenter.Width()), 2) +
                            info.rcMonitor.left * tx;
        const double top = IntDiv(static_cast<double>(workHeight) - ToLong(FormToCenter.Height()), 2) +
                           info.rcMonitor.top * ty;
        FormToCenter.Move(left, top);
    } catch (const std::exception&) {
        // Any other failure: nothing more is done.
    }
    return false;
}
