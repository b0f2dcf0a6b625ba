// Tells tools/wine-run that this program started: where the variable
// TAVELIN_START_MARKER names a file, that file is made before anything
// else of the program runs (this object's constructor, among the first to
// run). A program that ends in failure without having made it never ran a
// line of its own: Wine failed to start it, which the wrapper says in a
// line of its own that tools/test reads.
#include <windows.h>

namespace {

struct StartMarker {
    StartMarker()
    {
        char path[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableA("TAVELIN_START_MARKER", path, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
};

// Constructed before the objects of the program's other files (the
// toolchain's priority for early initialisers).
__attribute__((init_priority(101))) StartMarker g_startMarker;

}  // namespace
