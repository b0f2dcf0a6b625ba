// MeasuringDC: a device context for measuring text, one per thread, kept
// for the thread's life. The screen's own DC (GetDC of no window) is a trip
// to the window server each time it is taken under Wine; a memory DC is
// made once and costs none after.
#pragma once

#include <windows.h>

// The thread's measuring DC, or nullptr where it cannot be made. Its
// selected font is the caller's to restore. A 32-bit bitmap is selected
// into it, so fonts are realized as for the screen: a memory DC's own
// one-pixel monochrome bitmap would turn font smoothing off, and with it
// the hinting that glyph widths come from.
HDC MeasuringDC();
