// The dispatcher: library start/stop by live-object count, the hidden
// "SOCKET_WINDOW" message window, the route tables and registries, and
// delivery of notifications 2048/2049 to the owners. The socket error texts
// are in modSocketMasterErrors.cpp.
//
// Delivery runs in an ordinary compiled window procedure installed by
// subclassing the message window; nothing is executed from data memory.
#include "net/modSocketMaster.h"

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "net/CSocketMaster.h"
#include "support/Ansi.h"
#include "support/Collection.h"
#include "support/RaisedError.h"

namespace modSocketMaster {
namespace {

// Two parallel arrays of slots 1..N. A free slot holds handle -1 and no
// owner; N grows one slot at a time and shrinks only when the message
// window is un-subclassed (to 0) or the library stops.
//
// Beside the slots, an index keeps every lookup independent of N: the
// occupied slots of each handle in ascending order (a handle can hold a
// second slot, taken from a free slot in front of its first), and the free
// slots in a min-heap, so "the first free slot" is its top. The slots stay
// the authority; the index only says where to look.
class RouteTable {
public:
    void Add(long handle, CSocketMaster* owner)
    {
        // The first free slot is taken at once, even when the handle
        // already has an entry further on; an entry in front of every free
        // slot leaves the table as it is. Whatever can fail to allocate
        // comes before the first change, so a failure changes nothing.
        size_t firstFree = m_free.empty() ? npos : m_free.front();
        size_t firstSame = Find(handle);
        if (firstFree != npos && (firstSame == npos || firstFree < firstSame)) {
            bool staysFree = handle == -1 && owner == nullptr;
            if (!staysFree) {
                Index(handle, firstFree);
                std::pop_heap(m_free.begin(), m_free.end(), std::greater<>());
                m_free.pop_back();
            }
            m_handles[firstFree] = handle;
            m_owners[firstFree] = owner;
            return;
        }
        if (firstSame != npos) return;
        // Room for the new slot, and for it in the free heap, so that
        // freeing a slot later never allocates.
        Room(m_handles);
        Room(m_owners);
        if (m_free.capacity() < m_handles.capacity()) m_free.reserve(m_handles.capacity());
        size_t slot = m_handles.size();
        bool free = handle == -1 && owner == nullptr;
        if (!free) Index(handle, slot);
        m_handles.push_back(handle);
        m_owners.push_back(owner);
        if (free) Free(slot);
    }
    void Remove(long handle) noexcept
    {
        if (size_t i = Find(handle); i != npos) {
            Unindex(handle, i);
            m_handles[i] = -1;
            m_owners[i] = nullptr;
            Free(i);
        }
    }
    void ChangeOwner(long handle, CSocketMaster* owner) noexcept
    {
        if (size_t i = Find(handle); i != npos) {
            m_owners[i] = owner;
            // Handle -1 with no owner is what a free slot looks like.
            if (IsFree(i)) {
                Unindex(handle, i);
                Free(i);
            }
        }
    }
    CSocketMaster* Lookup(long handle) const noexcept
    {
        size_t i = Find(handle);
        return i == npos ? nullptr : m_owners[i];
    }
    void Clear() noexcept
    {
        m_handles.clear();
        m_owners.clear();
        m_slotsOf.clear();
        m_free.clear();
    }
    std::vector<Testing::Route> Slots() const
    {
        std::vector<Testing::Route> out;
        for (size_t i = 0; i < m_handles.size(); ++i) out.push_back({m_handles[i], m_owners[i]});
        return out;
    }

private:
    static constexpr size_t npos = static_cast<size_t>(-1);
    bool IsFree(size_t i) const noexcept { return m_handles[i] == -1 && m_owners[i] == nullptr; }
    // The first occupied slot of the handle.
    size_t Find(long handle) const noexcept
    {
        auto it = m_slotsOf.find(handle);
        return it == m_slotsOf.end() ? npos : it->second.front();
    }
    template <typename V>
    static void Room(V& v)
    {
        if (v.size() == v.capacity()) v.reserve(v.size() * 2 + 8);
    }
    void Index(long handle, size_t slot)
    {
        std::vector<size_t>& slots = m_slotsOf[handle];
        try {
            slots.insert(std::lower_bound(slots.begin(), slots.end(), slot), slot);
        } catch (...) {
            if (slots.empty()) m_slotsOf.erase(handle);
            throw;
        }
    }
    void Unindex(long handle, size_t slot) noexcept
    {
        auto it = m_slotsOf.find(handle);
        if (it == m_slotsOf.end()) return;
        std::vector<size_t>& slots = it->second;
        if (auto at = std::lower_bound(slots.begin(), slots.end(), slot); at != slots.end() && *at == slot)
            slots.erase(at);
        if (slots.empty()) m_slotsOf.erase(it);
    }
    // Within the room reserved when the slot was made.
    void Free(size_t slot) noexcept
    {
        m_free.push_back(slot);
        std::push_heap(m_free.begin(), m_free.end(), std::greater<>());
    }

    std::vector<long> m_handles;
    std::vector<CSocketMaster*> m_owners;
    std::unordered_map<long, std::vector<size_t>> m_slotsOf;
    std::vector<size_t> m_free;   // min-heap of free slots
};

// A registry of objects by socket handle under the keys "S" + handle, in
// the order of registration, with the collection's rules and error numbers
// (457 for a key already present, 5 for one that is missing). The set of
// handles beside it answers "is it there" without a search.
template <typename T>
class Registry {
public:
    void Add(long handle, T item)
    {
        auto [at, added] = m_handles.insert(handle);
        try {
            m_items.Add(Key(handle), std::move(item));
        } catch (...) {
            if (added) m_handles.erase(at);
            throw;
        }
    }
    bool Exists(long handle) const noexcept { return m_handles.count(handle) != 0; }
    T& Item(long handle) { return m_items.Item(Key(handle)); }
    void Remove(long handle)
    {
        m_items.Remove(Key(handle));
        m_handles.erase(handle);
    }
    long Count() const noexcept { return m_items.Count(); }

private:
    static std::wstring Key(long handle) { return L"S" + std::to_wstring(handle); }

    Collection<T> m_items;
    std::unordered_set<long> m_handles;
};

struct Dispatcher {
    bool started = false;
    long liveObjects = 0;
    HWND messageWindow = nullptr;
    std::optional<Registry<CSocketMaster*>> socketRegistry;
    std::optional<Registry<std::shared_ptr<CSocketMaster>>> acceptRegistry;
    RouteTable socketRoutes;
    RouteTable resolutionRoutes;
    HWND subclassedWindow = nullptr;
    WNDPROC previousProc = nullptr;
    // Result blocks of abandoned look-ups, by request handle, oldest first
    // under each handle: completions of one handle come in the order the
    // look-ups were started, so each frees the block of its own look-up.
    std::multimap<long, std::unique_ptr<char[]>> retiredBlocks;
    // Socket handles unregistered while notifications for them may still
    // wait in the queue, with the count of their marks still to come. The
    // system hands a closed socket's handle value to the next socket at
    // once, so a handle alone cannot tell an old notification from a new.
    std::unordered_map<long, int> staleSockets;
    // The last object went while abandoned look-ups were under way: the
    // library stops when the last of them has completed.
    bool stopWhenRetiredDone = false;
    NameOfAddressHook nameOfAddress = nullptr;
};

// Never destroyed: a look-up abandoned by an object that went at exit may
// still write into its retired block after static destruction has begun.
Dispatcher& State()
{
    static Dispatcher* d = new Dispatcher;
    return *d;
}

// Posted to the message window behind every notification of a socket that
// is being unregistered; until it arrives, notifications for that handle
// belong to the old socket and are dropped.
constexpr UINT StaleMarkMessage = SocketMessage + 1;

// Handles travel in wParam; they are 32-bit values on every Windows.
long HandleOf(WPARAM wParam) noexcept { return static_cast<long>(static_cast<std::uint32_t>(wParam)); }

RaisedError SocketLibraryError(long code, const wchar_t* source)
{
    return RaisedError(code, source, GetErrorDescription(code));
}

void ReleaseMessageWindow() noexcept;
void RetiredLookUpsDone() noexcept;

LRESULT CALLBACK RoutingProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    Dispatcher& d = State();
    if (uMsg == StaleMarkMessage) {
        auto stale = d.staleSockets.find(HandleOf(wParam));
        if (stale != d.staleSockets.end() && --stale->second <= 0) d.staleSockets.erase(stale);
        return 0;
    }
    if (uMsg == ResolutionMessage || uMsg == SocketMessage) {
        long handle = HandleOf(wParam);
        if (uMsg == SocketMessage && d.staleSockets.count(handle) != 0) return 0;   // for a closed socket
        if (uMsg == ResolutionMessage) {
            if (auto retired = d.retiredBlocks.find(handle); retired != d.retiredBlocks.end()) {
                // The abandoned look-up has written its result: its block is
                // free now, and the completion is its own, not that of a
                // later look-up given the same request handle.
                d.retiredBlocks.erase(retired);
                if (d.retiredBlocks.empty()) RetiredLookUpsDone();
                return 0;
            }
        }
        RouteTable& routes = uMsg == ResolutionMessage ? d.resolutionRoutes : d.socketRoutes;
        CSocketMaster* owner = routes.Lookup(handle);
        if (owner == nullptr) return 0;   // unrouted: dropped
        try {
            return owner->WndProc(hwnd, uMsg, wParam, lParam);
        } catch (...) {
            // An error escaping the owner ends the handling of this one
            // message; it is reported nowhere and the next is delivered.
            return 0;
        }
    }
    return CallWindowProcA(d.previousProc, hwnd, uMsg, wParam, lParam);
}

long CreateWinsockMessageWindow()
{
    HWND hwnd = CreateWindowExA(0, "STATIC", "SOCKET_WINDOW", 0, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    if (hwnd == nullptr) return 7;
    State().messageWindow = hwnd;
    return 0;
}

long DestroyWinsockMessageWindow()
{
    Dispatcher& d = State();
    if (d.messageWindow == nullptr) return 0;
    if (!DestroyWindow(d.messageWindow))
        throw RaisedError(7, L"modSocketMaster.DestroyWinsockMessageWindow", L"Out of memory");
    d.messageWindow = nullptr;
    return 0;
}

bool Subclass(HWND hwnd)
{
    Dispatcher& d = State();
    if (d.subclassedWindow != nullptr) return false;
    d.subclassedWindow = hwnd;
    d.previousProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC));
    LONG_PTR replaced = SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RoutingProc));
    return replaced != 0;
}

void Unsubclass() noexcept
{
    Dispatcher& d = State();
    if (d.subclassedWindow == nullptr) return;
    d.socketRoutes.Clear();
    d.resolutionRoutes.Clear();
    SetWindowLongPtrA(d.subclassedWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(d.previousProc));
    d.subclassedWindow = nullptr;
}

// Un-subclasses and destroys the message window once no socket is
// registered. While look-ups with retired result blocks are still to
// finish, their completions must reach the routing procedure (only they
// free the blocks): the window then stays, subclassed with empty routes,
// until the last of them arrives.
void ReleaseMessageWindow() noexcept
{
    Dispatcher& d = State();
    if (!d.retiredBlocks.empty() && d.subclassedWindow != nullptr) {
        d.socketRoutes.Clear();
        d.resolutionRoutes.Clear();
        return;
    }
    Unsubclass();
    try {
        DestroyWinsockMessageWindow();
    } catch (...) {
    }
    // Whatever was queued for the window went with it, marks included.
    if (d.messageWindow == nullptr) d.staleSockets.clear();
}

// The last abandoned look-up has completed: a window kept only for it goes,
// and so does the library when no object is left to use it.
void RetiredLookUpsDone() noexcept
{
    Dispatcher& d = State();
    if (!d.socketRegistry) ReleaseMessageWindow();
    if (d.stopWhenRetiredDone && d.liveObjects == 0 && d.started) {
        d.stopWhenRetiredDone = false;
        WSACleanup();
        d.socketRoutes.Clear();
        d.resolutionRoutes.Clear();
        d.started = false;
    }
}

}  // namespace

long InitiateProcesses()
{
    Dispatcher& d = State();
    ++d.liveObjects;
    d.stopWhenRetiredDone = false;
    if (d.started) return 0;
    d.started = true;
    WSADATA data;
    int r = WSAStartup(MAKEWORD(1, 1), &data);
    if (r != 0) throw SocketLibraryError(r, L"modSocketMaster.InitiateProcesses");
    return 0;
}

long FinalizeProcesses()
{
    Dispatcher& d = State();
    --d.liveObjects;
    if (d.liveObjects != 0 || !d.started) return 0;
    // Stopping the library now would end abandoned look-ups without their
    // completions (on Windows), and their blocks and the window with them
    // would never be freed: the last completion stops it instead.
    if (!d.retiredBlocks.empty()) {
        d.stopWhenRetiredDone = true;
        return 0;
    }
    if (WSACleanup() == SOCKET_ERROR)
        throw SocketLibraryError(WSAGetLastError(), L"modSocketMaster.FinalizeProcesses");
    Unsubclass();
    d.socketRoutes.Clear();
    d.resolutionRoutes.Clear();
    d.started = false;
    return 0;
}

bool RegisterSocket(long lngSocket, CSocketMaster* objSocket, bool blnEvents)
{
    Dispatcher& d = State();
    if (!d.socketRegistry) d.socketRegistry.emplace();
    // Also retried when an earlier creation failed and left the registry
    // behind: otherwise no socket could ever be registered again.
    if (d.messageWindow == nullptr) {
        if (CreateWinsockMessageWindow() != 0)
            throw RaisedError(7, L"modSocketMaster.RegisterSocket", L"Out of memory");
    }
    // Also a window that is already recorded: one whose destruction failed
    // was un-subclassed first, and without routing it would swallow every
    // notification.
    if (d.subclassedWindow == nullptr) Subclass(d.messageWindow);
    d.socketRoutes.Add(lngSocket, objSocket);
    if (blnEvents) {
        SOCKET s = static_cast<SOCKET>(static_cast<std::uint32_t>(lngSocket));
        if (WSAAsyncSelect(s, d.messageWindow, SocketMessage, SelectedEvents) == SOCKET_ERROR)
            throw SocketLibraryError(WSAGetLastError(), L"modSocketMaster.RegisterSocket");
    }
    d.socketRegistry->Add(lngSocket, objSocket);
    return true;
}

void UnregisterSocket(long lngSocket) noexcept
{
    Dispatcher& d = State();
    bool known = d.socketRoutes.Lookup(lngSocket) != nullptr || IsSocketRegistered(lngSocket);
    if (known && d.subclassedWindow != nullptr) {
        // Marks the end of the old socket's notifications in the queue. A
        // mark that cannot be posted leaves the handle unguarded rather than
        // muting its next socket for good.
        try {
            int& marks = d.staleSockets[lngSocket];
            if (PostMessageA(d.subclassedWindow, StaleMarkMessage, static_cast<WPARAM>(static_cast<std::uint32_t>(lngSocket)), 0))
                ++marks;
            else if (marks == 0)
                d.staleSockets.erase(lngSocket);
        } catch (...) {
        }
    }
    d.socketRoutes.Remove(lngSocket);
    if (d.socketRegistry && d.socketRegistry->Exists(lngSocket)) {
        try {
            d.socketRegistry->Remove(lngSocket);
        } catch (...) {
        }
    }
    if (!d.socketRegistry || d.socketRegistry->Count() == 0) {
        d.socketRegistry.reset();
        ReleaseMessageWindow();
    }
}

bool IsSocketRegistered(long lngSocket)
{
    Dispatcher& d = State();
    return d.socketRegistry && d.socketRegistry->Exists(lngSocket);
}

bool NotificationWaiting()
{
    HWND window = State().messageWindow;
    MSG msg;
    // Posted messages only: no message sent from elsewhere runs inside the
    // look.
    return window != nullptr &&
           PeekMessageA(&msg, window, SocketMessage, SocketMessage, PM_NOREMOVE | PM_NOYIELD | PM_QS_POSTMESSAGE);
}

void ChangeSocketOwner(long lngSocket, CSocketMaster* objSocket) noexcept
{
    State().socketRoutes.ChangeOwner(lngSocket, objSocket);
}

long ResolveHost(const std::wstring& strHost, char* hostBlock, CSocketMaster* objSocket)
{
    Dispatcher& d = State();
    std::string name = ToAnsi(strHost);
    HANDLE request = WSAAsyncGetHostByName(d.messageWindow, ResolutionMessage, name.c_str(), hostBlock, HostBlockSize);
    long handle = static_cast<long>(static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(request)));
    if (handle != 0) d.resolutionRoutes.Add(handle, objSocket);
    return handle;
}

void UnregisterResolution(long lngAsynHandle) noexcept
{
    State().resolutionRoutes.Remove(lngAsynHandle);
}

void RetireHostBlock(long lngAsynHandle, std::unique_ptr<char[]> hostBlock) noexcept
{
    if (!hostBlock) return;
    try {
        State().retiredBlocks.emplace(lngAsynHandle, std::move(hostBlock));
    } catch (...) {
        // Without room to keep it, leaking the block is the safe choice.
        (void)hostBlock.release();
    }
}

void RegisterAccept(long lngSocket)
{
    Dispatcher& d = State();
    if (!d.acceptRegistry) d.acceptRegistry.emplace();
    auto temporary = std::make_shared<CSocketMaster>();
    long requestID = lngSocket;
    temporary->AcceptHandle(requestID, true);
    d.acceptRegistry->Add(lngSocket, std::move(temporary));
}

bool IsAcceptRegistered(long lngSocket)
{
    Dispatcher& d = State();
    return d.acceptRegistry && d.acceptRegistry->Exists(lngSocket);
}

std::shared_ptr<CSocketMaster> GetAcceptedSocket(long lngSocket)
{
    Dispatcher& d = State();
    if (!d.acceptRegistry)
        throw RaisedError(RuntimeError::InvalidCall, L"Collection.Item", L"Invalid procedure call or argument");
    return d.acceptRegistry->Item(lngSocket);
}

void UnregisterAccept(long lngSocket)
{
    Dispatcher& d = State();
    if (!d.acceptRegistry)
        throw RaisedError(RuntimeError::InvalidCall, L"Collection.Item", L"Invalid procedure call or argument");
    // Taken out before it is released: its destruction re-enters the
    // dispatcher (FinalizeProcesses).
    std::shared_ptr<CSocketMaster> released = d.acceptRegistry->Item(lngSocket);
    d.acceptRegistry->Remove(lngSocket);
    if (d.acceptRegistry->Count() == 0) d.acceptRegistry.reset();
    released.reset();
}

long LoWord(long lngValue) noexcept { return static_cast<long>(static_cast<std::uint32_t>(lngValue) & 0xFFFFu); }
long HiWord(long lngValue) noexcept { return static_cast<long>(static_cast<std::uint32_t>(lngValue) >> 16); }

std::int16_t UnsignedToInteger(long Value)
{
    if (Value < 0 || Value > 65535) throw RaisedError(RuntimeError::Overflow, L"modSocketMaster.UnsignedToInteger", L"Overflow");
    return static_cast<std::int16_t>(Value > 32767 ? Value - 65536 : Value);
}

long IntegerToUnsigned(std::int16_t Value) noexcept { return Value < 0 ? Value + 65536L : Value; }

std::wstring NameOfAddress(std::uint32_t address)
{
    if (NameOfAddressHook hook = State().nameOfAddress) return hook(address);
    const hostent* entry = gethostbyaddr(reinterpret_cast<const char*>(&address), 4, AF_INET);
    return entry != nullptr ? StringFromPointer(entry->h_name) : std::wstring();
}

std::wstring StringFromPointer(const char* lPointer)
{
    if (lPointer == nullptr) return {};
    try {
        return FromAnsi(lPointer);
    } catch (...) {
        return {};
    }
}

namespace Testing {
long LiveObjects() { return State().liveObjects; }
bool Started() { return State().started; }
HWND MessageWindow() { return State().messageWindow; }
bool IsSubclassed() { return State().subclassedWindow != nullptr; }
std::vector<Route> SocketRoutes() { return State().socketRoutes.Slots(); }
std::vector<Route> ResolutionRoutes() { return State().resolutionRoutes.Slots(); }
size_t RetiredHostBlocks() { return State().retiredBlocks.size(); }
size_t StaleSockets() { return State().staleSockets.size(); }
void SetNameOfAddressHook(NameOfAddressHook hook) { State().nameOfAddress = hook; }
}  // namespace Testing

}  // namespace modSocketMaster
