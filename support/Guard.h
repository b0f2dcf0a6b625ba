// Guard: runs one statement of a front-end handler and swallows whatever it
// raises, so a failing statement is skipped and the next one runs. The
// front end never shows an error box.
#pragma once

#include <utility>

template <typename Statement>
inline void Guard(Statement&& statement) noexcept
{
    try {
        std::forward<Statement>(statement)();
    } catch (...) {
        // Skipped: the handler goes on with its next statement.
    }
}
