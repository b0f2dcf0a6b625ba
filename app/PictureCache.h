// PictureCache: the picture drawn for a scale above 100 % kept in a file of
// the user's local application data, so that a later start at that scale
// reads it back instead of drawing it again (the drawing takes several
// milliseconds at 200 %, the reading a fraction of one). A file is taken
// only where this very program file (its size and time) wrote it, for the
// same DPI and size, and whole; anything else is drawn again and kept anew.
#pragma once

#include <windows.h>

#include <string>

namespace PictureCache {

// The picture at `dpi` as RemotePicture::DrawBitmap makes it (a 24-bit
// top-down DIB section, owned by the caller), read from the file kept for
// that DPI; nullptr where there is none that fits.
HBITMAP Load(int dpi);

// Keeps `picture`, the picture drawn at `dpi` (a DIB section), for later
// starts. False where it could not be written.
bool Save(int dpi, HBITMAP picture);

// The folder of the kept pictures: Orvanel\Tavelin\Pictures in the local
// application data; empty where the system names no such place.
std::wstring Folder();

}  // namespace PictureCache
