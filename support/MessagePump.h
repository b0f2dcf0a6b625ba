// MessagePump: one round of a wait that must end on time.
#pragma once

// The timers that are due run first, then at most a fixed number of other
// messages. The system makes a timer message only when no posted message
// is waiting, so a flood of posted messages (a socket that keeps
// notifying, another thread) would otherwise starve the timer that ends
// the wait, and a pump that runs until the queue is empty would never
// return. A WM_QUIT met on the way is posted again so the main loop still
// sees it.
void PumpOneRound();
