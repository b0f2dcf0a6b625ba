// AppIcon: an app's icon as the menu shows it, decoded from the bytes the
// player sends (PNG, JPEG or any format the system's imaging component
// reads) into a square 32-bit bitmap with premultiplied alpha, the image
// scaled to fit and centred. Anything that is not an image, or is an image
// too large to be an icon, gives no bitmap; the caller shows a blank one in
// its place. The imaging component is loaded on first use.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "support/Handles.h"

using UniqueHBitmap = UniqueHandle<HBITMAP, DeleteGdiObject>;

// Bytes and pixels beyond these are no icon.
constexpr std::size_t MaxIconBytes = 256 * 1024;
constexpr unsigned MaxIconSide = 2048;

// The menu's icon size (the small icon's) at `dpi`.
int AppIconSide(int dpi);

// The icon in a `side` x `side` bitmap; empty when the bytes are no image
// or too large.
UniqueHBitmap DecodeAppIcon(std::string_view bytes, int side);

// A bitmap of that size, every pixel transparent.
UniqueHBitmap BlankAppIcon(int side);
