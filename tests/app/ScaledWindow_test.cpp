// The window at 150 % and 200 %: a test program of its own runs under a Wine
// prefix of its own whose display is set to 144 and then 192 DPI (the
// registry value HKCU\Control Panel\Desktop LogPixels, which Wine reads when
// a program starts), so every other test keeps the default prefix at 96
// DPI. There the key areas lie over their drawn keys, the picture is the
// scale's own (not stretched), the corners and notches are keyed out, and a
// stored position brings the window back to the same place, also one taken
// at 96 DPI before the scale changed. A DPI change
// sent to a window at 96 DPI redraws it at the new scale.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <commctrl.h>

#include <cmath>
#include <cstdlib>

#include "resources/resource.h"
#include "support/DisplayScale.h"
#include "support/RemoteLayout.h"

namespace {

using namespace apptest;

COLORREF ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Run only by ScaledWindow.At144And192Dpi, in the scaled prefix.
TEST(ScaledChild, DISABLED_KeysPictureOutlineAndStoredPosition)
{
    const char* wanted = std::getenv("TAVELIN_SCALED_DPI");
    ASSERT_NE(wanted, nullptr);
    const int dpi = ScreenDpi();
    ASSERT_EQ(dpi, std::atoi(wanted)) << "the prefix's display is not at the DPI asked for";
    const int p = DisplayScale::ScaleForDpi(dpi);
    ClearSettings();

    // A green backdrop behind the remote shows through its keyed-out pixels.
    HWND backdrop = GreenBackdrop();

    auto form = std::make_unique<FrmMain>(TestSeams(UnusedPort()));
    ASSERT_TRUE(form->Show(SW_SHOWNORMAL));
    SetWindowPos(form->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpFor(300);
    RECT client{};
    GetClientRect(form->hwnd(), &client);
    EXPECT_EQ(client.right, RemoteLayout::WidthAt(p));
    EXPECT_EQ(client.bottom, DisplayScale::ScaleEdge(424, p));
    RECT w{};
    GetWindowRect(form->hwnd(), &w);

    // The picture of the scale, pixel for pixel.
    HBITMAP picture = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(2000 + p),
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(picture, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, picture);

    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i << " at " << dpi << " DPI");
        HWND area = Control(*form, FrmMain::IdButton0 + i);
        RECT r{};
        GetWindowRect(area, &r);
        MapWindowPoints(nullptr, form->hwnd(), reinterpret_cast<POINT*>(&r), 2);
        const DisplayScale::PixelRect k = DisplayScale::ScaleRect(RemoteLayout::Keys[i], p);
        EXPECT_EQ(r.left, k.left);
        EXPECT_EQ(r.top, k.top);
        EXPECT_EQ(r.right, k.right);
        EXPECT_EQ(r.bottom, k.bottom);
        const RemoteLayout::Point c = RemoteLayout::KeyCentre(i, p);
        POINT at{static_cast<LONG>(c.x), static_cast<LONG>(c.y)};
        EXPECT_EQ(ChildWindowFromPointEx(form->hwnd(), at, CWP_SKIPINVISIBLE), area);
        EXPECT_EQ(ScreenPixel(w.left + at.x, w.top + at.y), GetPixel(memory, at.x, at.y));
    }
    // The bare surface below the keys is the scale's picture too.
    for (POINT at : {POINT{DisplayScale::ScaleEdge(69, p), DisplayScale::ScaleEdge(232, p)},
                     POINT{DisplayScale::ScaleEdge(5, p), DisplayScale::ScaleEdge(232, p)}})
        EXPECT_EQ(ScreenPixel(w.left + at.x, w.top + at.y), GetPixel(memory, at.x, at.y));

    // Corners and notches keyed out, at the scale's size: along the last row
    // and the notch's rows the screen shows the backdrop where the scale's
    // picture is magenta and the picture elsewhere.
    const int notch = DisplayScale::ScaleEdge(RemoteLayout::NotchRow, p);
    for (int y : {static_cast<int>(client.bottom - 1), notch}) {
        SCOPED_TRACE(testing::Message() << "row " << y);
        int keyed = 0, wrong = 0;
        for (int x = 0; x < client.right; ++x) {
            COLORREF drawn = GetPixel(memory, x, y);
            bool magenta = drawn == RGB(255, 0, 255);
            keyed += magenta;
            wrong += ScreenPixel(w.left + x, w.top + y) != (magenta ? RGB(0, 255, 0) : drawn);
        }
        EXPECT_GE(keyed, 2);   // both sides
        EXPECT_EQ(wrong, 0);
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
    DestroyWindow(backdrop);

    // A position stored as the window stores it at this DPI brings a new
    // window back to the same pixels (the whole window on the 1280 x 1024
    // screen, or nothing is stored).
    const double tpp = DisplayScale::TwipsPerPixel(dpi);
    for (POINT place : {POINT{101, 77}, POINT{600, 120}}) {
        SCOPED_TRACE(testing::Message() << "stored at " << place.x << ", " << place.y);
        ModMain::SaveFormPosition(form->hwnd(), L"FrmMain", std::to_wstring(std::lround(place.y * tpp)),
                                  std::to_wstring(std::lround(place.x * tpp)));
        auto again = std::make_unique<FrmMain>(TestSeams(UnusedPort()));
        ASSERT_TRUE(again->Show(SW_SHOWNORMAL));
        RECT r{};
        GetWindowRect(again->hwnd(), &r);
        EXPECT_EQ(r.left, place.x);
        EXPECT_EQ(r.top, place.y);
    }
    // Stored at 96 DPI before the display's scale changed: the same pixels.
    // Stored by an earlier build, without the DPI beside: read at this
    // screen's DPI, as that build read it.
    struct Stored {
        const char* what;
        std::string top, left;
        const char* dpi;
        POINT expected;
    };
    const Stored stored[] = {
        {"taken at 96 DPI", "1500", "3000", "96", {200, 100}},
        {"by an earlier build", std::to_string(std::lround(120 * tpp)), std::to_string(std::lround(90 * tpp)),
         nullptr, {90, 120}},
    };
    for (const Stored& s : stored) {
        SCOPED_TRACE(s.what);
        ClearSettings();
        StoreValue("FrmMain_x", s.top);
        StoreValue("FrmMain_y", s.left);
        if (s.dpi) StoreValue("FrmMain_dpi", s.dpi);
        auto again = std::make_unique<FrmMain>(TestSeams(UnusedPort()));
        ASSERT_TRUE(again->Show(SW_SHOWNORMAL));
        RECT r{};
        GetWindowRect(again->hwnd(), &r);
        EXPECT_EQ(r.left, s.expected.x);
        EXPECT_EQ(r.top, s.expected.y);
    }
    form.reset();
    ClearSettings();
}

// Moved to a monitor of another scale (the system's WM_DPICHANGED, sent
// here as the system would): the window takes the suggested place and the
// new scale's size, key areas and picture; back at 96 DPI it is as before.
class DpiChange : public AppTest {};

TEST_F(DpiChange, RedrawsAtTheNewScaleInTheSuggestedPlaceAndBack)
{
    FrmMain form(TestSeams(UnusedPort()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::PumpMessages();
    ASSERT_EQ(ScreenDpi(), 96) << "the default test prefix stays at 96 DPI";
    auto places = [&] {
        std::vector<RECT> rects;
        for (HWND child = GetWindow(form.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT r{};
            GetWindowRect(child, &r);
            MapWindowPoints(nullptr, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
            rects.push_back(r);
        }
        return rects;
    };
    RECT before{};
    GetWindowRect(form.hwnd(), &before);
    const std::vector<RECT> at100 = places();

    RECT suggested{before.left + 10, before.top + 5, before.left + 10 + 276, before.top + 5 + 848};
    SendMessageA(form.hwnd(), 0x02E0, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    PumpFor(200);
    RECT w{};
    GetWindowRect(form.hwnd(), &w);
    EXPECT_EQ(w.left, suggested.left);
    EXPECT_EQ(w.top, suggested.top);
    RECT client{};
    GetClientRect(form.hwnd(), &client);
    EXPECT_EQ(client.right, RemoteLayout::WidthAt(200));
    EXPECT_EQ(client.bottom, DisplayScale::ScaleEdge(424, 200));
    HBITMAP picture = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_REMOTE_200),
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(picture, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, picture);
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        HWND area = Control(form, FrmMain::IdButton0 + i);
        RECT r{};
        GetWindowRect(area, &r);
        MapWindowPoints(nullptr, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
        const DisplayScale::PixelRect k = DisplayScale::ScaleRect(RemoteLayout::Keys[i], 200);
        EXPECT_EQ(r.left, k.left);
        EXPECT_EQ(r.top, k.top);
        EXPECT_EQ(r.right, k.right);
        EXPECT_EQ(r.bottom, k.bottom);
        const RemoteLayout::Point c = RemoteLayout::KeyCentre(i, 200);
        POINT at{static_cast<LONG>(c.x), static_cast<LONG>(c.y)};
        EXPECT_EQ(ScreenPixel(w.left + at.x, w.top + at.y), GetPixel(memory, at.x, at.y));
    }
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);

    RECT back{before.left, before.top, before.right, before.bottom};
    SendMessageA(form.hwnd(), 0x02E0, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    PumpFor(200);
    RECT after{};
    GetWindowRect(form.hwnd(), &after);
    EXPECT_TRUE(EqualRect(&after, &before));
    const std::vector<RECT> again = places();
    ASSERT_EQ(again.size(), at100.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(EqualRect(&again[i], &at100[i])) << "child " << i;
}

// The host path of a file this program sees through drive Z:.
std::string HostPath(std::string windows)
{
    if (windows.size() > 2 && windows[1] == ':') windows.erase(0, 2);
    std::replace(windows.begin(), windows.end(), '\\', '/');
    return windows;
}

class ScaledWindow : public AppTest {};

TEST_F(ScaledWindow, At144And192Dpi)
{
    if (GetFileAttributesA("Z:\\bin\\sh") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no host shell";
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string program = HostPath(exe);
    const std::string build = program.substr(0, program.rfind("/bin/"));
    const std::string prefix = build + "/wineprefix-scaled";
    for (int dpi : {144, 192}) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        const std::string marker = "/tmp/tavelin-scaled-" + std::to_string(GetCurrentProcessId()) + "-" +
                                   std::to_string(dpi);
        // The nested Wine must not find this session's server.
        const std::string script =
            "unset WINESERVERSOCKET WINELOADERNOEXEC WINEPRELOADRESERVE; export WINEPREFIX=" + prefix +
            " WINEDEBUG=-all TAVELIN_SCALED_DPI=" + std::to_string(dpi) +
            "; if [ ! -f $WINEPREFIX/.tavelin-ready ]; then mkdir -p $WINEPREFIX; wineboot -i >/dev/null 2>&1; "
            "wine reg add 'HKCU\\Software\\Wine\\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1; "
            "touch $WINEPREFIX/.tavelin-ready; fi; "
            "wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d " + std::to_string(dpi) +
            " /f >/dev/null 2>&1; wine " + program +
            " --gtest_filter=ScaledChild.* --gtest_also_run_disabled_tests > " + marker + ".out 2>&1; echo $? > " +
            marker + ".tmp; wineserver -k; mv " + marker + ".tmp " + marker;
        std::string command = "/bin/sh -c \"" + script + "\"";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        std::string seen = "Z:" + marker;
        std::replace(seen.begin(), seen.end(), '/', '\\');
        ASSERT_TRUE(PumpUntil([&] { return GetFileAttributesA(seen.c_str()) != INVALID_FILE_ATTRIBUTES; }, 100000));
        char code[16] = {};
        HANDLE f = CreateFileA(seen.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD got = 0;
        if (f != INVALID_HANDLE_VALUE) {
            ReadFile(f, code, sizeof code - 1, &got, nullptr);
            CloseHandle(f);
        }
        std::string output;
        std::string outPath = seen + ".out";
        HANDLE o = CreateFileA(outPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (o != INVALID_HANDLE_VALUE) {
            char buffer[8192];
            DWORD n = 0;
            while (ReadFile(o, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
            CloseHandle(o);
        }
        DeleteFileA(seen.c_str());
        DeleteFileA(outPath.c_str());
        EXPECT_EQ(std::atoi(code), 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

}  // namespace
