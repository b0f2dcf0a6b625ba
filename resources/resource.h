// Identifiers of the resources built into the program.
#pragma once

#define IDR_CLICK_SOUND 101   // type "CUSTOM": the click sound, a RIFF WAVE file
#define IDI_TAVELIN 1         // the window and program icon, 16 to 64 px
#define IDB_REMOTE 201        // the remote picture, 138 x 425, 24-bit (100 %)
#define IDI_LINK 202          // the icon of the publisher link, 16 to 32 px
#define IDC_HAND_POINTER 203  // the hand cursor, 32 px (100 %) to 64 px (200 %)

// The remote picture at the larger display scales: 2000 + the scale in
// percent, each RemoteLayout::WidthAt x HeightAt of that scale.
#define IDB_REMOTE_125 2125   // 173 x 531
#define IDB_REMOTE_150 2150   // 207 x 638
#define IDB_REMOTE_175 2175   // 242 x 744
#define IDB_REMOTE_200 2200   // 276 x 850
