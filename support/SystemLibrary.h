// SystemLibrary: loading a Windows library by name from the system folder
// only, for the calls the remote reaches through libraries loaded on
// first use. A file of that name beside the program or in the current
// folder is never loaded in its place.
#pragma once

#include <windows.h>

// The system's library `name` ("winmm.dll"), loaded or already there;
// nullptr when the system folder has none.
HMODULE LoadSystemLibrary(const char* name);

// An export of such a library by name (or ordinal); nullptr when missing.
template <typename Function>
Function SystemLibraryEntry(const char* library, const char* name)
{
    HMODULE module = LoadSystemLibrary(library);
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}
