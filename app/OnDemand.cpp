// OnDemand: libraries loaded on first use from the system folder, each
// once for the process.
#include "app/OnDemand.h"

#include <commctrl.h>
#include <shellapi.h>

#include "support/SystemLibrary.h"

namespace OnDemand {

namespace {

using PlaySoundFunction = BOOL(WINAPI*)(LPCSTR, HMODULE, DWORD);
using DeviceCountFunction = UINT(WINAPI*)();
using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

PlaySoundFunction PlaySoundEntry()
{
    static PlaySoundFunction entry = SystemLibraryEntry<PlaySoundFunction>("winmm.dll", "PlaySoundA");
    return entry;
}

// Whether the system has a sound output device: asked once, and again after
// the system reports a change of devices.
bool& SoundOutputKnown()
{
    static bool known = false;
    return known;
}

bool SoundOutputPresent()
{
    static bool present = false;
    if (!SoundOutputKnown()) {
        static DeviceCountFunction count = SystemLibraryEntry<DeviceCountFunction>("winmm.dll", "waveOutGetNumDevs");
        present = count && count() > 0;
        SoundOutputKnown() = true;
    }
    return present;
}

ShellExecuteFunction ShellExecuteEntry()
{
    static ShellExecuteFunction entry = SystemLibraryEntry<ShellExecuteFunction>("shell32.dll", "ShellExecuteA");
    return entry;
}

}  // namespace

BOOL PlaySoundA(LPCSTR pszSound, HMODULE hmod, DWORD fdwSound)
{
    PlaySoundFunction entry = PlaySoundEntry();
    if (!entry) return FALSE;
    // With no output device nothing can be heard, and asking to play costs
    // milliseconds of processor per click under Wine, which looks for a
    // device anew on every call. A request to stop always goes through.
    if (pszSound && !SoundOutputPresent()) return FALSE;
    return entry(pszSound, hmod, fdwSound);
}

void SoundDevicesChanged()
{
    SoundOutputKnown() = false;
}

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters, LPCSTR lpDirectory,
                        INT nShowCmd)
{
    ShellExecuteFunction entry = ShellExecuteEntry();
    return entry ? entry(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd)
                 : reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(SE_ERR_DLLNOTFOUND));
}

bool InitCommonControls(DWORD classes)
{
    static InitCommonControlsExFunction entry =
        SystemLibraryEntry<InitCommonControlsExFunction>("comctl32.dll", "InitCommonControlsEx");
    if (!entry) return false;
    INITCOMMONCONTROLSEX icc{sizeof icc, classes};
    return entry(&icc) != FALSE;
}

void Preload()
{
    // The sound device is asked for with the first sound, not here: under
    // Wine without one the first question takes about 75 ms, which the
    // window just shown would not answer during.
    PlaySoundEntry();
}

}  // namespace OnDemand
