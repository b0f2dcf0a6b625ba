// The dispatcher's library, window and routes: library start/stop by live
// objects, the message window's life, the route tables and their slot
// rules, and the accept registry.
#include <gtest/gtest.h>

#include "DispatcherSupport.h"
#include "FreedMemoryGuard.h"
#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

#include <cstring>
#include <set>

using namespace looptest;
using namespace looptest::dispatch;
namespace T = modSocketMaster::Testing;

namespace {

std::vector<long> Handles(const std::vector<T::Route>& routes)
{
    std::vector<long> out;
    for (const auto& r : routes) out.push_back(r.handle);
    return out;
}

}  // namespace

TEST(modSocketMasterLibrary, LiveObjectsStartAndStopTheLibraryWithoutAWindow)
{
    ASSERT_FALSE(T::Started());
    {
        auto first = std::make_unique<CSocketMaster>();
        EXPECT_TRUE(T::Started());
        EXPECT_EQ(T::LiveObjects(), 1);
        {
            CSocketMaster second;
            EXPECT_EQ(T::LiveObjects(), 2);
            first.reset();
            EXPECT_TRUE(T::Started());
            EXPECT_EQ(T::LiveObjects(), 1);
        }
        EXPECT_FALSE(T::Started());
        EXPECT_EQ(T::LiveObjects(), 0);
        EXPECT_EQ(T::MessageWindow(), nullptr);
    }
    CSocketMaster again;
    EXPECT_TRUE(T::Started());
    EXPECT_EQ(T::MessageWindow(), nullptr);
}

TEST(modSocketMasterWindow, ExistsExactlyWhileASocketIsRegistered)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster a;
    CSocketMaster b;
    EXPECT_EQ(T::MessageWindow(), nullptr);

    a.Connect(L"127.0.0.1", listener.PortText());
    HWND hwnd = T::MessageWindow();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_TRUE(T::IsSubclassed());
    EXPECT_FALSE(IsWindowVisible(hwnd));
    char text[64] = {}, cls[64] = {};
    GetWindowTextA(hwnd, text, sizeof text);
    GetClassNameA(hwnd, cls, sizeof cls);
    EXPECT_STREQ(text, "SOCKET_WINDOW");
    EXPECT_STREQ(cls, "Static");

    b.Connect(L"127.0.0.1", listener.PortText());
    EXPECT_EQ(T::MessageWindow(), hwnd);
    EXPECT_TRUE(modSocketMaster::IsSocketRegistered(a.SocketHandle()));
    EXPECT_TRUE(PumpUntil([&] { return a.State() == sckConnected && b.State() == sckConnected; }));

    a.CloseSck();
    EXPECT_EQ(T::MessageWindow(), hwnd);
    b.CloseSck();
    EXPECT_EQ(T::MessageWindow(), nullptr);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(T::IsSubclassed());
    EXPECT_TRUE(T::SocketRoutes().empty());

    a.Connect(L"127.0.0.1", listener.PortText());
    EXPECT_NE(T::MessageWindow(), nullptr);
    a.CloseSck();
}

TEST(modSocketMasterRoutes, SlotsAreReusedAndNeverShrinkWhileTheWindowLives)
{
    CSocketMaster owner;
    CSocketMaster other;
    using modSocketMaster::RegisterSocket;
    using modSocketMaster::UnregisterSocket;

    // Handles 901.. are not sockets; registered without event selection the
    // dispatcher only records them.
    RegisterSocket(901, &owner, false);
    RegisterSocket(902, &owner, false);
    RegisterSocket(903, &owner, false);
    EXPECT_EQ(Handles(T::SocketRoutes()), (std::vector<long>{901, 902, 903}));

    UnregisterSocket(902);
    EXPECT_EQ(Handles(T::SocketRoutes()), (std::vector<long>{901, -1, 903}));
    EXPECT_EQ(T::SocketRoutes()[1].owner, nullptr);
    EXPECT_FALSE(modSocketMaster::IsSocketRegistered(902));

    RegisterSocket(904, &other, false);   // takes the free slot
    EXPECT_EQ(Handles(T::SocketRoutes()), (std::vector<long>{901, 904, 903}));
    EXPECT_EQ(T::SocketRoutes()[1].owner, &other);

    // A handle already routed, with no free slot in front: routes unchanged,
    // and the registry refuses the key.
    EXPECT_EQ(ErrorNumberOf([&] { RegisterSocket(903, &other, false); }), 457);
    EXPECT_EQ(Handles(T::SocketRoutes()), (std::vector<long>{901, 904, 903}));
    EXPECT_EQ(T::SocketRoutes()[2].owner, &owner);

    // Behind a free slot it gets a second entry there; the first one serves.
    UnregisterSocket(901);
    EXPECT_EQ(ErrorNumberOf([&] { RegisterSocket(903, &other, false); }), 457);
    EXPECT_EQ(Handles(T::SocketRoutes()), (std::vector<long>{903, 904, 903}));
    ErrorCounter seenByOther;
    seenByOther.Attach(other);
    SendMessageA(T::MessageWindow(), 2049, 903, SocketEvent(FD_CONNECT, 10061));
    EXPECT_EQ(seenByOther.count, 1);

    modSocketMaster::ChangeSocketOwner(904, &owner);
    EXPECT_EQ(T::SocketRoutes()[1].owner, &owner);
    UnregisterSocket(903);   // removes the first entry only
    EXPECT_EQ(Handles(T::SocketRoutes()), (std::vector<long>{-1, 904, 903}));

    UnregisterSocket(904);
    UnregisterSocket(903);   // the registry is empty now: the window goes
    EXPECT_EQ(T::MessageWindow(), nullptr);
    EXPECT_TRUE(T::SocketRoutes().empty());
}

// The slot rules written the plain way, one pass from the front, to hold
// the dispatcher's indexed table against.
struct SlotModel {
    std::vector<long> handles;
    std::vector<CSocketMaster*> owners;
    static constexpr size_t npos = static_cast<size_t>(-1);

    bool Free(size_t i) const { return handles[i] == -1 && owners[i] == nullptr; }
    size_t Find(long h) const
    {
        for (size_t i = 0; i < handles.size(); ++i)
            if (handles[i] == h && !Free(i)) return i;
        return npos;
    }
    void Add(long h, CSocketMaster* o)
    {
        for (size_t i = 0; i < handles.size(); ++i) {
            if (Free(i)) {
                handles[i] = h;
                owners[i] = o;
                return;
            }
            if (handles[i] == h) return;
        }
        handles.push_back(h);
        owners.push_back(o);
    }
    void Remove(long h)
    {
        if (size_t i = Find(h); i != npos) {
            handles[i] = -1;
            owners[i] = nullptr;
        }
    }
    void ChangeOwner(long h, CSocketMaster* o)
    {
        if (size_t i = Find(h); i != npos) owners[i] = o;
    }
};

TEST(modSocketMasterRoutes, IndexedTableKeepsTheSlotRulesAtScale)
{
    CSocketMaster owners[3];
    ErrorCounter seen[3];
    for (int i = 0; i < 3; ++i) seen[i].Attach(owners[i]);
    SlotModel model;
    std::set<long> registered;
    using modSocketMaster::RegisterSocket;
    using modSocketMaster::UnregisterSocket;

    auto registerSocket = [&](long h, CSocketMaster* o) {
        long expected = registered.count(h) ? 457 : 0;
        EXPECT_EQ(ErrorNumberOf([&] { RegisterSocket(h, o, false); }), expected) << "handle " << h;
        model.Add(h, o);
        registered.insert(h);
    };
    auto unregisterSocket = [&](long h) {
        UnregisterSocket(h);
        model.Remove(h);
        registered.erase(h);
        // The last registration takes the window and with it every slot.
        if (registered.empty()) model = SlotModel{};
    };
    // Where a notification for h goes: the owner's index, or -1 for dropped.
    auto routedTo = [&](long h) {
        // The marks behind unregistered handles arrive first, as they would
        // before any notification the system posts for a new socket.
        PumpUntil([] { return true; });
        int before[3] = {seen[0].count, seen[1].count, seen[2].count};
        SendMessageA(T::MessageWindow(), 2049, static_cast<WPARAM>(h), SocketEvent(FD_CONNECT, 10061));
        for (int i = 0; i < 3; ++i)
            if (seen[i].count != before[i]) return i;
        return -1;
    };
    auto expectedOwner = [&](long h) {
        size_t i = model.Find(h);
        if (i == SlotModel::npos || model.owners[i] == nullptr) return -1;
        return static_cast<int>(model.owners[i] - owners);
    };

    // Thousands of slots, every other one freed and taken again in order.
    constexpr long Base = 20000, Many = 3000;
    for (long h = Base; h < Base + Many; ++h) registerSocket(h, &owners[h % 3]);
    for (long h = Base + 1; h < Base + Many; h += 2) unregisterSocket(h);
    for (long h = Base + Many; h < Base + Many + Many / 4; ++h) registerSocket(h, &owners[0]);
    ASSERT_EQ(Handles(T::SocketRoutes()), model.handles);
    EXPECT_EQ(T::SocketRoutes().size(), static_cast<size_t>(Many));
    EXPECT_EQ(T::SocketRoutes()[1].handle, Base + Many);

    // Then a mix on a small pool of handles, so duplicates behind free
    // slots, owner changes and emptied registries all come up.
    std::uint32_t random = 12345;
    auto next = [&](std::uint32_t range) {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % range;
    };
    for (int step = 0; step < 4000; ++step) {
        long h = Base + static_cast<long>(next(Many + Many / 2));
        CSocketMaster* o = &owners[next(3)];
        std::uint32_t op = next(100);
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op << " handle " << h);
        if (op < 45)
            registerSocket(h, o);
        else if (op < 85)
            unregisterSocket(h);
        else
            modSocketMaster::ChangeSocketOwner(h, o), model.ChangeOwner(h, o);
        ASSERT_EQ(Handles(T::SocketRoutes()), model.handles);
        if (T::MessageWindow() != nullptr) {
            EXPECT_EQ(routedTo(h), expectedOwner(h));
            long other = Base + static_cast<long>(next(Many + Many / 2));
            EXPECT_EQ(routedTo(other), expectedOwner(other));
        }
    }
    auto slots = T::SocketRoutes();
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i].owner, model.owners[i]) << "slot " << i + 1;

    for (long h : std::set<long>(registered)) unregisterSocket(h);
    EXPECT_EQ(T::MessageWindow(), nullptr);
    EXPECT_TRUE(T::SocketRoutes().empty());
}

TEST(modSocketMasterAccept, RegistryOwnsTheTemporaryObjectOfAnAcceptedConnection)
{
    WinsockUser winsock;
    RawListener listener;
    RawSocket client = RawConnect(listener.Port());
    RawSocket accepted = listener.Accept();
    ASSERT_NE(accepted.get(), INVALID_SOCKET);
    long handle = static_cast<long>(accepted.get());
    CSocketMaster keepStarted;

    EXPECT_FALSE(modSocketMaster::IsAcceptRegistered(handle));
    modSocketMaster::RegisterAccept(handle);
    EXPECT_TRUE(modSocketMaster::IsAcceptRegistered(handle));
    EXPECT_TRUE(modSocketMaster::IsSocketRegistered(handle));
    EXPECT_EQ(T::LiveObjects(), 2);
    {
        auto temporary = modSocketMaster::GetAcceptedSocket(handle);
        EXPECT_EQ(temporary->State(), sckConnected);
        EXPECT_EQ(temporary->SocketHandle(), handle);
        EXPECT_EQ(T::SocketRoutes()[0].owner, temporary.get());
    }

    // Dropping the entry releases the object; the socket stays open.
    modSocketMaster::UnregisterAccept(handle);
    EXPECT_FALSE(modSocketMaster::IsAcceptRegistered(handle));
    EXPECT_EQ(T::LiveObjects(), 1);
    accepted.SendText("ok");
    EXPECT_EQ(client.Receive(2).size(), 2u);

    // Registered but not pending: another object may not take it, and does
    // not keep the handle it was refused.
    CSocketMaster intruder;
    long requestID = handle;
    EXPECT_EQ(ErrorNumberOf([&] { intruder.Accept(requestID); }), 40006);
    EXPECT_EQ(intruder.SocketHandle(), -1);
    EXPECT_EQ(intruder.State(), sckClosed);

    modSocketMaster::UnregisterSocket(handle);
    EXPECT_NE(ErrorNumberOf([&] { modSocketMaster::GetAcceptedSocket(handle); }), 0);
    EXPECT_NE(ErrorNumberOf([&] { modSocketMaster::UnregisterAccept(handle); }), 0);
}

namespace {

HWND g_keptWindow = nullptr;

// Refuses the destruction of one window, as a failing DestroyWindow would.
LRESULT CALLBACK RefuseDestruction(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_DESTROYWND && reinterpret_cast<HWND>(wParam) == g_keptWindow) return 1;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

TEST(modSocketMasterWindow, AWindowThatOutlivedItsTeardownIsRoutedAgain)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    modSocketMaster::RegisterSocket(941, &sock, false);
    g_keptWindow = T::MessageWindow();
    ASSERT_NE(g_keptWindow, nullptr);
    HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseDestruction, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    modSocketMaster::UnregisterSocket(941);
    UnhookWindowsHookEx(hook);
    // The teardown un-subclassed the window but could not destroy it.
    ASSERT_EQ(T::MessageWindow(), g_keptWindow);
    ASSERT_FALSE(T::IsSubclassed());

    sock.Connect(L"127.0.0.1", listener.PortText());
    EXPECT_EQ(T::MessageWindow(), g_keptWindow);
    EXPECT_TRUE(T::IsSubclassed());
    EXPECT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }, 5000));
    sock.CloseSck();
    EXPECT_EQ(T::MessageWindow(), nullptr);
    EXPECT_FALSE(IsWindow(g_keptWindow));
}

TEST(modSocketMasterRoutes, RefusedEventRequestKeepsTheRouteButMakesNoEntry)
{
    CSocketMaster owner;
    // 951 is no socket: the request for its events is refused.
    RaisedError e = Caught([&] { modSocketMaster::RegisterSocket(951, &owner, true); });
    EXPECT_EQ(e.Number(), 10038);
    EXPECT_EQ(e.Source(), L"modSocketMaster.RegisterSocket");
    EXPECT_EQ(e.Description(), L"Socket operation on nonsocket.");
    auto routes = T::SocketRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].handle, 951);
    EXPECT_EQ(routes[0].owner, &owner);
    EXPECT_FALSE(modSocketMaster::IsSocketRegistered(951));
    EXPECT_NE(T::MessageWindow(), nullptr);

    // The caller's UnregisterSocket removes the route, and the window goes.
    modSocketMaster::UnregisterSocket(951);
    EXPECT_TRUE(T::SocketRoutes().empty());
    EXPECT_EQ(T::MessageWindow(), nullptr);
}
