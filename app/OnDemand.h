// OnDemand: system calls the remote needs only after it is on screen (the
// click sound, the publisher link, the tooltip's common controls), reached
// through libraries loaded on first use. Importing them up front made every
// start load the shell, multimedia and common-control libraries before the
// window could show.
#pragma once

#include <windows.h>

namespace OnDemand {

// PlaySoundA of winmm; FALSE when the library is missing, and a sound to
// play is not asked for when the system has no sound output device.
BOOL PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound);

// The system's devices changed: whether there is a sound output device is
// asked again before the next sound.
void SoundDevicesChanged();

// ShellExecuteA of shell32; a value of 32 or less (an error) when missing.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd);

// Loads comctl32 and registers its window classes (tooltips among them);
// false when that fails.
bool InitCommonControls(DWORD classes);

// Loads the libraries ahead of their first use, so the first click does
// not wait for them.
void Preload();

}  // namespace OnDemand
