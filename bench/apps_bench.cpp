// The apps menu's first show: from F4 until the menu of 30 apps, each with
// its icon (none kept yet: a new window each round), is on screen and idle
// (the system's own menu, "Loading apps..." first), against the raw time of
// fetching the same list and the 30 icons over one kept connection with
// blocking calls; beside it the remote's link alone fetching and decoding
// them without a window. The player is a peer on 127.0.0.1
// that serves each connection in a thread of its own and answers with the
// simulated player's PNG and JPEG by turns.
//
//   apps_bench.exe FRAGMENT.jsonl
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "BenchLoopback.h"
#include "BenchPump.h"
#include "BenchReport.h"
#include "BenchStatistics.h"
#include "PlayerApps.h"
#include "app/FrmMain.h"
#include "players/AppIcon.h"
#include "players/AppList.h"
#include "players/HttpPlayerLink.h"
#include "app/ModMain.h"

namespace {

constexpr int AppCount = 30;
constexpr int Rounds = 15;

std::string AnswerBytes(const std::string& body, const char* type)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string ListDocument()
{
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<apps>\n";
    for (int i = 0; i < AppCount; ++i)
        document += "<app id=\"" + std::to_string(1000 + i) + "\" type=\"appl\" version=\"1.0." + std::to_string(i) +
                    "\">App number " + std::to_string(i + 1) + "</app>\n";
    return document + "</apps>\n";
}

// The player: device-info, the list, and an icon for any id.
class AppsPlayer {
public:
    AppsPlayer()
    {
        LoopbackListen opened = ListenOnLoopback(16);
        m_listener = opened.socket;
        m_port = opened.port;
        m_list = AnswerBytes(ListDocument(), "text/xml");
        m_png = AnswerBytes(PngIcon(), "image/png");
        m_jpeg = AnswerBytes(JpegIcon(), "image/jpeg");
        m_info = AnswerBytes("<device-info><user-device-name>Bench</user-device-name></device-info>", "text/xml");
        m_thread = std::thread([this] { Serve(); });
    }
    ~AppsPlayer()
    {
        closesocket(m_listener);
        m_thread.join();
        std::lock_guard lock(m_mutex);
        for (SOCKET s : m_peers) closesocket(s);
        for (auto& t : m_connections) t.join();
    }
    std::uint16_t Port() const { return m_port; }
    bool IconsReady() const { return !PngIcon().empty() && !JpegIcon().empty(); }

private:
    void Serve()
    {
        for (;;) {
            SOCKET peer = accept(m_listener, nullptr, nullptr);
            if (peer == INVALID_SOCKET) return;
            BOOL noDelay = TRUE;
            setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
            std::lock_guard lock(m_mutex);
            m_peers.push_back(peer);
            m_connections.emplace_back([this, peer] { ServeConnection(peer); });
        }
    }
    void ServeConnection(SOCKET peer)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            int n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                std::string request = pending.substr(0, end);
                pending.erase(0, end + 4);
                const std::string* answer = &m_info;
                static const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
                if (request.rfind("GET /query/apps ", 0) == 0) answer = &m_list;
                else if (request.rfind("GET /query/icon/", 0) == 0) answer = request[19] % 2 == 0 ? &m_png : &m_jpeg;
                else if (request.rfind("POST ", 0) == 0) answer = &ok;
                send(peer, answer->data(), static_cast<int>(answer->size()), 0);
            }
        }
    }

    SOCKET m_listener = INVALID_SOCKET;
    std::uint16_t m_port = 0;
    std::string m_list, m_png, m_jpeg, m_info;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<SOCKET> m_peers;
    std::vector<std::thread> m_connections;
};

// Reads one answer with a Content-Length body from a blocking socket,
// in pieces as they come (bytes past it stay in `pending`); the body's
// size, or -1.
long ReadAnswer(SOCKET s, std::string& pending)
{
    char buffer[16384];
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return -1;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t at = pending.find("Content-Length: ");
    long length = at == std::string::npos || at > end ? 0 : std::stol(pending.substr(at + 16));
    std::size_t whole = end + 4 + static_cast<std::size_t>(length);
    while (pending.size() < whole) {
        int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return -1;
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    pending.erase(0, whole);
    return length;
}

// The raw fetch: the list and the 30 icons, one after another, on one
// connection; seconds, or -1.
double RawFetch(std::uint16_t port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    double start = Now();
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    std::string pending;
    auto ask = [&](const std::string& path) {
        std::string request = "GET " + path + " HTTP/1.1\r\n" + host;
        return ok && send(s, request.data(), static_cast<int>(request.size()), 0) == static_cast<int>(request.size()) &&
               ReadAnswer(s, pending) > 0;
    };
    ok = ask("/query/apps");
    for (int i = 0; i < AppCount && ok; ++i) ok = ask("/query/icon/" + std::to_string(1000 + i));
    double took = Now() - start;
    closesocket(s);
    return ok ? took : -1;
}

// True when the menu holds the 30 apps, each with a bitmap that is not
// blank.
bool WholeMenu(HMENU menu)
{
    if (GetMenuItemCount(menu) != AppCount) return false;
    for (int i = 0; i < AppCount; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_BITMAP;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) || !info.hbmpItem) return false;
        DIBSECTION dib{};
        if (GetObject(info.hbmpItem, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) return false;
        const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
        std::size_t size = static_cast<std::size_t>(dib.dsBm.bmWidthBytes) * static_cast<std::size_t>(dib.dsBm.bmHeight);
        if (std::all_of(bits, bits + size, [](std::uint8_t b) { return b == 0; })) return false;
    }
    return true;
}

// The round's state, seen by the menu seam and the window's subclass.
struct Round {
    bool whole = false;     // the menu now on screen is the whole one
    double shownAt = 0;     // when it was on screen and idle
};
Round g_round;

// The system's menu loop tells the owner once it is idle, the menu drawn.
LRESULT CALLBACK WatchIdle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && g_round.whole && g_round.shownAt == 0) {
        g_round.shownAt = Now();
        EndMenu();
    }
    return DefSubclassProc(hwnd, msg, wParam, lParam);
}

// One round: a new window connects, F4, until the whole menu is shown; the
// seconds, or -1.
double FirstShow(std::uint16_t port, std::uint16_t unusedPort)
{
    FrmMain::Seams seams;
    seams.remotePort = std::to_wstring(unusedPort);
    seams.httpPort = std::to_wstring(port);
    seams.quitOnDestroy = false;
    seams.shellExecute = [](HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT) { return reinterpret_cast<HINSTANCE>(33); };
    seams.playSound = [](LPCSTR, HMODULE, DWORD) { return TRUE; };
    // The system's own menu, without TPM_NONOTIFY so its loop tells the
    // owner when it is idle.
    seams.showMenu = [](HMENU menu, HWND owner, POINT at) -> UINT {
        g_round.whole = WholeMenu(menu);
        SetForegroundWindow(owner);
        UINT chosen = static_cast<UINT>(
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
        PostMessageW(owner, WM_NULL, 0, 0);
        return chosen;
    };
    FrmMain form(seams);
    if (!form.Show(SW_SHOWNORMAL)) return -1;
    SetWindowSubclass(form.hwnd(), WatchIdle, 1, 0);
    ModMain::SetText(GetDlgItem(form.hwnd(), FrmMain::IdText1), L"127.0.0.1");
    HWND label5 = GetDlgItem(form.hwnd(), FrmMain::IdLabel5);
    PostMessageW(label5, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(label5, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    ModMain::PumpMessages();
    wchar_t caption[32] = {};
    GetWindowTextW(label5, caption, 32);
    if (std::wstring(caption) != L"Disconnect") return -1;
    // The connection's answers are in; then F4.
    PumpUntil([] { return false; }, 0.05);
    g_round = Round{};
    double start = Now();
    PostMessageW(form.hwnd(), WM_KEYDOWN, VK_F4, 1);
    PumpUntil([] { return g_round.shownAt != 0; }, 10);
    RemoveWindowSubclass(form.hwnd(), WatchIdle, 1);
    if (g_round.shownAt == 0) return -1;
    return g_round.shownAt - start;
}

// The remote's own link alone, no window and no menu: the list and the 30
// icons fetched and decoded one after another as the menu does; seconds
// from the list's request to the last icon decoded, and (in `decodeOnly`)
// the time the decoding took of it; -1 on failure.
double LinkFetch(std::uint16_t port, bool decode, double& decodeOnly)
{
    HttpPlayerLink::Options options;
    options.port = port;
    HttpPlayerLink link(options);
    link.Connect(L"127.0.0.1");
    PumpUntil([&] { return link.State() != PlayerLink::LinkState::Connecting; }, 5);
    if (link.State() != PlayerLink::LinkState::Connected) return -1;
    std::vector<PlayerApp> apps;
    int done = 0;
    bool failed = false;
    decodeOnly = 0;
    std::function<void()> next;
    next = [&] {
        if (done == static_cast<int>(apps.size())) return;
        link.FetchAppIcon(apps[static_cast<std::size_t>(done)].id, [&](const HttpOutcome& o) {
            ++done;
            next();   // on its way while this one is decoded
            double t = Now();
            if (decode && !DecodeAppIcon(o.body, 16)) failed = true;
            decodeOnly += Now() - t;
        });
    };
    double start = Now();
    link.FetchAppList([&](const HttpOutcome& o) {
        auto list = ParseAppList(o.body);
        if (!list || list->size() != AppCount) {
            failed = true;
            return;
        }
        apps = *list;
        next();
    });
    PumpUntil([&] { return failed || (!apps.empty() && done >= AppCount); }, 10);
    double took = Now() - start;
    link.Disconnect();
    return failed || done < AppCount ? -1 : took;
}

}  // namespace

int main(int argc, char** argv)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    BenchReport report;
    AppsPlayer player;
    if (!player.IconsReady()) {
        std::fprintf(stderr, "apps_bench: the icons could not be encoded\n");
        return 1;
    }
    LoopbackListen unused = ListenOnLoopback(1);
    closesocket(unused.socket);
    // Rounds alternate, so both see the same machine load.
    std::vector<double> shows, raws, links, decodes;
    for (int i = 0; i < Rounds; ++i) {
        double show = FirstShow(player.Port(), unused.port);
        double raw = RawFetch(player.Port());
        double decode = 0;
        double fetched = LinkFetch(player.Port(), true, decode);
        if (show > 0) shows.push_back(show * 1000);
        if (raw > 0) raws.push_back(raw * 1000);
        if (fetched > 0) links.push_back(fetched * 1000);
        if (fetched > 0) decodes.push_back(decode * 1000);
    }
    if (shows.empty() || raws.empty()) {
        std::fprintf(stderr, "apps_bench: the menu was not shown (%zu rounds) or not fetched (%zu)\n", shows.size(),
                     raws.size());
        return 1;
    }
    double show = Median(shows), raw = Median(raws);
    std::printf("apps menu, first show (F4 until %d apps with icons are on screen): %.1f ms; raw fetch of the list "
                "and %d icons over one kept connection: %.1f ms (%.2fx); %zu rounds\n",
                AppCount, show, AppCount, raw, show / raw, shows.size());
    report.Add("app.apps_menu_first_show", show, "ms", raw);
    if (!links.empty()) {
        std::printf("  of which the link's own fetch and decoding, without a window: %.1f ms (decoding %.1f ms)\n",
                    Median(links), Median(decodes));
        report.Add("app.apps_list_and_icons_fetch", Median(links), "ms", raw);
    }
    WSACleanup();
    std::string fragment = argc > 1 ? argv[1] : "";
    if (!fragment.empty() && !report.Write(fragment)) {
        std::fprintf(stderr, "apps_bench: cannot write %s\n", fragment.c_str());
        return 1;
    }
    return 0;
}
