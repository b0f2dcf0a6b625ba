// StoredPicture: the remote's picture drawn at a DPI, kept in the user's
// local application data so that later starts at that DPI read it instead
// of drawing it again. Each is a 24-bit top-down bitmap file named for the
// DPI and for the build of the program that drew it (the program file's
// time of writing), so another build draws and keeps its own; keeping one
// removes those of other builds.
#pragma once

#include <windows.h>

#include <string>

namespace StoredPicture {

// Where the program keeps them: "Tavelin\Pictures" in the user's local
// application data; empty when the system names none.
std::wstring Folder();

// The picture kept in `folder` for `dpi` by this build, as a DIB section
// like RemotePicture::DrawBitmap's; nullptr when there is none or the file
// is not exactly such a picture. The caller owns it.
HBITMAP Load(const std::wstring& folder, int dpi);

// Keeps `picture`, a DIB section like RemotePicture::DrawBitmap's for
// `dpi`, in `folder` (made when missing): written whole under another name,
// then put in place. False when it could not be.
bool Keep(const std::wstring& folder, int dpi, HBITMAP picture);

// Removes every picture kept in `folder`, so that the next start draws.
void Remove(const std::wstring& folder);

}  // namespace StoredPicture
