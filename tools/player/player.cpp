// tavelin-player: a simulated player for trying the remote without a real
// one. It listens on 127.0.0.1 only, greets each connection with its name
// and a prompt, and prints every command line it receives, flushed at once.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "PlayerCore.h"

namespace {

constexpr char Usage[] =
    "usage: tavelin-player [--port N] [--name TEXT] [--chatty] [--chatty-bytes N] [--once]\n"
    "  --port N          listen on 127.0.0.1:N (default 8080)\n"
    "  --name TEXT       the name in the greeting (default \"Living Room Roku\")\n"
    "  --chatty          send a line every few milliseconds after the greeting\n"
    "  --chatty-bytes N  send N bytes of filler after the greeting\n"
    "  --once            exit after the first connection closes\n";

Player* g_player = nullptr;

// Runs on a thread of its own; the loop notices the flag within moments.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        if (g_player) g_player->Stop();
        return TRUE;
    }
    return FALSE;
}

void Print(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    // Someone may be watching the log while the remote runs.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // Plain LF line ends, so the log reads the same under Wine and Windows.
    _setmode(_fileno(stdout), _O_BINARY);

    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (auto a : args) {
        if (a == "--help" || a == "-h" || a == "/?") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    std::string error;
    auto options = ParsePlayerOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "tavelin-player: %s\n%s", error.c_str(), Usage);
        return 2;
    }

    WinsockSession winsock;
    if (!winsock.Ok()) {
        std::fprintf(stderr, "tavelin-player: Windows Sockets did not start\n");
        return 1;
    }
    Player player(*options, Print);
    if (!player.Listen(error)) {
        std::fprintf(stderr, "tavelin-player: %s\n", error.c_str());
        return 1;
    }
    g_player = &player;
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    Print("listening on 127.0.0.1:" + std::to_string(player.Port()) + " as \"" +
          EscapeForLog(options->name) + "\"");
    int rc = player.Run();
    g_player = nullptr;
    Print("stopped");
    return rc;
}
