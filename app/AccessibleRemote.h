// AccessibleRemote: accessible names and roles for the remote's controls.
// Screen readers ask a window for its accessible object (WM_GETOBJECT);
// a control given a name here answers with the system's standard object for
// that window (CreateStdAccessibleObject), its location, state, parent and
// value unchanged, but with the name and role given. A pressable control's
// default action presses it with a click of the left button. The status
// line is a polite live region, so screen readers speak its changes though
// it never has the focus.
//
// Handing objects out needs COM on the window's thread: the window starts
// it there once (ComApartment) when it is first drawn, or at an earlier
// question, so neither the start-up nor a screen reader waits for it.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <functional>
#include <string>

namespace AccessibleRemote {

struct Description {
    std::wstring name;          // empty: the window text, which follows the caption
    long role = 0;
    bool pressable = false;     // a default action that clicks it
    std::wstring description{};   // empty: the system's
    std::function<bool()> pressed{};   // the pressed state, where the control has one
};

// Gives `control` its accessible role, name and description. Lasts until
// the window is destroyed; call it once per window. False when the window
// could not be subclassed.
bool Describe(HWND control, Description description);

// Makes `control` a polite live region: screen readers speak its new name
// when NameChanged announces it, wherever the focus is.
void MakeLiveRegion(HWND control);

// Announces that the accessible name of `control` changed (its caption);
// on a live region, that its text changed too.
void NameChanged(HWND control);
// Announces that the state of `control` changed (pressed or released).
void StateChanged(HWND control);

// COM, apartment-threaded, on the thread that makes the object, from Start
// to the object's end (not taken over where the thread already had another
// kind). A question to a described window starts the thread's newest one
// if its window has not yet.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    // Starts COM once; later calls do nothing.
    void Start();
    // Starts the thread's apartment, where it has one.
    static void StartOnThisThread();

private:
    bool m_asked = false;
    bool m_started = false;
};

}  // namespace AccessibleRemote
