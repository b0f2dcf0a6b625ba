// Shared by the dispatcher's tests: the number of the error a call raises,
// a counter of an object's Error events, and a socket notification's words.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>

#include "net/CSocketMaster.h"
#include "support/RaisedError.h"

namespace looptest::dispatch {

template <typename F>
long ErrorNumberOf(F&& f)
{
    try {
        f();
    } catch (const RaisedError& e) {
        return e.Number();
    }
    return 0;
}

// Counts the Error events an object raises and keeps the last number.
struct ErrorCounter {
    int count = 0;
    long lastNumber = 0;
    std::wstring lastSource;
    void Attach(CSocketMaster& s)
    {
        s.Events.Error = [this](std::int16_t number, std::wstring&, long, const std::wstring& source,
                                const std::wstring&, long, bool&) {
            ++count;
            lastNumber = number;
            lastSource = source;
        };
    }
};

inline LPARAM SocketEvent(long event, long error) { return MAKELPARAM(event, error); }

}  // namespace looptest::dispatch
