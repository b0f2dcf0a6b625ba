// PlayerLink: what every link shows alike.
#include "players/PlayerLink.h"

std::wstring ErrorStatusLine(long number, std::wstring_view description)
{
    std::wstring line = L"Status: Error: " + std::to_wstring(number) + L" - ";
    line.append(description);
    return line;
}
