// A window's control array of socket controls: the elements are found by
// their index, and every element's events reach the array's one set of
// handlers with the element's index in front, as the holding window's
// handlers expect (Socket(0) for the remote's one connection).
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "net/Socket.h"

class SocketArray {
public:
    // The holding window's handlers, shared by all elements.
    SocketControlEvents Events;

    // Creates the element Index. Raises 360 when it exists already.
    Socket& Load(std::int16_t Index);
    // Destroys the element Index (closing its connection). Raises 340 when
    // there is no such element.
    void Unload(std::int16_t Index);

    // The element Index; raises 340 when there is none.
    Socket& operator()(std::int16_t Index);
    bool Exists(std::int16_t Index) const { return m_elements.count(Index) != 0; }
    long Count() const noexcept { return static_cast<long>(m_elements.size()); }

private:
    std::map<std::int16_t, std::unique_ptr<Socket>> m_elements;
};
