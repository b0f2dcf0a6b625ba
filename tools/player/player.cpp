// tavelin-player: a simulated player for trying the remote without a real
// one. It listens on a loopback address (127.0.0.1 unless told another),
// or on its address in a test network that tools/netlab made, where it also
// hears searches sent to the players' group. It greets each line-protocol
// connection with its name and a prompt, serves the HTTP control
// interface, answers discovery searches on a UDP port when asked to, and
// prints every command line and request it receives, flushed at once.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "PlayerCore.h"

namespace {

constexpr char Usage[] =
    "usage: tavelin-player [--address A] [--port N] [--http-port N] [--discovery-port N]\n"
    "                      [--name TEXT] [--serial TEXT] [--http-only] [--forbidden]\n"
    "                      [--limited] [--disabled] [--chatty] [--chatty-bytes N] [--once]\n"
    "                      [--tv] [--find-remote] [--wake-port N] [--deep-sleep] [--mac M]\n"
    "                      [--location A]\n"
    "  --address A         bind this loopback address, 127.x.y.z (default 127.0.0.1), or\n"
    "                      the player's address in a test network of tools/netlab\n"
    "  --port N            line protocol on A:N (default 8080)\n"
    "  --http-port N       HTTP control interface on A:N (default 8060; 0 picks a free port)\n"
    "  --discovery-port N  answer discovery searches on UDP A:N (default: no answers;\n"
    "                      0 picks a free port)\n"
    "  --name TEXT         the name in the greeting and device-info (default \"Living Room Roku\")\n"
    "  --serial TEXT       the serial number (default: one derived from the address)\n"
    "  --http-only         no line protocol: its port stays closed, like a current player\n"
    "  --forbidden         answer every HTTP request 403 Forbidden\n"
    "  --limited           control by apps Limited: device-info says so, keys answer 403\n"
    "  --disabled          control by apps switched off: every HTTP request answers 401\n"
    "  --chatty            send a line every few milliseconds after the greeting\n"
    "  --chatty-bytes N    send N bytes of filler after the greeting\n"
    "  --once              exit after the first connection closes\n"
    "  --tv                a TV: device-info says is-tv true (channels and inputs)\n"
    "  --find-remote       device-info says supports-find-remote true\n"
    "  --wake-port N       take wake packets on UDP A:N (0 picks a free port); discovery\n"
    "                      answers then name the MAC address that wakes the player\n"
    "  --deep-sleep        start asleep, and sleep again after PowerOff: nothing answers\n"
    "                      on the TCP ports until a wake packet for the MAC arrives on the\n"
    "                      wake port (needs --wake-port). Without it PowerOff leaves the\n"
    "                      player in Ready, answering only PowerOn and device-info\n"
    "  --mac M             the MAC address, aa:bb:cc:dd:ee:ff (default: one derived from A)\n"
    "  --location A        discovery answers name address A instead of the player's own\n";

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

    std::string where = options->httpOnly ? std::string() :
        "line protocol on " + options->address + ":" + std::to_string(player.Port()) + ", ";
    where += "HTTP on " + options->address + ":" + std::to_string(player.HttpPort());
    if (options->discoveryPort)
        where += ", discovery on UDP " + options->address + ":" + std::to_string(player.DiscoveryPort());
    if (options->wakePort)
        where += ", wake packets for " + player.Mac() + " on UDP " + options->address + ":" +
                 std::to_string(player.WakePort());
    Print("listening: " + where + " as \"" + EscapeForLog(options->name) + "\" (serial " +
          EscapeForLog(player.Serial()) + ")" + (options->forbidden ? ", answering 403" : "") +
          (options->limited ? ", Limited mode" : "") + (options->disabled ? ", control switched off" : "") +
          (options->tv ? ", a TV" : "") + (options->deepSleep ? ", asleep" : ""));
    int rc = player.Run();
    g_player = nullptr;
    Print("stopped");
    return rc;
}
