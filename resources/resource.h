// Identifiers of the resources built into the program.
#pragma once

#define IDR_CLICK_SOUND 101   // type "CUSTOM": the click sound, a RIFF WAVE file
#define IDI_TAVELIN 1         // the window and program icon, 16 to 64 px and 256 px (PNG)
#define IDB_REMOTE 201        // the remote picture, 138 x 425, 24-bit (96 DPI; drawn at others)
#define IDI_LINK 202          // the icon of the publisher link, 16 to 32 px
#define IDC_HAND_POINTER 203  // the hand cursor, 32 px (100 %) to 64 px (200 %)

