// The dispatcher's delivery: routed notifications delivered or dropped, the
// result blocks of abandoned look-ups and the routes of finished ones, and
// the error texts and conversions.
#include <gtest/gtest.h>

#include "DispatcherSupport.h"
#include "FreedMemoryGuard.h"
#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

#include <cstring>

using namespace looptest;
using namespace looptest::dispatch;
namespace T = modSocketMaster::Testing;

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
