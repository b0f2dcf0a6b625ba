// PictureCache: the drawn picture kept in a file, read back at a later start.
#include "app/PictureCache.h"

#include <cstdint>
#include <cstring>

#include "support/RemotePicture.h"

namespace PictureCache {

namespace {

// The file's header; the rows follow it as the DIB section holds them.
struct Header {
    char magic[4];
    std::uint32_t dpi, width, height, stride;
    std::uint32_t programSizeLow, programSizeHigh;
    FILETIME programTime;
};
constexpr char Magic[4] = {'T', 'V', 'P', '1'};

// The program file's size and time: a new build or version writes its own.
bool ProgramStamp(Header& h)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A count of MAX_PATH or more means the path was cut short, so no stamp is taken and nothing
    // is loaded or saved.
    if (n == 0 || n >= MAX_PATH || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return false;
    h.programSizeLow = data.nFileSizeLow;
    h.programSizeHigh = data.nFileSizeHigh;
    h.programTime = data.ftLastWriteTime;
    return true;
}

// The header a picture at `dpi` of `width` x `height` pixels is kept with.
bool Expected(int dpi, int width, int height, Header& h)
{
    // Load compares the whole header byte for byte, so it is zeroed first and any padding matches
    // too.
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, Magic, sizeof Magic);
    h.dpi = static_cast<std::uint32_t>(dpi);
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    // Each row of 24-bit pixels is padded to a multiple of four bytes, as in a DIB: a width of 101
    // gives 303 bytes, and (303 + 3) & ~3 makes 304.
    h.stride = static_cast<std::uint32_t>((width * 3 + 3) & ~3);
    return ProgramStamp(h);
}

std::wstring FileOf(int dpi)
{
    std::wstring folder = Folder();
    // An empty folder gives an empty path, which Load and Save take as a reason to give up; each
    // DPI has its own file.
    return folder.empty() ? folder : folder + L"\\picture-" + std::to_wstring(dpi) + L".bin";
}

class File {
public:
    // Owns a handle from CreateFileW and closes it when the scope ends; a failed open holds
    // INVALID_HANDLE_VALUE.
    explicit File(HANDLE h) : m_h(h) {}
    ~File()
    {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    HANDLE get() const { return m_h; }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h;
};

bool ReadExactly(HANDLE file, void* to, DWORD bytes)
{
    DWORD got = 0;
    // A short read counts as failure, just like an error does.
    return ReadFile(file, to, bytes, &got, nullptr) && got == bytes;
}

bool WriteExactly(HANDLE file, const void* from, DWORD bytes)
{
    DWORD put = 0;
    return WriteFile(file, from, bytes, &put, nullptr) && put == bytes;
}

}  // namespace

std::wstring Folder()
{
    wchar_t base[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
    // A value that is missing or does not fit the buffer leaves no folder, and with it no cache.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(base, n) + L"\\Orvanel\\Tavelin\\Pictures";
}

HBITMAP Load(int dpi)
{
    const RemotePicture::Size size = RemotePicture::SizeAt(dpi);
    Header expected{}, found{};
    const std::wstring path = FileOf(dpi);
    if (path.empty() || !Expected(dpi, size.width, size.height, expected)) return nullptr;
    File file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return nullptr;
    const DWORD rows = expected.stride * expected.height;
    LARGE_INTEGER length{};
    // The file must be exactly one header plus every row, and its header must match the expected
    // one, so a cut or stale file is refused before any pixels are read.
    if (!GetFileSizeEx(file.get(), &length) || length.QuadPart != static_cast<LONGLONG>(sizeof found) + rows ||
        !ReadExactly(file.get(), &found, sizeof found) || std::memcmp(&found, &expected, sizeof found) != 0)
        return nullptr;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.width;
    // A negative height makes the section top-down.
    info.bmiHeader.biHeight = -size.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // On success the caller owns the bitmap; on any failure it is deleted here.
    if (bitmap && bits && ReadExactly(file.get(), bits, rows)) return bitmap;
    if (bitmap) DeleteObject(bitmap);
    return nullptr;
}

bool Save(int dpi, HBITMAP picture)
{
    DIBSECTION dib{};
    // Only a 24-bit DIB section whose bits can be reached is kept, which is the form Load builds.
    if (!picture || GetObjectW(picture, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits ||
        dib.dsBm.bmBitsPixel != 24)
        return false;
    Header header{};
    const std::wstring path = FileOf(dpi);
    // The section's row width must equal the computed stride, or the file length would not match
    // what Load checks.
    if (path.empty() || !Expected(dpi, dib.dsBm.bmWidth, dib.dsBm.bmHeight, header) ||
        static_cast<std::uint32_t>(dib.dsBm.bmWidthBytes) != header.stride)
        return false;

    // The folder, a level at a time (an existing one is left as it is).
    const std::wstring folder = Folder();
    for (std::size_t at = folder.find(L'\\', folder.find(L"\\Orvanel")); at != std::wstring::npos;
         at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);

    // Written whole under a name of this process's, then put in place, so
    // a reader never meets half a file.
    const std::wstring partial = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".part";
    bool written = false;
    {
        File file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
        if (!file.valid()) return false;
        // Drawing GDI still has pending must reach the bits before they are written.
        GdiFlush();
        written = WriteExactly(file.get(), &header, sizeof header) &&
                  WriteExactly(file.get(), dib.dsBm.bmBits, header.stride * header.height);
    }
    // A failed write or move removes the partial file.
    if (written && MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(partial.c_str());
    return false;
}

}  // namespace PictureCache
