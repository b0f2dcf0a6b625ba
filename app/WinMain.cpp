// Entry point: shows the remote's window and runs the thread's message loop
// until the window is closed.
#include "app/FrmMain.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show)
{
    FrmMain form;
    if (!form.Show(show)) return 1;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
