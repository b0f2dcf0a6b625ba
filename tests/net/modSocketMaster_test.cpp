// The dispatcher: library start/stop by live objects, the message window's
// life, the route tables and their slot rules, delivery and dropping of
// notifications, the accept registry, the error texts and conversions,
// the result blocks of abandoned look-ups and the routes of finished ones.
#include <gtest/gtest.h>

#include "FreedMemoryGuard.h"
#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

#include <cstring>
#include <set>

using namespace looptest;
namespace T = modSocketMaster::Testing;

namespace {

template <typename F>
long ErrorNumberOf(F&& f)
{
    try {
        f();
    } catch (const RaisedError& e) {
        return e.Number();
    }
    return 0;
}

std::vector<long> Handles(const std::vector<T::Route>& routes)
{
    std::vector<long> out;
    for (const auto& r : routes) out.push_back(r.handle);
    return out;
}

// Counts the Error events an object raises and keeps the last number.
struct ErrorCounter {
    int count = 0;
    long lastNumber = 0;
    std::wstring lastSource;
    void Attach(CSocketMaster& s)
    {
        s.Events.Error = [this](std::int16_t number, std::wstring&, long, const std::wstring& source,
                                const std::wstring&, long, bool&) {
            ++count;
            lastNumber = number;
            lastSource = source;
        };
    }
};

LPARAM SocketEvent(long event, long error) { return MAKELPARAM(event, error); }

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

TEST(modSocketMasterDelivery, RoutedMessagesReachTheOwnerOthersAreDroppedOrPassedOn)
{
    CSocketMaster owner;
    CSocketMaster bystander;
    ErrorCounter seen, unseen;
    seen.Attach(owner);
    unseen.Attach(bystander);
    modSocketMaster::RegisterSocket(911, &owner, false);
    HWND hwnd = T::MessageWindow();
    ASSERT_NE(hwnd, nullptr);

    // Posted like the system does, delivered while messages are pumped.
    PostMessageA(hwnd, 2049, 911, SocketEvent(FD_READ, 10054));
    EXPECT_TRUE(PumpUntil([&] { return seen.count == 1; }));
    EXPECT_EQ(seen.lastNumber, 10054);
    EXPECT_EQ(seen.lastSource, L"CSocketMaster.PostSocket");
    EXPECT_EQ(owner.State(), sckError);

    // No route: dropped, nobody called.
    EXPECT_EQ(SendMessageA(hwnd, 2049, 912, SocketEvent(FD_READ, 10054)), 0);
    EXPECT_EQ(SendMessageA(hwnd, 2048, 911, SocketEvent(0, 11001)), 0);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(unseen.count, 0);

    // Anything else goes to the window's own procedure.
    SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("renamed"));
    char text[32] = {};
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 7);
    EXPECT_STREQ(text, "renamed");

    // An error escaping the owner ends only that message.
    owner.Events.Error = [&](std::int16_t, std::wstring&, long, const std::wstring&, const std::wstring&, long,
                             bool&) {
        ++seen.count;
        throw RaisedError(5, L"handler", L"thrown");
    };
    SendMessageA(hwnd, 2049, 911, SocketEvent(FD_CLOSE, 10053));
    SendMessageA(hwnd, 2049, 911, SocketEvent(FD_CLOSE, 10053));
    EXPECT_EQ(seen.count, 3);
    modSocketMaster::UnregisterSocket(911);
}

TEST(modSocketMasterDelivery, ResolutionRouteOutlivesItsCompletionUntilTheWindowGoes)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    sock.Connect(L"localhost", static_cast<std::int32_t>(listener.Port()));
    auto routes = T::ResolutionRoutes();
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0].owner, &sock);
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    EXPECT_EQ(T::ResolutionRoutes().size(), 1u);
    EXPECT_EQ(T::ResolutionRoutes()[0].owner, &sock);
    sock.CloseSck();
    EXPECT_TRUE(T::ResolutionRoutes().empty());

    // A late failure under the old request, while the same object waits for
    // a new look-up (where a completion of its own would be acted on), is
    // dropped on the way: the new look-up connects.
    ErrorCounter errors;
    errors.Attach(sock);
    sock.Connect(L"localhost", static_cast<std::int32_t>(listener.Port()));
    ASSERT_EQ(sock.State(), sckResolvingHost);
    SendMessageA(T::MessageWindow(), 2048, static_cast<WPARAM>(routes[0].handle), MAKELPARAM(0, 11001));
    EXPECT_EQ(sock.State(), sckResolvingHost);
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    EXPECT_EQ(errors.count, 0);
    sock.CloseSck();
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

TEST(modSocketMasterTexts, ErrorDescriptions)
{
    struct Case {
        long number;
        const wchar_t* text;
    } cases[] = {
        {10004, L"Interrupted function call."},
        {10013, L"Permission denied."},
        {10014, L"Bad address."},
        {10022, L"Invalid argument."},
        {10024, L"Too many open files."},
        {10035, L"Resource temporarily unavailable."},
        {10036, L"Operation now in progress."},
        {10037, L"Operation already in progress."},
        {10038, L"Socket operation on nonsocket."},
        {10039, L"Destination address required."},
        {10040, L"Message too long."},
        {10041, L"Protocol wrong type for socket."},
        {10042, L"Bad protocol option."},
        {10043, L"Protocol not supported."},
        {10044, L"Socket type not supported."},
        {10045, L"Operation not supported."},
        {10046, L"Protocol family not supported."},
        {10047, L"Address family not supported by protocol family."},
        {10048, L"Address already in use."},
        {10049, L"Cannot assign requested address."},
        {10050, L"Network is down."},
        {10051, L"Network is unreachable."},
        {10052, L"Network dropped connection on reset."},
        {10053, L"Software caused connection abort."},
        {10054, L"Connection reset by peer."},
        {10055, L"No buffer space available."},
        {10056, L"Socket is already connected."},
        {10057, L"Socket is not connected."},
        {10058, L"Cannot send after socket shutdown."},
        {10060, L"Connection timed out."},
        {10061, L"Connection refused."},
        {10065, L"No route to host."},
        {10067, L"Too many processes."},
        {10091, L"Network subsystem is unavailable."},
        {10092, L"Winsock.dll version out of range."},
        {10093, L"Successful WSAStartup not yet performed."},
        {11001, L"Host not found."},
        {11002, L"Nonauthoritative host not found."},
        {11003, L"This is a nonrecoverable error."},
        {11004, L"Valid name, no data record of requested type."},
        {0, L"Unknown error."},
        {7, L"Unknown error."},
        {-10061, L"Unknown error."},
        {10059, L"Unknown error."},
        {40006, L"Unknown error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(modSocketMaster::GetErrorDescription(c.number), c.text);
    }
}

TEST(modSocketMasterConversions, WordsAndPorts)
{
    using namespace modSocketMaster;
    EXPECT_EQ(LoWord(65536), 0);
    EXPECT_EQ(LoWord(0x12345678), 0x5678);
    EXPECT_EQ(HiWord(0x12345678), 0x1234);
    EXPECT_EQ(HiWord(static_cast<long>(0x80000001u)), 32768);
    EXPECT_EQ(HiWord(-1), 65535);
    EXPECT_EQ(LoWord(-1), 65535);

    struct Case {
        long value;
        std::int16_t expected;
    } cases[] = {{0, 0}, {32767, 32767}, {32768, -32768}, {65535, -1}, {8080, 8080}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(UnsignedToInteger(c.value), c.expected);
        EXPECT_EQ(IntegerToUnsigned(c.expected), c.value);
    }
    for (long bad : {65536L, -1L, 100000L}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ErrorNumberOf([&] { UnsignedToInteger(bad); }), 6);
    }
}

TEST(modSocketMasterConversions, StringFromPointer)
{
    EXPECT_EQ(modSocketMaster::StringFromPointer(""), L"");
    EXPECT_EQ(modSocketMaster::StringFromPointer("127.0.0.1"), L"127.0.0.1");
    EXPECT_EQ(modSocketMaster::StringFromPointer(nullptr), L"");
}

TEST(modSocketMasterDelivery, BlockOfACancelledLookUpIsFreedOnlyByItsCompletion)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster holder;   // keeps the message window alive
    holder.Connect(L"127.0.0.1", listener.PortText());
    CSocketMaster sock;
    sock.Connect(L"localhost", static_cast<std::int32_t>(listener.Port()));
    ASSERT_EQ(sock.State(), sckResolvingHost);
    sock.CloseSck();
    // The resolver may still write into the block: it is kept, not freed.
    EXPECT_EQ(T::RetiredHostBlocks(), 1u);
    EXPECT_TRUE(PumpUntil([] { return T::RetiredHostBlocks() == 0; }));
    EXPECT_EQ(sock.State(), sckClosed);
    holder.CloseSck();
}

TEST(modSocketMasterDelivery, BlocksOfAbandonedLookUpsDoNotAccumulate)
{
    // One object, no other socket: closing takes the message window away
    // while each look-up is still under way.
    CSocketMaster sock;
    auto cycle = [&](const std::wstring& name) {
        sock.Connect(name, std::int32_t(80));
        ASSERT_EQ(sock.State(), sckResolvingHost);
        sock.CloseSck();
        ASSERT_TRUE(PumpUntil([] { return T::RetiredHostBlocks() == 0; }, 5000));
        // The window stayed only for the completion.
        EXPECT_EQ(T::MessageWindow(), nullptr);
    };
    {
        // A name that resolves, so the resolver writes its answer into the
        // block after the close: a block freed too early stops the program.
        FreedMemoryGuard guard;
        for (int i = 0; i < 50; ++i) {
            cycle(L"localhost");
            if (HasFatalFailure()) return;
        }
    }
    // Heap bytes in use: the process's committed memory also moves with the
    // stacks of the resolver's worker threads.
    size_t before = HeapBytes();
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        cycle(UnresolvableName());
        if (HasFatalFailure()) return;
    }
    size_t after = HeapBytes();
    // A kept 1 KiB block per cycle would add about 1 MiB.
    EXPECT_LT(after, before + 256 * 1024) << "before " << before << ", after " << after;
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_TRUE(T::ResolutionRoutes().empty());
}

// On Windows, stopping the library cancels a look-up without a completion:
// its block and the window kept for it would never be freed.
TEST(modSocketMasterDelivery, DestroyingTheOnlyObjectDuringALookUpKeepsTheLibraryUntilItCompletes)
{
    FreedMemoryGuard guard;
    auto sock = std::make_unique<CSocketMaster>();
    sock->Connect(L"localhost", std::int32_t(80));
    ASSERT_EQ(sock->State(), sckResolvingHost);
    sock.reset();
    EXPECT_EQ(T::LiveObjects(), 0);
    EXPECT_TRUE(T::Started());
    EXPECT_EQ(T::RetiredHostBlocks(), 1u);
    EXPECT_NE(T::MessageWindow(), nullptr);

    ASSERT_TRUE(PumpUntil([] { return T::RetiredHostBlocks() == 0; }, 5000));
    EXPECT_FALSE(T::Started());
    EXPECT_EQ(T::MessageWindow(), nullptr);

    // A new object in the meantime keeps the library as usual.
    auto again = std::make_unique<CSocketMaster>();
    again->Connect(L"localhost", std::int32_t(80));
    again.reset();
    auto next = std::make_unique<CSocketMaster>();
    EXPECT_TRUE(PumpUntil([] { return T::RetiredHostBlocks() == 0; }, 5000));
    EXPECT_TRUE(T::Started());
    next.reset();
    EXPECT_FALSE(T::Started());
}

// A request handle the system hands out again may retire a second block
// while the first look-up under it still runs; each completion frees one.
TEST(modSocketMasterDelivery, TwoBlocksRetiredUnderOneRequestHandleAreFreedOneCompletionEach)
{
    CSocketMaster holder;
    modSocketMaster::RegisterSocket(961, &holder, false);   // the message window
    FreedMemoryGuard guard;
    std::unique_ptr<char[]> first(new char[modSocketMaster::HostBlockSize]);
    char* stillWritten = first.get();
    modSocketMaster::RetireHostBlock(4242, std::move(first));
    modSocketMaster::RetireHostBlock(4242, std::unique_ptr<char[]>(new char[modSocketMaster::HostBlockSize]));
    EXPECT_EQ(T::RetiredHostBlocks(), 2u);
    std::memset(stillWritten, 0x5A, modSocketMaster::HostBlockSize);   // the first look-up writes its answer

    SendMessageA(T::MessageWindow(), 2048, 4242, 0);
    EXPECT_EQ(T::RetiredHostBlocks(), 1u);
    SendMessageA(T::MessageWindow(), 2048, 4242, 0);
    EXPECT_EQ(T::RetiredHostBlocks(), 0u);
    modSocketMaster::UnregisterSocket(961);
    EXPECT_EQ(T::MessageWindow(), nullptr);
}

TEST(modSocketMasterDelivery, RoutesOfFinishedLookUpsGoWithTheirObject)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster holder;   // keeps the message window and its routes
    holder.Connect(L"127.0.0.1", listener.PortText());
    FreedMemoryGuard guard;
    auto sock = std::make_unique<CSocketMaster>();
    sock->Connect(L"localhost", static_cast<std::int32_t>(listener.Port()));
    ASSERT_TRUE(PumpUntil([&] { return sock->State() == sckConnected; }));
    auto routes = T::ResolutionRoutes();
    ASSERT_EQ(routes.size(), 1u);
    long request = routes[0].handle;
    const CSocketMaster* gone = sock.get();

    sock.reset();
    for (const auto& r : T::ResolutionRoutes()) EXPECT_NE(r.owner, gone);
    // A completion under that request handle (a later look-up may be given
    // it) reaches no destroyed object.
    SendMessageA(T::MessageWindow(), 2048, static_cast<WPARAM>(request), 0);
    EXPECT_EQ(holder.State(), sckConnected);
    holder.CloseSck();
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
