// SystemLibrary: LoadLibraryEx restricted to the system folder.
#include "support/SystemLibrary.h"

#include <string>

HMODULE LoadSystemLibrary(const char* name)
{
    HMODULE module = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Windows 7 without its loader update refuses the flag; the system
    // folder's full path does the same there.
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
        char folder[MAX_PATH];
        UINT length = GetSystemDirectoryA(folder, MAX_PATH);
        if (length > 0 && length < MAX_PATH) module = LoadLibraryA((std::string(folder) + "\\" + name).c_str());
    }
    return module;
}
