// PlayerWake: the packets, then tries of device-info on two window timers.
#include "players/PlayerWake.h"

#include <algorithm>

namespace {

constexpr char WindowClass[] = "TavelinPlayerWake";
constexpr UINT_PTR RetryTimer = 1;
constexpr UINT_PTR DeadlineTimer = 2;

}  // namespace

PlayerWake::PlayerWake() : PlayerWake(Seams{}) {}

PlayerWake::PlayerWake(Seams seams) : m_seams(std::move(seams)) {}

PlayerWake::~PlayerWake()
{
    m_fetch.reset();
    if (m_window) DestroyWindow(m_window);
}

bool PlayerWake::EnsureWindow()
{
    if (m_window) return true;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    if (!GetClassInfoExA(instance, WindowClass, &wc)) {
        wc = WNDCLASSEXA{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = WndProc;
        wc.hInstance = instance;
        wc.lpszClassName = WindowClass;
        if (!RegisterClassExA(&wc)) return false;
    }
    m_window = CreateWindowExA(0, WindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    return m_window != nullptr;
}

LRESULT CALLBACK PlayerWake::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* self = static_cast<PlayerWake*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<PlayerWake*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && msg == WM_TIMER) {
        KillTimer(hwnd, wParam);
        if (wParam == RetryTimer) self->Try();
        else if (wParam == DeadlineTimer) self->Finish(false);
        return 0;
    }
    if (msg == WM_NCDESTROY) SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

bool PlayerWake::Start(const std::wstring& address, const MacAddress& mac)
{
    if (m_running || !EnsureWindow()) return false;
    // The time limit first: a wake nothing would end is not started.
    if (!SetTimer(m_window, DeadlineTimer, m_seams.answerWithinMs, nullptr)) return false;
    m_address = address;
    m_sent = SendWakePackets(mac, m_seams.targets());
    m_deadline = GetTickCount64() + m_seams.answerWithinMs;
    m_running = true;
    Try();
    return true;
}

void PlayerWake::Try()
{
    if (!m_running) return;
    ULONGLONG now = GetTickCount64();
    if (now >= m_deadline) return;   // the deadline's timer ends it
    auto left = static_cast<unsigned>(m_deadline - now);
    std::weak_ptr<int> life = m_life;
    auto fetch = FetchDeviceInfo(
        m_address,
        [this, life](const DeviceInfoResult& result) {
            if (!life.expired()) Tried(result);
        },
        m_seams.port, std::min(m_seams.tryTimeoutMs, left));
    // A fetch refused at once has called back already.
    if (!life.expired() && fetch && !fetch->Finished()) m_fetch = std::move(fetch);
}

void PlayerWake::Tried(const DeviceInfoResult& result)
{
    // Dropped here: its callback may still be running, which the fetch allows.
    m_fetch.reset();
    if (!m_running) return;
    // Any answer at all: the player is awake (whether it lets the remote
    // control it is the connection's to say).
    if (result.error == 0) {
        Finish(true);
        return;
    }
    if (GetTickCount64() + m_seams.retryMs >= m_deadline || !SetTimer(m_window, RetryTimer, m_seams.retryMs, nullptr))
        return;   // the deadline's timer ends it
}

void PlayerWake::Cancel()
{
    if (!m_running) return;
    m_running = false;
    m_fetch.reset();
    if (m_window) {
        KillTimer(m_window, RetryTimer);
        KillTimer(m_window, DeadlineTimer);
    }
}

void PlayerWake::Finish(bool answered)
{
    if (!m_running) return;
    Cancel();
    // Raised last: the handler may destroy this object.
    if (auto done = Done) done(answered);
}
