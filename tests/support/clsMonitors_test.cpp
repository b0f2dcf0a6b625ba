// Monitor geometry against a fake of the system's monitor
// services that can describe any arrangement of monitors, and once against
// the real Xvfb screen of the test environment (1280 x 1024, one monitor).
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/clsMonitors.h"

namespace {

// Rectangles are in pixels; rect is the whole monitor and work is the part left after the task
// bar.
struct FakeMonitor {
    std::int32_t handle;
    RECT rect;
    RECT work;
};

// Turns a plain integer into a monitor handle, so that tests can compare clsMonitors' handles with
// Primary and Second.
HMONITOR H(std::int32_t h) { return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(h)); }

// Monitors are listed primary first. Every entry point can be made missing,
// and every call is recorded.
class FakeMonitorServices final : public MonitorServices {
public:
    // Order matters: entry 0 is reported as primary by GetMonitorInfoA and is the fallback in
    // Default.
    std::vector<FakeMonitor> monitors;
    // When false, SM_CMONITORS answers 0. The tests show that clsMonitors then skips probing and
    // builds one entry from the screen size.
    bool reportsMonitorCount = true;
    bool hasMonitorFromRect = true;
    bool hasMonitorFromWindow = true;
    bool hasGetMonitorInfo = true;
    // Only the two lookups throw, and only after the missing-function check, so a missing entry
    // point wins over a throw.
    bool throwsOnLookup = false;           // a failure other than a missing function
    bool monitorInfoFails = false;         // GetMonitorInfoA answers FALSE
    // -1 disables the limit. With N, calls 1 to N succeed and call N + 1 throws; a throwing call
    // is not counted.
    int metricCallsBeforeThrow = -1;       // GetSystemMetrics raises after this many calls
    // Read only through ScreenWidthPixels and ScreenHeightPixels, never through the metrics, which
    // come from the monitor rectangles.
    std::int32_t screenWidth = 1920, screenHeight = 1080;
    double tx = 15, ty = 15;
    std::map<HWND, std::int32_t> windowMonitor;

    // Every MonitorFromRect call that reached the lookup, with its rectangle and flags;
    // ProbedPoints reads its left and top.
    std::vector<std::pair<RECT, DWORD>> rectLookups;
    // The cbSize of each GetMonitorInfoA call, recorded before a failure is answered.
    std::vector<DWORD> infoSizes;
    int metricCalls = 0;

    // Apart from the monitor count, each answer is derived from the union of the monitor
    // rectangles. With no monitors the virtual screen is a zero rectangle.
    int GetSystemMetrics(int nIndex) override
    {
        // Checked before counting, so the throwing call does not raise metricCalls.
        if (metricCallsBeforeThrow >= 0 && metricCalls >= metricCallsBeforeThrow)
            throw std::runtime_error("metrics failed");
        ++metricCalls;
        if (nIndex == SM_CMONITORS) return reportsMonitorCount ? static_cast<int>(monitors.size()) : 0;
        RECT box = Bounds();
        switch (nIndex) {
        case SM_XVIRTUALSCREEN: return box.left;
        case SM_YVIRTUALSCREEN: return box.top;
        case SM_CXVIRTUALSCREEN: return box.right - box.left;
        case SM_CYVIRTUALSCREEN: return box.bottom - box.top;
        }
        return 0;
    }

    // Tests only the rectangle's top-left corner against half-open ranges. x = 1920 therefore
    // belongs to a monitor starting at 1920, not to one ending there.
    std::optional<HMONITOR> MonitorFromRect(const RECT& rc, DWORD dwFlags) override
    {
        if (!hasMonitorFromRect) return std::nullopt;
        if (throwsOnLookup) throw std::runtime_error("lookup failed");
        rectLookups.emplace_back(rc, dwFlags);
        for (const auto& m : monitors)
            if (rc.left >= m.rect.left && rc.left < m.rect.right && rc.top >= m.rect.top && rc.top < m.rect.bottom)
                return H(m.handle);
        return Default(dwFlags);
    }

    std::optional<HMONITOR> MonitorFromWindow(HWND hwnd, DWORD dwFlags) override
    {
        if (!hasMonitorFromWindow) return std::nullopt;
        if (throwsOnLookup) throw std::runtime_error("lookup failed");
        // Windows without an entry are treated like points outside every monitor and go to
        // Default.
        auto it = windowMonitor.find(hwnd);
        if (it != windowMonitor.end()) return H(it->second);
        return Default(dwFlags);
    }

    std::optional<BOOL> GetMonitorInfoA(HMONITOR hMonitor, MONITORINFO& info) override
    {
        if (!hasGetMonitorInfo) return std::nullopt;
        infoSizes.push_back(info.cbSize);
        if (monitorInfoFails) return FALSE;
        // Unknown handles, such as -1 or 0, get FALSE; the centring tests rely on that.
        for (size_t i = 0; i < monitors.size(); ++i) {
            if (H(monitors[i].handle) != hMonitor) continue;
            info.rcMonitor = monitors[i].rect;
            info.rcWork = monitors[i].work;
            info.dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
            return TRUE;
        }
        return FALSE;
    }

    std::int32_t ScreenWidthPixels() override { return screenWidth; }
    std::int32_t ScreenHeightPixels() override { return screenHeight; }
    double TwipsPerPixelX() override { return tx; }
    double TwipsPerPixelY() override { return ty; }

    // The points the grid probed, in order.
    std::vector<std::pair<long, long>> ProbedPoints() const
    {
        std::vector<std::pair<long, long>> points;
        for (const auto& [rc, flags] : rectLookups) points.emplace_back(rc.left, rc.top);
        return points;
    }

private:
    // The first monitor seeds the box and later ones widen it. Starting from a zero box would
    // wrongly include the origin when every monitor lies to one side of it.
    RECT Bounds() const
    {
        RECT box{};
        for (size_t i = 0; i < monitors.size(); ++i) {
            const RECT& r = monitors[i].rect;
            if (i == 0) { box = r; continue; }
            box.left = std::min(box.left, r.left);
            box.top = std::min(box.top, r.top);
            box.right = std::max(box.right, r.right);
            box.bottom = std::max(box.bottom, r.bottom);
        }
        return box;
    }
    // MONITOR_DEFAULTTONULL (0), or no monitors at all, gives handle 0. Any other flag, nearest
    // included, gives the primary.
    std::optional<HMONITOR> Default(DWORD dwFlags) const
    {
        if (dwFlags == MONITOR_DEFAULTTONULL || monitors.empty()) return H(0);
        return H(monitors[0].handle);   // primary (nearest is not needed here)
    }
};

// clsMonitors keys its collection by the handle in decimal: 0x10001 is "65537" and 0x20003 is
// "131075".
constexpr std::int32_t Primary = 0x10001;
constexpr std::int32_t Second = 0x20003;

// A 1920 x 1080 monitor with a 40-pixel task bar at the bottom.
FakeMonitor Monitor1080(std::int32_t handle, long left, long top)
{
    // Both rectangles share the same left, top and right; only the work area's bottom is 40 pixels
    // higher.
    return {handle, {left, top, left + 1920, top + 1080}, {left, top, left + 1920, top + 1040}};
}

// Shared so that a test can keep reading rectLookups and changing the monitors after clsMonitors
// holds the same object.
std::shared_ptr<FakeMonitorServices> Fake(std::vector<FakeMonitor> monitors)
{
    auto fake = std::make_shared<FakeMonitorServices>();
    fake->monitors = std::move(monitors);
    return fake;
}

// Keys in collection order, which is the order in which the probing met the monitors.
std::vector<std::wstring> Keys(clsMonitors& m)
{
    std::vector<std::wstring> keys;
    for (const auto& entry : *m.Monitors()) keys.push_back(entry.first);
    return keys;
}

// Rows are outer and columns inner, matching the probing order; each grid corner is offset by
// (320, 240) to give the point actually probed.
std::vector<std::pair<long, long>> Grid(std::vector<long> xs, std::vector<long> ys)
{
    std::vector<std::pair<long, long>> points;
    for (long y : ys)
        for (long x : xs) points.emplace_back(x + 320, y + 240);
    return points;
}

// A window as the fake sees it: a handle, a size in twips, and the moves.
class FakeForm final : public FormGeometry {
public:
    FakeForm(HWND h, double width, double height) : m_hwnd(h), m_width(width), m_height(height) {}
    HWND hwnd() const override { return m_hwnd; }
    double Width() const override { return m_width; }
    double Height() const override { return m_height; }
    void Move(double Left, double Top) override { moves.emplace_back(Left, Top); }
    std::vector<std::pair<double, double>> moves;

private:
    HWND m_hwnd;
    double m_width, m_height;
};

// The remote's window: 138 x 425 pixels at 15 twips per pixel.
constexpr double FormWidth = 2070, FormHeight = 6375;

}  // namespace

TEST(clsMonitors, OneMonitor)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0)});
    clsMonitors m(fake);

    // With a monitor count the desktop is the virtual screen in pixels, not in twips.
    EXPECT_EQ(m.DesktopLeft(), 0);
    EXPECT_EQ(m.DesktopTop(), 0);
    EXPECT_EQ(m.DesktopWidth(), 1920);
    EXPECT_EQ(m.DesktopHeight(), 1080);

    // The corners step 640 across and 480 down from the desktop's corner. Across they include the
    // right edge 1920; down they stop at 960, because 1440 is past 1080.
    EXPECT_EQ(fake->ProbedPoints(), Grid({0, 640, 1280, 1920}, {0, 480, 960}));
    // Each probe is a 1 x 1 rectangle with flags 0, that is MONITOR_DEFAULTTONULL, so points
    // outside every monitor return 0 and are not listed.
    for (const auto& [rc, flags] : fake->rectLookups) {
        EXPECT_EQ(rc.right, rc.left + 1);
        EXPECT_EQ(rc.bottom, rc.top + 1);
        EXPECT_EQ(flags, 0u);
    }

    // Met at 12 grid points, listed once.
    ASSERT_EQ(m.Monitors()->Count(), 1);
    EXPECT_EQ(Keys(m), std::vector<std::wstring>{L"65537"});
    const clsMonitor& mon = *m.Monitors()->Item(L"65537");
    EXPECT_EQ(mon.handle(), Primary);
    EXPECT_EQ(mon.Left(), 0);
    EXPECT_EQ(mon.Top(), 0);
    EXPECT_EQ(mon.Right(), 1920);
    EXPECT_EQ(mon.Bottom(), 1080);
    EXPECT_EQ(mon.Width(), 1920);
    EXPECT_EQ(mon.Height(), 1080);
    EXPECT_EQ(mon.WorkLeft(), 0);
    EXPECT_EQ(mon.WorkTop(), 0);
    EXPECT_EQ(mon.WorkRight(), 1920);
    EXPECT_EQ(mon.WorkBottom(), 1040);
    // 40 is sizeof(MONITORINFO): cbSize, two RECTs and dwFlags.
    for (DWORD size : fake->infoSizes) EXPECT_EQ(size, 40u);
}

TEST(clsMonitors, TwoSideBySidePrimaryLeft)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0), Monitor1080(Second, 1920, 0)});
    clsMonitors m(fake);

    EXPECT_EQ(m.DesktopLeft(), 0);
    EXPECT_EQ(m.DesktopWidth(), 3840);
    EXPECT_EQ(m.DesktopHeight(), 1080);
    // 3840 / 640 + 1 = 7 columns, the last at the right edge.
    EXPECT_EQ(fake->ProbedPoints(), Grid({0, 640, 1280, 1920, 2560, 3200, 3840}, {0, 480, 960}));
    EXPECT_EQ(Keys(m), (std::vector<std::wstring>{L"65537", L"131075"}));
    // Item takes a 1-based position in the order met; position 2 is the monitor right of the
    // primary.
    EXPECT_EQ(m.Monitors()->Item(2)->Left(), 1920);
    EXPECT_EQ(m.Monitors()->Item(2)->Right(), 3840);
}

TEST(clsMonitors, SecondMonitorLeftOfPrimary)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0), Monitor1080(Second, -1920, 0)});
    clsMonitors m(fake);

    EXPECT_EQ(m.DesktopLeft(), -1920);
    EXPECT_EQ(m.DesktopTop(), 0);
    EXPECT_EQ(m.DesktopWidth(), 3840);
    // x runs from -1920 to 3840; the points right of 1920 find nothing.
    EXPECT_EQ(fake->ProbedPoints(),
              Grid({-1920, -1280, -640, 0, 640, 1280, 1920, 2560, 3200, 3840}, {0, 480, 960}));
    // The grid starts at x = -1920, so the left monitor is met first in row one and takes position
    // 1, although it is not primary.
    EXPECT_EQ(Keys(m), (std::vector<std::wstring>{L"131075", L"65537"}));
    EXPECT_EQ(m.Monitors()->Item(1)->Left(), -1920);
    EXPECT_EQ(m.Monitors()->Item(1)->Width(), 1920);
}

TEST(clsMonitors, MonitorsMeetInGridOrderRowByRow)
{
    // A second monitor below the primary enters after it, however far left.
    auto fake = Fake({Monitor1080(Primary, 0, 0), Monitor1080(Second, -1920, 1080)});
    clsMonitors m(fake);
    EXPECT_EQ(m.DesktopTop(), 0);
    EXPECT_EQ(m.DesktopHeight(), 2160);
    // Row one (y 240) lies wholly on the primary; the monitor below is only met in row three (y
    // 1200), so it comes second.
    EXPECT_EQ(Keys(m), (std::vector<std::wstring>{L"65537", L"131075"}));
}

TEST(clsMonitors, MonitorHoldingNoGridPointIsNotListed)
{
    // 400 x 300 right of the primary, at its bottom: the grid points in
    // its column are at y 240, 720 and 1200, all outside it.
    FakeMonitor small{Second, {1920, 780, 2320, 1080}, {1920, 780, 2320, 1080}};
    auto fake = Fake({Monitor1080(Primary, 0, 0), small});
    clsMonitors m(fake);

    EXPECT_EQ(m.DesktopWidth(), 2320);
    EXPECT_EQ(fake->ProbedPoints(), Grid({0, 640, 1280, 1920}, {0, 480, 960}));
    EXPECT_EQ(Keys(m), std::vector<std::wstring>{L"65537"});
    // It is still found by a point inside it.
    EXPECT_EQ(m.GetMonitorFromXYPoint(2000, 900, MONITOR_DEFAULTTONULL), Second);
}

TEST(clsMonitors, NoMonitorCount)
{
    auto fake = Fake({Monitor1080(Primary, -1920, 0)});
    fake->reportsMonitorCount = false;
    fake->screenWidth = 1280;
    fake->screenHeight = 1024;
    clsMonitors m(fake);

    // Without a count the desktop is the screen size, and the monitor at -1920 is never looked at.
    EXPECT_EQ(m.DesktopLeft(), 0);
    EXPECT_EQ(m.DesktopTop(), 0);
    EXPECT_EQ(m.DesktopWidth(), 1280);
    EXPECT_EQ(m.DesktopHeight(), 1024);
    EXPECT_TRUE(fake->rectLookups.empty());

    // One entry with handle 0, keyed "0", whose monitor and work rectangles both equal the screen.
    ASSERT_EQ(Keys(m), std::vector<std::wstring>{L"0"});
    const clsMonitor& only = *m.Monitors()->Item(1);
    EXPECT_EQ(only.handle(), 0);
    EXPECT_EQ(only.Left(), 0);
    EXPECT_EQ(only.Top(), 0);
    EXPECT_EQ(only.Right(), 1280);
    EXPECT_EQ(only.Bottom(), 1024);
    EXPECT_EQ(only.WorkLeft(), 0);
    EXPECT_EQ(only.WorkTop(), 0);
    EXPECT_EQ(only.WorkRight(), 1280);
    EXPECT_EQ(only.WorkBottom(), 1024);
    EXPECT_EQ(only.Width(), 1280);
    EXPECT_EQ(only.Height(), 1024);
}

TEST(clsMonitors, ScreenSizeInPixelsFromTwips)
{
    // Width in twips to the nearest integer, integer-divided by the factor
    // to the nearest integer: at 168 dots per inch (8.57 twips per pixel)
    // 1920 pixels read back as 16457 \ 9 = 1828.
    struct Case { double factor; std::int32_t pixels; std::int32_t want; } cases[] = {
        {15, 1920, 1920}, {12, 1920, 1920}, {1440.0 / 168, 1920, 1828}, {1440.0 / 144, 1366, 1366},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor);
        // No monitors and no count: the desktop and the single entry both come from the screen
        // size alone.
        auto fake = Fake({});
        fake->reportsMonitorCount = false;
        fake->tx = fake->ty = c.factor;
        fake->screenWidth = fake->screenHeight = c.pixels;
        clsMonitors m(fake);
        EXPECT_EQ(m.DesktopWidth(), c.want);
        EXPECT_EQ(m.DesktopHeight(), c.want);
        EXPECT_EQ(m.Monitors()->Item(1)->Right(), c.want);
    }
}

TEST(clsMonitors, GetMonitorFromXYPoint)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0), Monitor1080(Second, 1920, 0)});
    clsMonitors m(fake);
    EXPECT_EQ(m.GetMonitorFromXYPoint(100, 100, MONITOR_DEFAULTTONULL), Primary);
    // The right monitor's left edge belongs to it, because the fake's ranges are half-open.
    EXPECT_EQ(m.GetMonitorFromXYPoint(1920, 0, MONITOR_DEFAULTTONULL), Second);
    EXPECT_EQ(m.GetMonitorFromXYPoint(5000, 100, MONITOR_DEFAULTTONULL), 0);
    EXPECT_EQ(m.GetMonitorFromXYPoint(5000, 100, MONITOR_DEFAULTTOPRIMARY), Primary);
    // (-1, -1) lies left of and above both monitors, so MONITOR_DEFAULTTONULL gives 0.
    EXPECT_EQ(m.GetMonitorFromXYPoint(-1, -1, MONITOR_DEFAULTTONULL), 0);
}

TEST(clsMonitors, GetMonitorFromWindow)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0), Monitor1080(Second, 1920, 0)});
    HWND onSecond = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x30010));
    fake->windowMonitor[onSecond] = Second;
    clsMonitors m(fake);
    EXPECT_EQ(m.GetMonitorFromWindow(onSecond, MONITOR_DEFAULTTONULL), Second);
    // A null window has no entry in windowMonitor, so the flag alone decides between 0 and the
    // primary.
    EXPECT_EQ(m.GetMonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), 0);
    EXPECT_EQ(m.GetMonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), Primary);
}

TEST(clsMonitors, MissingEntryPointsAreNotSupported)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0)});
    fake->hasMonitorFromRect = false;
    fake->hasMonitorFromWindow = false;
    fake->hasGetMonitorInfo = false;
    clsMonitors m(fake);

    // -1 from a lookup means the entry point is missing; 0 would mean no monitor.
    EXPECT_EQ(m.GetMonitorFromXYPoint(100, 100, MONITOR_DEFAULTTONULL), -1);
    EXPECT_EQ(m.GetMonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY), -1);
    // Refresh takes -1 as a handle: one entry, its fields 0.
    ASSERT_EQ(Keys(m), std::vector<std::wstring>{L"-1"});
    const clsMonitor& mon = *m.Monitors()->Item(1);
    EXPECT_EQ(mon.handle(), -1);
    EXPECT_EQ(mon.Right(), 0);
    EXPECT_EQ(mon.Bottom(), 0);
    EXPECT_EQ(mon.WorkRight(), 0);
    EXPECT_EQ(m.DesktopWidth(), 1920);   // GetSystemMetrics is always there

    // Centring falls back to the screen: (28800 - 2070) \ 2, (16200 - 6375) \ 2.
    FakeForm form(nullptr, FormWidth, FormHeight);
    EXPECT_FALSE(m.CenterFormOnMonitor(form));
    ASSERT_EQ(form.moves.size(), 1u);
    // 1920 x 15 = 28800 and 1080 x 15 = 16200: the whole screen, because no work area could be
    // read.
    EXPECT_EQ(form.moves[0], std::make_pair(13365.0, 4912.0));

    FakeForm reference(nullptr, 0, 0);
    FakeForm second(nullptr, FormWidth, FormHeight);
    // The reference window changes nothing when its monitor cannot be looked up.
    EXPECT_FALSE(m.CenterFormOnMonitor(second, &reference));
    ASSERT_EQ(second.moves.size(), 1u);
    EXPECT_EQ(second.moves[0], std::make_pair(13365.0, 4912.0));
}

TEST(clsMonitors, MissingLookupWithMonitorInfoPresentMovesNothing)
{
    // The lookup's -1 is taken as a handle; GetMonitorInfoA refuses it.
    auto fake = Fake({Monitor1080(Primary, 0, 0)});
    fake->hasMonitorFromRect = false;
    clsMonitors m(fake);
    FakeForm form(nullptr, FormWidth, FormHeight);
    EXPECT_FALSE(m.CenterFormOnMonitor(form));
    EXPECT_TRUE(form.moves.empty());
}

TEST(clsMonitors, OtherLookupFailures)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0)});
    clsMonitors m(fake);
    // Set after construction, so the probing in Refresh went through and only the calls below
    // throw.
    fake->throwsOnLookup = true;
    EXPECT_EQ(m.GetMonitorFromXYPoint(100, 100, MONITOR_DEFAULTTONULL), -1);
    // The same failure gives -1 from the point lookup but 0 from the window lookup.
    EXPECT_EQ(m.GetMonitorFromWindow(nullptr, MONITOR_DEFAULTTONULL), 0);
}

TEST(clsMonitors, FailureWhileProbingEndsRefreshQuietly)
{
    // Two monitors stacked; the metrics fail when the second row reads
    // DesktopLeft: what the first row found stays.
    auto fake = Fake({Monitor1080(Primary, 0, 0), Monitor1080(Second, 0, 1080)});
    // Refresh's count check (1), DesktopTop and DesktopHeight (2 each, with
    // their own count checks), row one's DesktopLeft and DesktopWidth (4).
    fake->metricCallsBeforeThrow = 9;
    clsMonitors m(fake);
    EXPECT_EQ(Keys(m), std::vector<std::wstring>{L"65537"});
    // Only the first row, y = 0, was probed; its four columns cover 0 to 1920.
    EXPECT_EQ(fake->ProbedPoints(), Grid({0, 640, 1280, 1920}, {0}));
}

TEST(clsMonitors, CenterOnMonitorWorkAreaFromItsCorner)
{
    // Task bar at the bottom of the primary: the work area is 1920 x 1040.
    auto fake = Fake({Monitor1080(Primary, 0, 0), Monitor1080(Second, -1920, 0)});
    clsMonitors m(fake);
    // Cleared so that only the lookups made while centring are counted.
    fake->rectLookups.clear();

    FakeForm form(nullptr, FormWidth, FormHeight);
    EXPECT_FALSE(m.CenterFormOnMonitor(form));
    // The point 1, 1 with MONITOR_DEFAULTTOPRIMARY.
    ASSERT_EQ(fake->rectLookups.size(), 1u);
    EXPECT_EQ(fake->rectLookups[0].first.left, 1);
    EXPECT_EQ(fake->rectLookups[0].first.top, 1);
    EXPECT_EQ(fake->rectLookups[0].second, static_cast<DWORD>(MONITOR_DEFAULTTOPRIMARY));
    ASSERT_EQ(form.moves.size(), 1u);
    // (28800 - 2070) \ 2 = 13365; (15600 - 6375) \ 2 = 4612 (truncated).
    EXPECT_EQ(form.moves[0], std::make_pair(13365.0, 4612.0));

    // On the reference window's monitor, left of the primary.
    HWND onLeft = reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x40020));
    fake->windowMonitor[onLeft] = Second;
    FakeForm reference(onLeft, 100, 100);
    FakeForm other(nullptr, FormWidth, FormHeight);
    EXPECT_FALSE(m.CenterFormOnMonitor(other, &reference));
    ASSERT_EQ(other.moves.size(), 1u);
    // The reference puts the window on the left monitor, so the left is shifted by its corner,
    // -1920 x 15, and the top stays 0.
    EXPECT_EQ(other.moves[0], std::make_pair(13365.0 - 28800.0, 4612.0));
}

TEST(clsMonitors, CenterWithTaskBarAtTopStartsAtTheMonitorCorner)
{
    FakeMonitor m1{Primary, {0, 0, 1920, 1080}, {0, 40, 1920, 1080}};
    auto fake = Fake({m1});
    // At 12 twips per pixel the work area is 23040 x 12480 twips (1920 x 1040 pixels).
    fake->tx = fake->ty = 12;   // 120 dots per inch
    clsMonitors m(fake);
    FakeForm form(nullptr, 1656.4, 5100.5);
    m.CenterFormOnMonitor(form);
    ASSERT_EQ(form.moves.size(), 1u);
    // (23040 - 1656) \ 2 = 10692; (12480 - 5100) \ 2 = 3690, from top 0, not 40.
    EXPECT_EQ(form.moves[0], std::make_pair(10692.0, 3690.0));
}

TEST(clsMonitors, CenterWithoutMonitorOrInfo)
{
    // No monitor at all: the handle is 0, the window goes to the screen's centre.
    auto none = Fake({});
    none->screenWidth = 1280;
    none->screenHeight = 1024;
    clsMonitors m(none);
    FakeForm form(nullptr, FormWidth, FormHeight);
    // Handle 0 has no monitor info, so the screen's 19200 x 15360 twips is used.
    m.CenterFormOnMonitor(form);
    ASSERT_EQ(form.moves.size(), 1u);
    // (19200 - 2070) \ 2 = 8565; (15360 - 6375) \ 2 = 4492.
    EXPECT_EQ(form.moves[0], std::make_pair(8565.0, 4492.0));

    // GetMonitorInfoA fails: nothing is moved.
    auto failing = Fake({Monitor1080(Primary, 0, 0)});
    clsMonitors f(failing);
    // Set after construction so that Refresh still filled the collection; only centring meets the
    // failure.
    failing->monitorInfoFails = true;
    FakeForm still(nullptr, FormWidth, FormHeight);
    EXPECT_FALSE(f.CenterFormOnMonitor(still));
    EXPECT_TRUE(still.moves.empty());
}

TEST(clsMonitors, CollectionIsKeptUntilRefreshAndBoundsAreAlwaysCurrent)
{
    auto fake = Fake({Monitor1080(Primary, 0, 0)});
    clsMonitors m(fake);
    auto before = m.Monitors();
    ASSERT_EQ(before->Count(), 1);

    fake->monitors.push_back(Monitor1080(Second, 1920, 0));
    // The desktop bounds are asked of the services on every call, so the added monitor shows at
    // once.
    EXPECT_EQ(m.DesktopWidth(), 3840);          // asked again
    EXPECT_EQ(m.Monitors()->Count(), 1);        // not probed again

    m.Refresh();
    EXPECT_EQ(m.Monitors()->Count(), 2);
    EXPECT_NE(m.Monitors(), before);            // the old collection was released
    // The earlier shared pointer keeps the old collection with its one entry.
    EXPECT_EQ(before->Count(), 1);

    m.Monitors(nullptr);
    // Setting the collection to null does not probe again; the next read builds an empty one.
    EXPECT_EQ(m.Monitors()->Count(), 0);        // made empty on first use
}

// ---------------------------------------------------------------------------
// The real screen: the test environment's Xvfb display is 1280 x 1024.

namespace {

// A real window as a form: its size and position in twips at the screen's
// factor (15 at 96 dots per inch).
class WindowForm final : public FormGeometry {
public:
    // Converts a real window's pixel rectangle into twips by multiplying by tpp, and positions
    // back by dividing.
    WindowForm(HWND h, double tpp) : m_hwnd(h), m_tpp(tpp) {}
    HWND hwnd() const override { return m_hwnd; }
    double Width() const override { return Rect().right - Rect().left; }
    double Height() const override { return Rect().bottom - Rect().top; }
    void Move(double Left, double Top) override
    {
        // The twips are truncated to whole pixels; SWP_NOSIZE keeps the size, so only the position
        // changes.
        SetWindowPos(m_hwnd, nullptr, static_cast<int>(Left / m_tpp), static_cast<int>(Top / m_tpp), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT PixelRect() const
    {
        RECT r{};
        GetWindowRect(m_hwnd, &r);
        return r;
    }

private:
    // Each edge is truncated to a whole LONG after scaling, so sizes in twips are whole numbers.
    RECT Rect() const
    {
        RECT r = PixelRect();
        return {static_cast<LONG>(r.left * m_tpp), static_cast<LONG>(r.top * m_tpp),
                static_cast<LONG>(r.right * m_tpp), static_cast<LONG>(r.bottom * m_tpp)};
    }
    HWND m_hwnd;
    double m_tpp;
};

}  // namespace

TEST(clsMonitorsRealScreen, OneMonitorOfTheTestDisplay)
{
    // With no services given, clsMonitors asks the real system, so these values depend on the test
    // display.
    clsMonitors m;
    EXPECT_EQ(m.DesktopLeft(), 0);
    EXPECT_EQ(m.DesktopTop(), 0);
    EXPECT_EQ(m.DesktopWidth(), 1280);
    EXPECT_EQ(m.DesktopHeight(), 1024);

    ASSERT_EQ(m.Monitors()->Count(), 1);
    const clsMonitor& mon = *m.Monitors()->Item(1);
    EXPECT_NE(mon.handle(), 0);
    EXPECT_NE(mon.handle(), -1);
    // The key is the handle in decimal, as with the fake.
    EXPECT_EQ(m.Monitors()->Key(1), std::to_wstring(mon.handle()));
    EXPECT_EQ(mon.Left(), 0);
    EXPECT_EQ(mon.Top(), 0);
    EXPECT_EQ(mon.Right(), 1280);
    EXPECT_EQ(mon.Bottom(), 1024);
    EXPECT_EQ(mon.Width(), 1280);
    EXPECT_EQ(mon.Height(), 1024);
    EXPECT_GE(mon.WorkLeft(), 0);
    EXPECT_GE(mon.WorkTop(), 0);
    EXPECT_LE(mon.WorkRight(), 1280);
    EXPECT_LE(mon.WorkBottom(), 1024);
    EXPECT_GT(mon.WorkRight(), mon.WorkLeft());
    EXPECT_GT(mon.WorkBottom(), mon.WorkTop());

    EXPECT_EQ(m.GetMonitorFromXYPoint(-5000, -5000, MONITOR_DEFAULTTONULL), 0);
    // Far outside the screen: 0 with MONITOR_DEFAULTTONULL, the only monitor with
    // MONITOR_DEFAULTTOPRIMARY.
    EXPECT_EQ(m.GetMonitorFromXYPoint(-5000, -5000, MONITOR_DEFAULTTOPRIMARY), mon.handle());
    EXPECT_EQ(m.GetMonitorFromXYPoint(640, 512, MONITOR_DEFAULTTONULL), mon.handle());
}

TEST(clsMonitorsRealScreen, CentresARealWindowOnTheWorkArea)
{
    auto services = SystemMonitorServices();
    const double tpp = services->TwipsPerPixelX();
    EXPECT_EQ(services->ScreenWidthPixels(), 1280);
    EXPECT_EQ(services->ScreenHeightPixels(), 1024);

    HWND hwnd = CreateWindowExA(WS_EX_TOOLWINDOW, "STATIC", "monitor test", WS_POPUP, 10, 20, 200, 100, nullptr,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr);
    clsMonitors m;
    const clsMonitor& mon = *m.Monitors()->Item(1);
    EXPECT_EQ(m.GetMonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL), mon.handle());

    WindowForm form(hwnd, tpp);
    // The window is its own reference, so the monitor comes from its window handle rather than
    // from the point (1, 1).
    EXPECT_FALSE(m.CenterFormOnMonitor(form, &form));
    const RECT r = form.PixelRect();
    // The expected position repeats the centring: the work size in twips rounded, the window size
    // truncated, halved, then offset by the monitor's corner (not the work area's), and divided
    // back to pixels by Move.
    const long workW = static_cast<long>((mon.WorkRight() - mon.WorkLeft()) * tpp + 0.5);
    const long workH = static_cast<long>((mon.WorkBottom() - mon.WorkTop()) * tpp + 0.5);
    const long w = static_cast<long>(200 * tpp), h = static_cast<long>(100 * tpp);
    EXPECT_EQ(r.left, static_cast<long>(((workW - w) / 2 + mon.Left() * tpp) / tpp));
    EXPECT_EQ(r.top, static_cast<long>(((workH - h) / 2 + mon.Top() * tpp) / tpp));
    // Centring only moves the window; its 200-pixel width is unchanged.
    EXPECT_EQ(r.right - r.left, 200);
    DestroyWindow(hwnd);
}
