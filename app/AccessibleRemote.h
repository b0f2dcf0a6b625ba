// AccessibleRemote: accessible names and roles for the remote's controls.
// Screen readers ask a window for its accessible object (WM_GETOBJECT);
// a control given a name here answers with the system's standard object for
// that window (CreateStdAccessibleObject), its location, state, parent and
// value unchanged, but with the name and role given. A pressable control's
// default action presses it with a click of the left button.
#pragma once

#include <windows.h>

#include <string>

namespace AccessibleRemote {

// Gives `control` its accessible role and, unless `name` is empty, its name
// (an empty name keeps the window text, which follows the caption). Lasts
// until the window is destroyed; call it once per window. False when the
// window could not be subclassed.
bool Describe(HWND control, const std::wstring& name, long role, bool pressable);

// Announces that the accessible name of `control` changed (its caption).
void NameChanged(HWND control);

}  // namespace AccessibleRemote
