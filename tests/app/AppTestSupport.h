// Shared fixtures of the front-end tests: a clean settings key, message
// pumping until a condition holds, clicks posted to the window's controls,
// real X input through xdotool, and a loopback player that listens on
// 127.0.0.1 and records what the remote sends.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/FrmMain.h"
#include "app/ModMain.h"

namespace apptest {

constexpr char SettingsKey[] = "Software\\Orvanel\\Tavelin";

// Removes the remote's settings key from the test prefix.
inline void ClearSettings()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, SettingsKey);
}

// A REG_SZ value of the settings key, or nullopt when it is missing.
inline std::optional<std::string> StoredValue(const char* name)
{
    char data[512] = {};
    DWORD size = sizeof data - 1;
    DWORD type = 0;
    if (RegGetValueA(HKEY_CURRENT_USER, SettingsKey, name, RRF_RT_ANY, &type, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(data);
}

inline void StoreValue(const char* name, const std::string& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// Tests of the front end share the settings key of the test prefix and the
// one virtual screen, while CTest runs several test programs at once: it
// runs these one at a time under the lock "front-end-state", named for
// their suites in tests/CMakeLists.txt (FRONT_END_SUITES). Every case
// outside that list runs with TAVELIN_NO_FRONT_END_LOCK set; a case of a
// fixture below with it set is missing from the list and fails.
inline void ExpectFrontEndLock()
{
    if (GetEnvironmentVariableA("TAVELIN_NO_FRONT_END_LOCK", nullptr, 0) != 0)
        ADD_FAILURE() << "this suite shares the settings key and the screen: name it in FRONT_END_SUITES "
                         "(tests/CMakeLists.txt)";
}

// Base of the front-end fixtures: the lock's check, and a settings key
// that is absent when each test starts and removed when it ends.
class AppTest : public testing::Test {
protected:
    AppTest() { ExpectFrontEndLock(); }
    void SetUp() override { ClearSettings(); }
    void TearDown() override { ClearSettings(); }
};

// Pumps the thread's messages until `done` holds; gives up after a generous
// limit so a fault shows as a failed expectation rather than a hung run.
inline bool PumpUntil(const std::function<bool()>& done, int limitMs = 15000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        ModMain::PumpMessages();
        Sleep(1);
    }
    return true;
}

inline void PumpFor(int ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        ModMain::PumpMessages();
        Sleep(1);
    }
}

// A press and release of the left button over a control, as the system
// would post them, then the handler runs when the queue is pumped.
inline void PostClick(HWND control)
{
    PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
}

inline void Click(HWND control)
{
    PostClick(control);
    ModMain::PumpMessages();
}

// A screen-sized window painted plain green, shown behind a remote so its
// keyed-out pixels show green on the screen. The caller destroys it.
inline HWND GreenBackdrop()
{
    HWND backdrop = CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                    GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, GetModuleHandleA(nullptr),
                                    nullptr);
    struct Paint {
        static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR)
        {
            if (m == WM_ERASEBKGND) {
                RECT r;
                GetClientRect(h, &r);
                HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
                FillRect(reinterpret_cast<HDC>(w), &r, green);
                DeleteObject(green);
                return 1;
            }
            if (m == WM_PAINT) {
                PAINTSTRUCT ps;
                BeginPaint(h, &ps);
                EndPaint(h, &ps);
                return 0;
            }
            return DefSubclassProc(h, m, w, l);
        }
    };
    SetWindowSubclass(backdrop, Paint::Proc, 1, 0);
    InvalidateRect(backdrop, nullptr, TRUE);
    UpdateWindow(backdrop);
    return backdrop;
}

// The rows of a DIB section as it holds them; empty for none.
inline std::vector<unsigned char> PictureRows(HBITMAP picture)
{
    DIBSECTION dib{};
    if (!picture || GetObjectW(picture, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) return {};
    const auto* bits = static_cast<const unsigned char*>(dib.dsBm.bmBits);
    return {bits, bits + static_cast<std::size_t>(dib.dsBm.bmWidthBytes) * dib.dsBm.bmHeight};
}

inline HWND Control(const FrmMain& form, int id) { return GetDlgItem(form.hwnd(), id); }
inline std::wstring TextOf(const FrmMain& form, int id) { return ModMain::WindowText(Control(form, id)); }

inline std::uint16_t UnusedPort();

// The tooltip window an owner's controls use (of the thread's windows),
// or null.
inline HWND TooltipOf(HWND owner)
{
    struct Search {
        HWND owner;
        HWND tooltip = nullptr;
    } search{owner};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            char name[64] = {};
            GetClassNameA(hwnd, name, sizeof name);
            if (lstrcmpiA(name, TOOLTIPS_CLASSA) == 0 && GetWindow(hwnd, GW_OWNER) == s->owner) s->tooltip = hwnd;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.tooltip;
}

// Seams for tests: no browser, no sound device, a window that does not end
// the test thread's message loop, no HTTP interface behind a refused line
// port, no modal menu (a right click shows the players menu and nothing is
// chosen), no search or wake packet beyond a loopback port where nothing
// answers, and no question of what the player shows between the keys a
// test counts (the tests of that question ask for it).
inline FrmMain::Seams TestSeams(std::uint16_t port = 8080)
{
    FrmMain::Seams seams;
    seams.remotePort = std::to_wstring(port);
    seams.httpPort = std::to_wstring(UnusedPort());
    seams.shellExecute = [](HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) { return reinterpret_cast<HINSTANCE>(33); };
    seams.playSound = [](LPCSTR, HMODULE, DWORD) { return TRUE; };
    seams.quitOnDestroy = false;
    seams.showMenu = [](HMENU, HWND, POINT) -> UINT { return 0; };
    seams.discovery.targets = {{"127.0.0.1", 9}};
    seams.wake.targets = [] { return std::vector<WakeTarget>{{"127.0.0.1", 9, "127.0.0.1"}}; };
    seams.activeAppEveryMs = 0;
    return seams;
}

// Real X input through xdotool, started as a host program from inside Wine,
// while this thread keeps pumping the window's messages. Input that cannot
// be given fails the test (xdotool is part of the test machine: tools/setup
// installs it), and the result says whether it was given, so a test can stop
// with ASSERT_TRUE.
inline bool RunXdotool(const std::string& arguments)
{
    // CTest runs the suites that drive real input one at a time and marks
    // every other case; such a case would type into its neighbour's window.
    if (GetEnvironmentVariableA("TAVELIN_NO_X_INPUT", nullptr, 0) != 0) {
        ADD_FAILURE() << "this suite drives real X input: name it in X_INPUT_SUITES (tests/CMakeLists.txt)";
        return false;
    }
    if (GetFileAttributesA("Z:\\usr\\bin\\xdotool") == INVALID_FILE_ATTRIBUTES) {
        ADD_FAILURE() << "xdotool is missing: tools/setup installs it";
        return false;
    }
    // The host shell marks the end of the input with a file, which this
    // side sees through Wine's drive Z:.
    static int run = 0;
    std::string marker = "/tmp/tavelin-xdotool-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++run);
    std::string command = "/bin/sh -c \"/usr/bin/xdotool " + arguments + "; touch " + marker + "\"";
    std::string seen = "Z:" + marker;
    std::replace(seen.begin(), seen.end(), '/', '\\');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "xdotool could not be started (error " << GetLastError() << ")";
        return false;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    bool done = PumpUntil([&] { return GetFileAttributesA(seen.c_str()) != INVALID_FILE_ATTRIBUTES; }, 20000);
    DeleteFileA(seen.c_str());
    PumpFor(200);
    if (!done) ADD_FAILURE() << "xdotool did not finish within 20 s: " << arguments;
    return done;
}

struct WinsockSession {
    WinsockSession()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockSession() { WSACleanup(); }
};

// Binds `s` to a loopback address (127.0.0.1 unless given, host byte
// order) at a port the system chooses.
inline void BindToLoopback(SOCKET s, std::uint32_t address = INADDR_LOOPBACK)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

// The port `s` is bound to.
inline std::uint16_t BoundPort(SOCKET s)
{
    sockaddr_in a{};
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A port on 127.0.0.1 where nothing listens. A socket stays bound to it,
// without listening, until the test program ends: a connect there is
// refused, and no test running beside this one can be given the port.
inline std::uint16_t UnusedPort()
{
    static WinsockSession ws;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BindToLoopback(s);
    return BoundPort(s);
}

// The player at the other end: listens on 127.0.0.1 (or another loopback
// address) on a free port, accepts one connection, sends `greeting` (and
// then, once StartChatter is called, `extraBytes` of chatter), and records
// every byte it receives until the remote closes. Send adds a text of its
// own once the connection is there.
class LoopbackPlayer {
public:
    explicit LoopbackPlayer(std::string greeting = "", std::uint64_t extraBytes = 0,
                            std::uint32_t address = INADDR_LOOPBACK)
        : m_greeting(std::move(greeting)), m_extraBytes(extraBytes)
    {
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BindToLoopback(m_listener, address);
        listen(m_listener, 4);
        m_port = BoundPort(m_listener);
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackPlayer()
    {
        m_stop = true;
        closesocket(m_listener);
        SOCKET peer = m_peer.exchange(INVALID_SOCKET);
        if (peer != INVALID_SOCKET) closesocket(peer);
        if (m_thread.joinable()) m_thread.join();
    }

    std::uint16_t Port() const { return m_port; }
    bool Accepted() const { return m_accepted; }
    bool PeerClosed() const { return m_peerClosed; }
    bool SentAll() const { return m_sentAll; }
    void StartChatter() { m_chatter = true; }
    bool Send(const std::string& text)
    {
        SOCKET peer = m_peer;
        return peer != INVALID_SOCKET && send(peer, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void ClearReceived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
    }

private:
    void Serve()
    {
        SOCKET peer = accept(m_listener, nullptr, nullptr);
        if (peer == INVALID_SOCKET) return;
        m_peer = peer;
        m_accepted = true;
        if (!m_greeting.empty()) send(peer, m_greeting.data(), static_cast<int>(m_greeting.size()), 0);
        if (m_extraBytes > 0) {
            // The chatter starts once the test has seen the greeting arrive,
            // so the greeting stays a text of its own.
            while (!m_chatter && !m_stop) Sleep(1);
            std::string chunk(64 * 1024, 'z');
            std::uint64_t left = m_extraBytes;
            while (left > 0 && !m_stop) {
                int n = static_cast<int>(std::min<std::uint64_t>(left, chunk.size()));
                int sent = send(peer, chunk.data(), n, 0);
                if (sent <= 0) break;
                left -= static_cast<std::uint64_t>(sent);
            }
        }
        m_sentAll = true;
        char buffer[4096];
        while (!m_stop) {
            int n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.append(buffer, static_cast<std::size_t>(n));
        }
        m_peerClosed = true;
    }

    WinsockSession m_winsock;
    std::string m_greeting;
    std::uint64_t m_extraBytes;
    SOCKET m_listener = INVALID_SOCKET;
    std::atomic<SOCKET> m_peer{INVALID_SOCKET};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_received;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<bool> m_peerClosed{false};
    std::atomic<bool> m_sentAll{false};
    std::atomic<bool> m_chatter{false};
};

}  // namespace apptest
