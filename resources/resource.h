// Identifiers of the resources built into the program.
#pragma once

#define IDR_CLICK_SOUND 101   // type "CUSTOM": the click sound, a RIFF WAVE file
#define IDI_TAVELIN 1         // the window and program icon
#define IDB_REMOTE 201        // the remote picture, 138 x 425, 24-bit
#define IDI_LINK 202          // the 16 x 16 icon of the publisher link
#define IDC_HAND_POINTER 203  // the 32 x 32 hand cursor
