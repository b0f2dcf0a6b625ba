// AccessibleRemote: a standard accessible object with the name and role of
// the remote's control, answered from a window subclass.
#include "app/AccessibleRemote.h"

#include <oleacc.h>

#include <algorithm>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

namespace AccessibleRemote {
namespace {

// Marks a live region, so its name changes are announced as such.
constexpr wchar_t LiveProperty[] = L"Tavelin.LiveRegion";

// The system's service that adds properties to a window's accessible
// object, and the UI Automation property it sets here (the headers of this
// tool chain name neither).
constexpr CLSID AccPropServicesClass = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID AccPropServicesInterface = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr GUID LiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr long PoliteLiveSetting = 1;
// Raised when a live region's text changed (the headers name it only for
// newer systems than the one the program is built for).
constexpr DWORD LiveRegionChangedEvent = 0x8019;

bool IsSelf(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// The system's object for the window, with name, role and default action of
// our own; everything else goes to the system's object.
class Named final : public IAccessible {
public:
    Named(HWND hwnd, IAccessible* standard, const Description& d) : m_hwnd(hwnd), m_standard(standard), m_d(d) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDispatch) || riid == __uuidof(IAccessible)) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&m_refs);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return m_standard->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override
    {
        return m_standard->GetTypeInfo(i, lcid, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override
    {
        return m_standard->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* excep, UINT* arg) override
    {
        return m_standard->Invoke(id, riid, lcid, flags, params, result, excep, arg);
    }

    // IAccessible: ours
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        if (!name) return E_POINTER;
        if (!IsSelf(child) || m_d.name.empty()) return m_standard->get_accName(child, name);
        *name = SysAllocString(m_d.name.c_str());
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!role) return E_POINTER;
        if (!IsSelf(child)) return m_standard->get_accRole(child, role);
        VariantInit(role);
        role->vt = VT_I4;
        role->lVal = m_d.role;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        if (!action) return E_POINTER;
        if (!IsSelf(child) || !m_d.pressable) return m_standard->get_accDefaultAction(child, action);
        *action = SysAllocString(L"Press");
        return *action ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        if (!IsSelf(child) || !m_d.pressable) return m_standard->accDoDefaultAction(child);
        // The control's own click: a press and a release of the left button
        // inside it, handled when its thread next takes messages.
        PostMessageW(m_hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
        PostMessageW(m_hwnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
        return S_OK;
    }

    // IAccessible: the system's
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** p) override { return m_standard->get_accParent(p); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* c) override { return m_standard->get_accChildCount(c); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT c, IDispatch** p) override { return m_standard->get_accChild(c, p); }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT c, BSTR* v) override { return m_standard->get_accValue(c, v); }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT c, BSTR* d) override
    {
        if (!d) return E_POINTER;
        if (!IsSelf(c) || m_d.description.empty()) return m_standard->get_accDescription(c, d);
        *d = SysAllocString(m_d.description.c_str());
        return *d ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT c, VARIANT* s) override
    {
        HRESULT hr = m_standard->get_accState(c, s);
        if (SUCCEEDED(hr) && IsSelf(c) && s->vt == VT_I4 && m_d.pressed && m_d.pressed())
            s->lVal |= STATE_SYSTEM_PRESSED;
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT c, BSTR* h) override { return m_standard->get_accHelp(c, h); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* f, VARIANT c, long* t) override
    {
        return m_standard->get_accHelpTopic(f, c, t);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT c, BSTR* k) override
    {
        return m_standard->get_accKeyboardShortcut(c, k);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* c) override { return m_standard->get_accFocus(c); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* c) override { return m_standard->get_accSelection(c); }
    HRESULT STDMETHODCALLTYPE accSelect(long f, VARIANT c) override { return m_standard->accSelect(f, c); }
    HRESULT STDMETHODCALLTYPE accLocation(long* l, long* t, long* w, long* h, VARIANT c) override
    {
        return m_standard->accLocation(l, t, w, h, c);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long dir, VARIANT start, VARIANT* end) override
    {
        return m_standard->accNavigate(dir, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* c) override { return m_standard->accHitTest(x, y, c); }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT c, BSTR n) override { return m_standard->put_accName(c, n); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT c, BSTR v) override { return m_standard->put_accValue(c, v); }

private:
    ~Named() { m_standard->Release(); }

    LONG m_refs = 1;
    HWND m_hwnd;
    IAccessible* m_standard;   // owned reference
    Description m_d;
};

// Handing the object out needs COM on the window's thread: the window's
// apartment starts now if it has not yet; without one the system's object
// answers.
LRESULT Answer(HWND hwnd, WPARAM wParam, const Description& d)
{
    ComApartment::StartOnThisThread();
    IAccessible* standard = nullptr;
    if (FAILED(CreateStdAccessibleObject(hwnd, OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&standard))) ||
        !standard)
        return 0;
    auto* named = new (std::nothrow) Named(hwnd, standard, d);
    if (!named) {
        standard->Release();
        return 0;
    }
    // The result holds its own reference to the object; ours goes.
    LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, named);
    named->Release();
    return SUCCEEDED(static_cast<HRESULT>(result)) ? result : 0;
}

// A described window: its description and the procedure it had before.
struct Described {
    Description d;
    WNDPROC previous = nullptr;
};

// The described windows of this thread (a window gets its messages on the
// thread that made it). Every message of a described window looks itself
// up here: the common controls' subclassing reads a window property twice
// per message instead, and under Wine each read is a trip to the window
// server, which a click on a key would wait for on its press and release.
std::unordered_map<HWND, std::unique_ptr<Described>>& DescribedWindows()
{
    static thread_local std::unordered_map<HWND, std::unique_ptr<Described>> windows;
    return windows;
}

LRESULT CALLBACK Subclass(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto& windows = DescribedWindows();
    auto it = windows.find(hwnd);
    if (it == windows.end()) return DefWindowProcW(hwnd, msg, wParam, lParam);
    const WNDPROC previous = it->second->previous;
    if (msg == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT) {
        LRESULT answer = Answer(hwnd, wParam, it->second->d);
        if (answer) return answer;
    } else if (msg == WM_NCDESTROY) {
        RemovePropW(hwnd, LiveProperty);
        windows.erase(it);
    }
    return CallWindowProcW(previous, hwnd, msg, wParam, lParam);
}

// The apartments made on this thread and not yet ended, newest last.
std::vector<ComApartment*>& ThreadsApartments()
{
    static thread_local std::vector<ComApartment*> apartments;
    return apartments;
}

}  // namespace

ComApartment::ComApartment()
{
    ThreadsApartments().push_back(this);
}

ComApartment::~ComApartment()
{
    auto& apartments = ThreadsApartments();
    apartments.erase(std::remove(apartments.begin(), apartments.end(), this), apartments.end());
    if (m_started) CoUninitialize();
}

void ComApartment::Start()
{
    if (m_asked) return;
    m_asked = true;
    m_started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

void ComApartment::StartOnThisThread()
{
    if (!ThreadsApartments().empty()) ThreadsApartments().back()->Start();
}

bool Describe(HWND control, Description description)
{
    if (!control || GetWindowThreadProcessId(control, nullptr) != GetCurrentThreadId()) return false;
    auto& windows = DescribedWindows();
    if (windows.count(control)) return false;
    std::unique_ptr<Described> entry(new (std::nothrow) Described{std::move(description), nullptr});
    if (!entry) return false;
    entry->previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_WNDPROC));
    if (!entry->previous) return false;
    // In the table before the window's procedure changes, so its first
    // message finds it.
    windows.emplace(control, std::move(entry));
    if (!SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass))) {
        windows.erase(control);
        return false;
    }
    return true;
}

void MakeLiveRegion(HWND control)
{
    if (!control) return;
    SetPropW(control, LiveProperty, reinterpret_cast<HANDLE>(1));
    // The setting lives with the window in the system's service; the
    // service's own reference goes at once.
    IAccPropServices* service = nullptr;
    if (FAILED(CoCreateInstance(AccPropServicesClass, nullptr, CLSCTX_INPROC_SERVER, AccPropServicesInterface,
                                reinterpret_cast<void**>(&service))) ||
        !service)
        return;
    VARIANT polite;
    VariantInit(&polite);
    polite.vt = VT_I4;
    polite.lVal = PoliteLiveSetting;
    service->SetHwndProp(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, LiveSettingProperty, polite);
    service->Release();
}

void NameChanged(HWND control)
{
    if (!control) return;
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
    if (GetPropW(control, LiveProperty))
        NotifyWinEvent(LiveRegionChangedEvent, control, OBJID_CLIENT, CHILDID_SELF);
}

void StateChanged(HWND control)
{
    if (control) NotifyWinEvent(EVENT_OBJECT_STATECHANGE, control, OBJID_CLIENT, CHILDID_SELF);
}

}  // namespace AccessibleRemote
