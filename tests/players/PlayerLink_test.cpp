// The one error line every link shows, as a table of numbers and
// descriptions: the same characters whatever the error.
#include <gtest/gtest.h>

#include "players/PlayerLink.h"

namespace {

TEST(LinkStatus, EveryErrorLineHasOneShape)
{
    struct Case {
        long number;
        std::wstring description;
        std::wstring line;
    };
    const Case cases[] = {
        {10061, L"Connection refused", L"Status: Error: 10061 - Connection refused"},
        {404, L"Not Found", L"Status: Error: 404 - Not Found"},
        {-1, L"", L"Status: Error: -1 - "},
        {0, L"K\u00fcche \u2013 \U0001F4FA", L"Status: Error: 0 - K\u00fcche \u2013 \U0001F4FA"},
        {2147483647, L"Large", L"Status: Error: 2147483647 - Large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(ErrorStatusLine(c.number, c.description), c.line);
    }
}

}  // namespace
