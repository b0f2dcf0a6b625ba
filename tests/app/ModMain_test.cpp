// Stored settings: the inside-test at its bounds, the reading of stored
// positions, and the four routines against the test prefix's registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "AppTestSupport.h"

#include <sddl.h>

#include "app/ModMain.h"
#include "players/Settings.h"
#include "support/clsMonitors.h"

namespace {

using namespace apptest;
using ModMain::DesktopBounds;

struct InsideCase {
    const char* what;
    DesktopBounds desktop;
    double L, T;
    bool inside;
};

TEST(InsideTest, BoundsAreInclusiveAndUseTheDesktopsWidthAndHeight)
{
    // A window of 2070 x 6360 twips at 15 twips per pixel.
    const double W = 2070, H = 6360;
    const DesktopBounds single{0, 0, 1280, 1024};
    const DesktopBounds leftOfPrimary{-1920, 0, 3200, 1080};   // a 1920 monitor left of a 1280 primary
    const InsideCase cases[] = {
        {"top left corner", single, 0, 0, true},
        {"one twip left", single, -1, 0, false},
        {"one twip above", single, 0, -1, false},
        {"right limit", single, 1280 * 15 - W, 0, true},
        {"one twip past the right limit", single, 1280 * 15 - W + 1, 0, false},
        {"bottom limit", single, 0, 1024 * 15 - H, true},
        {"one twip past the bottom limit", single, 0, 1024 * 15 - H + 1, false},
        {"left edge of the left monitor", leftOfPrimary, -1920 * 15, 0, true},
        {"left of the left monitor", leftOfPrimary, -1920 * 15 - 1, 0, false},
        {"between the right edge and DW*tx-W", leftOfPrimary, (-1920 + 3200) * 15 - W + 15, 0, true},
        {"at DW*tx-W", leftOfPrimary, 3200 * 15 - W, 0, true},
        {"past DW*tx-W", leftOfPrimary, 3200 * 15 - W + 1, 0, false},
    };
    for (const InsideCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ModMain::IsInsideDesktop(c.L, c.T, c.desktop, 15, 15, W, H), c.inside);
    }
}

TEST(StoredPosition, ReadsAsNearestIntegerHalvesToEven)
{
    const std::pair<const wchar_t*, std::int32_t> cases[] = {
        {L"1500", 1500}, {L"-1500", -1500}, {L" 42 ", 42},   {L"2.5", 2},      {L"3.5", 4},
        {L"-2.5", -2},   {L"7.49", 7},      {L"1e3", 1000},  {L"", 0},         {L"abc", 0},
        {L"12abc", 0},   {L"99999999999", 0},
    };
    for (auto [text, value] : cases) {
        SCOPED_TRACE(testing::Message() << "text " << std::string(text, text + wcslen(text)));
        EXPECT_EQ(ModMain::PositionFromText(text), value);
    }
}

class Settings : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        m_window = CreateWindowExA(0, "STATIC", "FrmMain", WS_POPUP, 100, 100, 138, 424, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        m_box = CreateWindowExA(0, "EDIT", "", WS_CHILD, 0, 0, 80, 16, m_window, nullptr, GetModuleHandleA(nullptr),
                                nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(m_window);
        AppTest::TearDown();
    }
    POINT Position() const
    {
        RECT r{};
        GetWindowRect(m_window, &r);
        return {r.left, r.top};
    }
    void Place(int x, int y) { SetWindowPos(m_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER); }

    HWND m_window = nullptr;
    HWND m_box = nullptr;
};

TEST_F(Settings, DeviceAddressRoundTripAndEmptyWhenNothingStored)
{
    EXPECT_EQ(ModMain::ReadDeviceAddress(), L"");
    ModMain::SetText(m_box, L"stale");
    ModMain::LoadDeviceAddress(m_box);
    EXPECT_EQ(ModMain::WindowText(m_box), L"");   // replaced even with nothing stored

    ModMain::SetText(m_box, L"192.168.1.23");
    ModMain::SaveDeviceAddress(m_box);
    EXPECT_EQ(StoredValue("RokuIP"), "192.168.1.23");
    EXPECT_EQ(ModMain::ReadDeviceAddress(), L"192.168.1.23");

    ModMain::SetText(m_box, L"");
    ModMain::LoadDeviceAddress(m_box);
    EXPECT_EQ(ModMain::WindowText(m_box), L"192.168.1.23");

    // An empty address stored is nothing for the load to find either.
    ModMain::SetText(m_box, L"");
    ModMain::SaveDeviceAddress(m_box);
    EXPECT_EQ(ModMain::ReadDeviceAddress(), L"");
}

TEST_F(Settings, RestoreUsesOnlyPositionsInsideTheDesktop)
{
    const int screenW = GetSystemMetrics(SM_CXVIRTUALSCREEN), screenH = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    const int rightLimit = screenW * 15 - 138 * 15, bottomLimit = screenH * 15 - 424 * 15;
    struct Case {
        const char* what;
        std::optional<std::string> x;   // Top
        std::optional<std::string> y;   // Left
        POINT expected;
    };
    const Case cases[] = {
        {"nothing stored stays", std::nullopt, std::nullopt, {100, 100}},
        {"stored position", "3000", "1500", {100, 200}},
        {"only the top stored: left 0", "1500", std::nullopt, {0, 100}},
        {"both damaged read as 0, 0", "abc", "12x", {0, 0}},
        {"far outside stays", "999999", "999999", {100, 100}},
        {"negative stays", "0", "-15", {100, 100}},
        {"left exactly at the limit", "0", std::to_string(rightLimit), {rightLimit / 15, 0}},
        {"one twip past the limit stays", "0", std::to_string(rightLimit + 1), {100, 100}},
        {"top exactly at the limit", std::to_string(bottomLimit), "0", {0, bottomLimit / 15}},
        {"half a twip rounds to even", "1502.5", "1497.5", {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSettings();
        if (c.x) StoreValue("FrmMain_x", *c.x);
        if (c.y) StoreValue("FrmMain_y", *c.y);
        Place(100, 100);
        ModMain::RestoreFormPosition(m_window, L"FrmMain");
        POINT at = Position();
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

// Monitors as a list of rectangles, primary first: the virtual desktop is
// their bounding box, and a rectangle meets the monitor it overlaps most,
// as the system answers.
class MonitorLayout final : public MonitorServices {
public:
    explicit MonitorLayout(std::vector<RECT> monitors) : m_monitors(std::move(monitors)) {}

    int GetSystemMetrics(int nIndex) override
    {
        RECT box = m_monitors[0];
        for (const RECT& r : m_monitors) UnionRect(&box, &box, &r);
        switch (nIndex) {
        case SM_CMONITORS: return static_cast<int>(m_monitors.size());
        case SM_XVIRTUALSCREEN: return box.left;
        case SM_YVIRTUALSCREEN: return box.top;
        case SM_CXVIRTUALSCREEN: return box.right - box.left;
        case SM_CYVIRTUALSCREEN: return box.bottom - box.top;
        case SM_CXSCREEN: return m_monitors[0].right - m_monitors[0].left;
        case SM_CYSCREEN: return m_monitors[0].bottom - m_monitors[0].top;
        }
        return 0;
    }
    std::optional<HMONITOR> MonitorFromRect(const RECT& rc, DWORD) override
    {
        std::size_t best = 0;
        long bestArea = 0;
        for (std::size_t i = 0; i < m_monitors.size(); ++i) {
            RECT common{};
            if (!IntersectRect(&common, &rc, &m_monitors[i])) continue;
            long area = (common.right - common.left) * (common.bottom - common.top);
            if (area > bestArea) best = i + 1, bestArea = area;
        }
        return reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(best));   // 0: none
    }
    std::optional<HMONITOR> MonitorFromWindow(HWND, DWORD) override { return std::nullopt; }
    std::optional<BOOL> GetMonitorInfoA(HMONITOR hMonitor, MONITORINFO& info) override
    {
        std::size_t i = static_cast<std::size_t>(reinterpret_cast<std::intptr_t>(hMonitor));
        if (i == 0 || i > m_monitors.size()) return FALSE;
        info.rcMonitor = info.rcWork = m_monitors[i - 1];
        info.dwFlags = i == 1 ? MONITORINFOF_PRIMARY : 0;
        return TRUE;
    }
    std::int32_t ScreenWidthPixels() override { return GetSystemMetrics(SM_CXSCREEN); }
    std::int32_t ScreenHeightPixels() override { return GetSystemMetrics(SM_CYSCREEN); }
    double TwipsPerPixelX() override { return 15; }
    double TwipsPerPixelY() override { return 15; }

private:
    std::vector<RECT> m_monitors;
};

TEST_F(Settings, RestoreNeedsTheWindowToMeetAMonitor)
{
    // A 1920 x 1080 primary with a 1280 x 600 monitor to its right whose top
    // lies 480 pixels lower: the corner above the smaller one is a gap.
    const std::vector<RECT> gap = {{0, 0, 1920, 1080}, {1920, 480, 3200, 1080}};
    // A 1920 x 1080 monitor left of a 1280 x 1024 primary: the inside-test
    // allows a left up to 3200 - 138 pixels, the real right edge is at 1280.
    const std::vector<RECT> leftOfPrimary = {{0, 0, 1280, 1024}, {-1920, 0, 0, 1080}};
    struct Case {
        const char* what;
        const std::vector<RECT>& monitors;
        int left, top;   // pixels
        bool moves;
    };
    const Case cases[] = {
        {"in the gap above the smaller monitor", gap, 2000, 0, false},
        {"in the gap, touching the smaller monitor's top row", gap, 2000, 57, true},
        {"on the smaller monitor", gap, 2000, 500, true},
        {"across the seam of both", gap, 1850, 0, true},
        {"right of the primary's real edge", leftOfPrimary, 1500, 100, false},
        {"one pixel over the primary's real edge", leftOfPrimary, 1279, 100, true},
        {"on the monitor left of the primary", leftOfPrimary, -1500, 100, true},
        {"on the primary", leftOfPrimary, 300, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSettings();
        StoreValue("FrmMain_x", std::to_string(c.top * 15));
        StoreValue("FrmMain_y", std::to_string(c.left * 15));
        Place(100, 100);
        ModMain::RestoreFormPosition(m_window, L"FrmMain", std::make_shared<MonitorLayout>(c.monitors));
        POINT at = Position();
        POINT expected = c.moves ? POINT{c.left, c.top} : POINT{100, 100};
        EXPECT_EQ(at.x, expected.x);
        EXPECT_EQ(at.y, expected.y);
    }
}

TEST_F(Settings, SaveWritesBothValuesOnlyInsideTheDesktop)
{
    ModMain::SaveFormPosition(m_window, L"FrmMain", L"1500", L"3000");
    EXPECT_EQ(StoredValue("FrmMain_x"), "1500");   // the top
    EXPECT_EQ(StoredValue("FrmMain_y"), "3000");   // the left

    // Partly outside: nothing is written, the earlier values stay.
    ModMain::SaveFormPosition(m_window, L"FrmMain", L"1500", L"-1");
    ModMain::SaveFormPosition(m_window, L"FrmMain", L"99999", L"0");
    EXPECT_EQ(StoredValue("FrmMain_x"), "1500");
    EXPECT_EQ(StoredValue("FrmMain_y"), "3000");

    // Texts that are no numbers leave the test unanswered: written as passed.
    ModMain::SaveFormPosition(m_window, L"FrmMain", L"top?", L"left?");
    EXPECT_EQ(StoredValue("FrmMain_x"), "top?");
    EXPECT_EQ(StoredValue("FrmMain_y"), "left?");

    ModMain::DesktopBounds desktop = ModMain::LastDesktopBounds();
    EXPECT_EQ(desktop.Width, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    EXPECT_EQ(desktop.Height, GetSystemMetrics(SM_CYVIRTUALSCREEN));
}

// Twips taken at another DPI (the value beside the two) come back as the
// same pixels at this screen's 96 DPI; without one, or with one that is no
// positive number, they are read at the screen's DPI, as earlier builds
// wrote and read them.
TEST_F(Settings, RestoreConvertsFromTheDpiThePositionWasTakenAt)
{
    struct Case {
        const char* what;
        std::optional<std::string> dpi;
        POINT expected;
    };
    // Top 1800 and left 1200 twips.
    const Case cases[] = {
        {"no DPI stored", std::nullopt, {80, 120}},
        {"taken at 96", "96", {80, 120}},
        {"taken at 144", "144", {120, 180}},
        {"taken at 192", "192", {160, 240}},
        {"taken at 120", "120", {100, 150}},
        {"taken at 72", "72", {60, 90}},
        {"zero", "0", {80, 120}},
        {"negative", "-144", {80, 120}},
        {"no number", "big", {80, 120}},
        {"far outside once converted", "9600", {100, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSettings();
        StoreValue("FrmMain_x", "1800");
        StoreValue("FrmMain_y", "1200");
        if (c.dpi) StoreValue("FrmMain_dpi", *c.dpi);
        Place(100, 100);
        ModMain::RestoreFormPosition(m_window, L"FrmMain");
        POINT at = Position();
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

TEST_F(Settings, SaveRecordsTheDpiBesideThePosition)
{
    StoreValue("FrmMain_dpi", "144");
    ModMain::SaveFormPosition(m_window, L"FrmMain", L"1500", L"3000");
    EXPECT_EQ(StoredValue("FrmMain_dpi"), "96");
    // A position outside writes nothing, its DPI included.
    StoreValue("FrmMain_dpi", "144");
    ModMain::SaveFormPosition(m_window, L"FrmMain", L"1500", L"-1");
    EXPECT_EQ(StoredValue("FrmMain_dpi"), "144");
    EXPECT_EQ(StoredValue("FrmMain_y"), "3000");
}

// The settings key made read-only for as long as it lives: its security
// denies everyone the setting of values and the making of subkeys, as a
// policy or another account's key would; the key's owner may still change
// its security, which puts writing back.
class ReadOnlyKey {
public:
    explicit ReadOnlyKey(const char* path)
    {
        if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, READ_CONTROL | WRITE_DAC, &m_key) != ERROR_SUCCESS) return;
        // KEY_SET_VALUE | KEY_CREATE_SUB_KEY denied, everything else allowed.
        Apply("D:(D;;0x6;;;WD)(A;;KA;;;WD)");
    }
    ~ReadOnlyKey()
    {
        if (!m_key) return;
        Apply("D:(A;;KA;;;WD)");
        RegCloseKey(m_key);
    }
    ReadOnlyKey(const ReadOnlyKey&) = delete;
    ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

private:
    void Apply(const char* sddl)
    {
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr)) return;
        RegSetKeySecurity(m_key, DACL_SECURITY_INFORMATION, sd);
        LocalFree(sd);
    }
    HKEY m_key = nullptr;
};

// Every write of the settings fails (the key is read-only): what was stored
// before stays exactly as it was, and each routine returns as usual.
TEST_F(Settings, FailedWritesLeaveTheStoreAlone)
{
    StoreValue("RokuIP", "10.1.1.1");
    StoreValue("FrmMain_x", "15");
    StoreValue("FrmMain_y", "30");
    StoreValue("FrmMain_dpi", "144");
    {
        ReadOnlyKey readOnly(SettingsKey);
        // The writes below do fail.
        HKEY probe = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, KEY_SET_VALUE, &probe), ERROR_ACCESS_DENIED);

        ModMain::SetText(m_box, L"10.2.2.2");
        ModMain::SaveDeviceAddress(m_box);
        ModMain::SaveFormPosition(m_window, L"FrmMain", L"45", L"60");
        ::Settings::WriteTexts({{L"RokuIP", L"10.3.3.3"}, {L"FrmMain_x", L""}, {L"Added", L"1"}});
    }
    EXPECT_EQ(StoredValue("RokuIP"), "10.1.1.1");
    EXPECT_EQ(StoredValue("FrmMain_x"), "15");
    EXPECT_EQ(StoredValue("FrmMain_y"), "30");
    EXPECT_EQ(StoredValue("FrmMain_dpi"), "144");
    EXPECT_FALSE(StoredValue("Added"));
    // Writable again, the same routines write.
    ModMain::SaveFormPosition(m_window, L"FrmMain", L"45", L"60");
    EXPECT_EQ(StoredValue("FrmMain_x"), "45");
}

}  // namespace
