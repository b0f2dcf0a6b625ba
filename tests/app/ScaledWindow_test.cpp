// The window at DPIs from 96 to 288, on the system's steps and between
// them: this test program runs again under a Wine prefix of its own whose
// display is set to each DPI in turn (tools/scaled-run), so every other
// test keeps the default prefix at 96 DPI. There the window's size follows
// the exact scale, each key area's centre hits it and shows its drawn key
// on screen, the backdrop shows through exactly the keyed-out pixels, each
// caption fits its control in the control's font, and a stored position
// brings the window back to the same place, also one taken at 96 DPI
// before the scale changed. A DPI change sent to a window at 96 DPI redraws
// it at the new DPI, and back at 96 it is as before.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <commctrl.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/StoredPicture.h"
#include "players/HttpPlayerLink.h"
#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"
#include "skin/RemotePicture.h"

namespace {

using namespace apptest;

int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The window's own pixels, read from the screen: the rectangle `r` of the
// screen as 0x00RRGGBB rows, top first (0 where it lies off the screen).
std::vector<std::uint32_t> ScreenPixels(const RECT& r)
{
    const int width = r.right - r.left, height = r.bottom - r.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<std::uint32_t> pixels;
    if (!bitmap || !bits) return pixels;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT shown{};
    const RECT whole{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    IntersectRect(&shown, &r, &whole);
    BitBlt(memory, shown.left - r.left, shown.top - r.top, shown.right - shown.left, shown.bottom - shown.top, screen,
           shown.left, shown.top, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const std::uint32_t*>(bits);
    pixels.assign(p, p + static_cast<std::size_t>(width) * height);
    for (std::uint32_t& px : pixels) px &= 0x00FFFFFF;
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    DeleteObject(bitmap);
    return pixels;
}

// The size of `text` laid out in `font` with `format` within `width`
// pixels (DT_CALCRECT: wrapped text takes the height it needs).
SIZE TextExtent(HFONT font, const std::wstring& text, UINT format, int width)
{
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font);
    RECT r{0, 0, width, 0};
    DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT | DT_NOPREFIX);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

RECT PlaceInForm(const FrmMain& form, HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

constexpr std::uint32_t Green = 0x0000FF00;

// Run only by ScaledWindow.AtItsDpi, in the scaled prefix.
TEST(ScaledChild, DISABLED_KeysPictureOutlineTextAndStoredPosition)
{
    const char* wanted = std::getenv("TAVELIN_SCALED_DPI");
    ASSERT_NE(wanted, nullptr);
    const int dpi = ScreenDpi();
    ASSERT_EQ(dpi, std::atoi(wanted)) << "the prefix's display is not at the DPI asked for";
    ClearSettings();

    // No picture kept by an earlier run: this window draws its own.
    StoredPicture::Remove(StoredPicture::Folder());

    // A green backdrop behind the remote shows through its keyed-out pixels.
    HWND backdrop = GreenBackdrop();

    auto form = std::make_unique<FrmMain>(TestSeams(UnusedPort()));
    ASSERT_TRUE(form->Show(SW_SHOWNORMAL));
    SetWindowPos(form->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpFor(300);

    // Once seen, it keeps the picture it drew for later starts at its DPI
    // (the windows below read it); at 96 DPI the picture is the program's
    // own and nothing is kept.
    {
        HBITMAP kept = StoredPicture::Load(StoredPicture::Folder(), dpi);
        HBITMAP drawn = RemotePicture::DrawBitmap(dpi);
        if (dpi == DisplayScale::BaseDpi)
            EXPECT_EQ(kept, nullptr);
        else
            EXPECT_EQ(PictureRows(kept), PictureRows(drawn));
        if (kept) DeleteObject(kept);
        DeleteObject(drawn);
    }

    // The size follows the exact scale, within a pixel.
    RECT client{};
    GetClientRect(form->hwnd(), &client);
    EXPECT_NEAR(client.right, RemoteLayout::Width * dpi / 96.0, 1.0);
    EXPECT_NEAR(client.bottom, 424 * dpi / 96.0, 1.0);
    RECT w{};
    GetWindowRect(form->hwnd(), &w);
    const std::vector<std::uint32_t> shown = ScreenPixels(w);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(client.right) * client.bottom);
    auto shownAt = [&](int x, int y) { return shown[static_cast<std::size_t>(y) * client.right + x]; };

    // The picture drawn at this DPI, as the window should show it.
    const RemotePicture::Size size = RemotePicture::SizeAt(dpi);
    ASSERT_EQ(size.width, client.right);
    const std::vector<std::uint32_t> drawn = RemotePicture::Draw(dpi);
    auto drawnAt = [&](int x, int y) { return drawn[static_cast<std::size_t>(y) * size.width + x]; };

    // Each key area's centre hits its own area and shows its drawn key:
    // the picture's pixel there, lighter than any bare shell.
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i << " at " << dpi << " DPI");
        HWND area = Control(*form, FrmMain::IdButton0 + i);
        const RECT r = PlaceInForm(*form, area);
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        EXPECT_EQ(ChildWindowFromPointEx(form->hwnd(), at, CWP_SKIPINVISIBLE), area);
        EXPECT_EQ(shownAt(at.x, at.y), drawnAt(at.x, at.y));
        EXPECT_GE(shownAt(at.x, at.y) >> 16 & 0xFF, 44u);
    }
    // Magenta exactly outside the outline: the backdrop shows through every
    // keyed-out pixel and through no other.
    int keyed = 0, wrong = 0;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            const bool outside = drawnAt(x, y) == RemotePicture::KeyColour;
            keyed += outside;
            wrong += outside != (shownAt(x, y) == Green);
        }
    }
    EXPECT_GT(keyed, 0);
    EXPECT_EQ(wrong, 0);
    DestroyWindow(backdrop);

    // Every caption fits its control in the control's own font, and every
    // control lies inside the window: the status line's longest lines in
    // its wrapped lines, the address box's widest address and a name that
    // fits the name box at 100 % in their boxes. (A label that sizes itself
    // to its caption is measured with the caption it has.)
    const struct {
        int id;
        std::vector<std::wstring> texts;
    } captions[] = {
        {FrmMain::IdLabel1, {L"X"}},
        {FrmMain::IdLabel5, {L"Connect"}},
        {FrmMain::IdLabel4,
         {HttpPlayerLink::LimitedStatus, HttpPlayerLink::DisabledStatus, HttpPlayerLink::DroppedStatus,
          L"Status: Error: 10061 - Connection is forcefully rejected",
          L"Status: Text entry: typed characters go to the player; Esc ends it."}},
        {FrmMain::IdLabel3, {L"Roku Name:"}},
        {FrmMain::IdLabel2, {L"Roku IP:"}},
        {FrmMain::IdLabel6, {TextOf(*form, FrmMain::IdLabel6)}},
        {FrmMain::IdText1, {L"255.255.255.255", L"000.000.000.000"}},
        {FrmMain::IdText2, {L"Bedroom Roku"}},
    };
    for (const auto& c : captions) {
        HWND control = Control(*form, c.id);
        ASSERT_NE(control, nullptr);
        const RECT place = PlaceInForm(*form, control);
        EXPECT_GE(place.left, 0) << c.id;
        EXPECT_GE(place.top, 0) << c.id;
        EXPECT_LE(place.right, client.right) << c.id;
        EXPECT_LE(place.bottom, client.bottom) << c.id;
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr) << c.id;
        RECT box{};
        GetClientRect(control, &box);
        const bool edit = c.id == FrmMain::IdText1 || c.id == FrmMain::IdText2;
        if (edit) SendMessageW(control, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&box));
        const bool wrapped = c.id == FrmMain::IdLabel4;
        for (const std::wstring& text : c.texts) {
            SCOPED_TRACE(testing::Message() << "control " << c.id << ": " << testing::PrintToString(text));
            const SIZE extent =
                TextExtent(font, text, wrapped ? DT_WORDBREAK | DT_CENTER : DT_SINGLELINE, box.right - box.left);
            EXPECT_LE(extent.cx, box.right - box.left);
            EXPECT_LE(extent.cy, box.bottom - box.top);
        }
    }

    // A position stored as the window stores it at this DPI brings a new
    // window back to the same pixels (the whole window on the 1280 x 1024
    // screen, or nothing is stored).
    const double tpp = DisplayScale::TwipsPerPixel(dpi);
    for (POINT place : {POINT{101, 77}, POINT{600, 20}}) {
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

// Moved to a monitor of another DPI (the system's WM_GETDPISCALEDSIZE and
// WM_DPICHANGED, sent here as the system would): the window tells its own
// size at the new DPI, takes the suggested place in that size with the new
// DPI's key areas and picture; back at 96 DPI it is exactly as before.
class DpiChange : public AppTest {};

TEST_F(DpiChange, RedrawsAtTheNewDpiInTheSuggestedPlaceAndBack)
{
    FrmMain form(TestSeams(UnusedPort()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::PumpMessages();
    ASSERT_EQ(ScreenDpi(), 96) << "the default test prefix stays at 96 DPI";
    auto places = [&] {
        std::vector<RECT> rects;
        for (HWND child = GetWindow(form.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            rects.push_back(PlaceInForm(form, child));
        return rects;
    };
    auto fonts = [&] {
        std::vector<LOGFONTW> all;
        for (HWND child = GetWindow(form.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            LOGFONTW lf{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), sizeof lf, &lf);
            all.push_back(lf);
        }
        return all;
    };
    RECT before{};
    GetWindowRect(form.hwnd(), &before);
    const std::vector<RECT> at100 = places();
    const std::vector<LOGFONTW> fontsAt100 = fonts();

    // The size the window will take: its own at 288 DPI, not 424 * 3 rows
    // of a linear scaling that the picture does not follow.
    const int dpi = 288;
    SIZE asked{(before.right - before.left) * 3, (before.bottom - before.top) * 3};
    EXPECT_TRUE(SendMessageA(form.hwnd(), 0x02E4, dpi, reinterpret_cast<LPARAM>(&asked)));
    const RemotePicture::Size picture = RemotePicture::SizeAt(dpi);
    EXPECT_EQ(asked.cx, picture.width);
    EXPECT_EQ(asked.cy, DisplayScale::EdgeAtDpi(424, dpi));

    RECT suggested{before.left + 10, before.top + 5, before.left + 10 + asked.cx, before.top + 5 + asked.cy};
    SendMessageA(form.hwnd(), 0x02E0, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    PumpFor(200);
    RECT w{};
    GetWindowRect(form.hwnd(), &w);
    EXPECT_TRUE(EqualRect(&w, &suggested));
    RECT client{};
    GetClientRect(form.hwnd(), &client);
    EXPECT_EQ(client.right, asked.cx);
    EXPECT_EQ(client.bottom, asked.cy);
    const std::vector<std::uint32_t> drawn = RemotePicture::Draw(dpi);
    const std::vector<std::uint32_t> shown = ScreenPixels(w);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(client.right) * client.bottom);
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i);
        const RECT r = PlaceInForm(form, Control(form, FrmMain::IdButton0 + i));
        const DisplayScale::PixelRect k = DisplayScale::RectAtDpi(RemoteLayout::Keys[i], dpi);
        EXPECT_EQ(r.left, k.left);
        EXPECT_EQ(r.top, k.top);
        EXPECT_EQ(r.right, k.right);
        EXPECT_EQ(r.bottom, k.bottom);
        const std::size_t at = static_cast<std::size_t>((r.top + r.bottom) / 2) * client.right + (r.left + r.right) / 2;
        EXPECT_EQ(shown[at], drawn[static_cast<std::size_t>((r.top + r.bottom) / 2) * picture.width +
                                   (r.left + r.right) / 2]);
    }

    RECT back{before.left, before.top, before.right, before.bottom};
    SIZE home{};
    EXPECT_TRUE(SendMessageA(form.hwnd(), 0x02E4, 96, reinterpret_cast<LPARAM>(&home)));
    EXPECT_EQ(home.cx, before.right - before.left);
    EXPECT_EQ(home.cy, before.bottom - before.top);
    SendMessageA(form.hwnd(), 0x02E0, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back));
    PumpFor(200);
    RECT after{};
    GetWindowRect(form.hwnd(), &after);
    EXPECT_TRUE(EqualRect(&after, &before));
    const std::vector<RECT> again = places();
    ASSERT_EQ(again.size(), at100.size());
    for (std::size_t i = 0; i < again.size(); ++i) EXPECT_TRUE(EqualRect(&again[i], &at100[i])) << "child " << i;
    const std::vector<LOGFONTW> fontsAgain = fonts();
    for (std::size_t i = 0; i < fontsAgain.size(); ++i) EXPECT_EQ(fontsAgain[i].lfHeight, fontsAt100[i].lfHeight) << "child " << i;
}

// The host path of a file this program sees through drive Z:.
std::string HostPath(std::string windows)
{
    if (windows.size() > 2 && windows[1] == ':') windows.erase(0, 2);
    std::replace(windows.begin(), windows.end(), '\\', '/');
    return windows;
}

// The whole contents of a file, empty when it cannot be read.
std::string FileText(const std::string& path)
{
    std::string text;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return text;
    char buffer[8192];
    DWORD n = 0;
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(f);
    return text;
}

// Starts a host shell command from this Wine program and waits up to
// `limitMs` for the file `marker` (a host path) that it writes at its end;
// true once the file is there.
bool RunUntilMarker(std::string command, const std::string& marker, int limitMs)
{
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::string seen = "Z:" + marker;
    std::replace(seen.begin(), seen.end(), '/', '\\');
    return PumpUntil([&] { return GetFileAttributesA(seen.c_str()) != INVALID_FILE_ATTRIBUTES; }, limitMs);
}

// One case per DPI; each runs the child cases above in the scaled prefix
// (tools/scaled-run), which CTest's fixture test scaled_prefix has made;
// CTest runs them one at a time (they share that prefix) under a lock of
// their own, and they touch nothing of this program's prefix. A run that
// has not ended when the wait below runs out (scaled-run stops its program
// itself well before) is stopped with all it started, its Xvfb and Wine
// server included, before the case fails: nothing of it outlives the case.
class ScaledWindow : public testing::TestWithParam<int> {};

TEST_P(ScaledWindow, AtItsDpi)
{
    if (GetFileAttributesA("Z:\\bin\\sh") == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "no host shell";
    const int dpi = GetParam();
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    const std::string program = HostPath(exe);
    const std::string build = program.substr(0, program.rfind("/bin/"));
    const std::string marker =
        "/tmp/tavelin-scaled-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(dpi);
    const std::string tool = "/bin/sh " TAVELIN_TOOLS_DIR "/scaled-run ";
    const bool ended = RunUntilMarker(tool + build + " " + program + " " + std::to_string(dpi) + " ScaledChild.* " +
                                          marker,
                                      marker, 180000);
    std::string seen = "Z:" + marker;
    std::replace(seen.begin(), seen.end(), '/', '\\');
    if (!ended) {
        const bool stopped = RunUntilMarker(tool + "--stop " + marker, marker + ".stopped", 30000);
        const std::string output = FileText(seen + ".out");
        for (const char* end : {"", ".out", ".stopped"}) DeleteFileA((seen + end).c_str());
        FAIL() << "the run at " << dpi << " DPI did not end within 180 s; "
               << (stopped ? "stopped it" : "could not stop it") << ". Its output:\n"
               << output;
    }
    const std::string code = FileText(seen);
    const std::string output = FileText(seen + ".out");
    DeleteFileA(seen.c_str());
    DeleteFileA((seen + ".out").c_str());
    EXPECT_EQ(std::atoi(code.c_str()), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// 100 % to 300 %: the system's steps and the ones between (110 %, 225 %).
INSTANTIATE_TEST_SUITE_P(Dpi, ScaledWindow, testing::Values(96, 106, 120, 144, 168, 192, 216, 240, 288),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
