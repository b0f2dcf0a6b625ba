// The text of an IPv4 address as the system holds it, field by field in
// the order of its bytes in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "support/DottedAddress.h"

namespace {

TEST(DottedAddress, TheSystemsAddressAsText)
{
    struct Case {
        unsigned char bytes[4];
        const char* text;
    };
    const Case cases[] = {
        {{127, 0, 0, 1}, "127.0.0.1"},
        {{192, 168, 1, 20}, "192.168.1.20"},
        {{10, 0, 0, 255}, "10.0.0.255"},
        {{0, 0, 0, 0}, "0.0.0.0"},
        {{255, 255, 255, 255}, "255.255.255.255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint32_t networkOrder = 0;
        std::memcpy(&networkOrder, c.bytes, sizeof networkOrder);
        EXPECT_EQ(DottedText(networkOrder), c.text);
    }
}

}  // namespace
