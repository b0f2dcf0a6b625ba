// StoredPicture: a drawn picture kept as a bitmap file and read back.
#include "app/StoredPicture.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "skin/RemotePicture.h"

namespace StoredPicture {

namespace {

// Owns one file handle and closes it when the object goes out of scope; copying is deleted so that
// the handle is closed only once. It tests against INVALID_HANDLE_VALUE, which is what CreateFileW
// returns on failure, rather than against null.
class File {
public:
    explicit File(HANDLE h) noexcept : m_h(h) {}
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (m_h != INVALID_HANDLE_VALUE) CloseHandle(m_h);
    }
    HANDLE get() const noexcept { return m_h; }
    explicit operator bool() const noexcept { return m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h;
};

// The file's headers: the file header and the bitmap's, then the rows.
struct Headers {
    BITMAPFILEHEADER file;
    BITMAPINFOHEADER info;
};
// This count is both the offset of the first row in the file and the part of bfSize before the
// rows.
constexpr DWORD HeadersSize = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);

// What the picture at `dpi` is: its headers as a file of it holds them.
Headers HeadersAt(int dpi)
{
    const RemotePicture::Size size = RemotePicture::SizeAt(dpi);
    // Each 24-bit row is padded to a multiple of four bytes. For example, a width of 101 gives 303
    // bytes, and (303 + 3) & ~3 = 304 bytes per row, which is then multiplied by the height.
    const DWORD rows = static_cast<DWORD>((size.width * 3 + 3) & ~3) * static_cast<DWORD>(size.height);
    Headers h{};
    h.file.bfType = 0x4D42;   // "BM"
    h.file.bfSize = HeadersSize + rows;
    h.file.bfOffBits = HeadersSize;
    h.info.biSize = sizeof h.info;
    h.info.biWidth = size.width;
    // A negative height stores the rows top-down. Keep therefore compares the bitmap's height by
    // its absolute value.
    h.info.biHeight = -size.height;   // rows top-down
    h.info.biPlanes = 1;
    h.info.biBitCount = 24;
    h.info.biCompression = BI_RGB;
    h.info.biSizeImage = rows;
    return h;
}

// This build of the program: its file's time of writing, in hex.
std::wstring BuildStamp()
{
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (n == 0 || n >= MAX_PATH || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return {};
    wchar_t stamp[20];
    // Two 8-digit hex halves plus the terminating NUL need 17 of the 20 characters.
    std::swprintf(stamp, 20, L"%08lx%08lx", data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

// For example, a dpi of 144 gives "remote-<stamp>-144.bmp".
std::wstring NameFor(const std::wstring& stamp, int dpi) { return L"remote-" + stamp + L"-" + std::to_wstring(dpi) + L".bmp"; }

bool ReadAll(HANDLE file, void* into, DWORD size)
{
    DWORD read = 0;
    // A short read counts as a failure, just like an error does.
    return ReadFile(file, into, size, &read, nullptr) && read == size;
}

bool WriteAll(HANDLE file, const void* from, DWORD size)
{
    DWORD written = 0;
    return WriteFile(file, from, size, &written, nullptr) && written == size;
}

// Removes the pictures in `folder` of every build but `stamp`'s (of every
// build when it is empty).
void RemoveBut(const std::wstring& folder, const std::wstring& stamp)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\remote-*.bmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    // Only names that start with this prefix survive. With an empty stamp, every match of the
    // search pattern is deleted.
    const std::wstring ours = L"remote-" + stamp + L"-";
    do {
        const std::wstring name = found.cFileName;
        if (stamp.empty() || name.compare(0, ours.size(), ours) != 0) DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::wstring Folder()
{
    wchar_t local[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    // A result of MAX_PATH or more is the size the buffer would need, so the value was not read.
    if (n == 0 || n >= MAX_PATH) return {};
    return std::wstring(local, n) + L"\\Tavelin\\Pictures";
}

HBITMAP Load(const std::wstring& folder, int dpi)
{
    const std::wstring stamp = BuildStamp();
    if (folder.empty() || stamp.empty()) return nullptr;
    File file(CreateFileW((folder + L"\\" + NameFor(stamp, dpi)).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr));
    if (!file) return nullptr;
    const Headers want = HeadersAt(dpi);
    Headers have{};
    LARGE_INTEGER size{};
    // A file one byte longer or shorter than the expected picture is rejected before anything is
    // read.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart != want.file.bfSize) return nullptr;
    if (!ReadAll(file.get(), &have.file, sizeof have.file) || !ReadAll(file.get(), &have.info, sizeof have.info))
        return nullptr;
    // The headers must equal those computed for this dpi byte for byte. A file of another size,
    // depth or row order fails here.
    if (std::memcmp(&have.file, &want.file, sizeof have.file) != 0 ||
        std::memcmp(&have.info, &want.info, sizeof have.info) != 0)
        return nullptr;
    void* bits = nullptr;
    // The section is made from the same top-down 24-bit header, so the file's rows can be read
    // straight into its bits. On a failed read, the bitmap is deleted and nullptr is returned.
    HBITMAP picture = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&want.info), DIB_RGB_COLORS,
                                       &bits, nullptr, 0);
    if (picture && bits && ReadAll(file.get(), bits, want.info.biSizeImage)) return picture;
    if (picture) DeleteObject(picture);
    return nullptr;
}

bool Keep(const std::wstring& folder, int dpi, HBITMAP picture)
{
    const std::wstring stamp = BuildStamp();
    if (folder.empty() || stamp.empty() || !picture) return false;
    const Headers h = HeadersAt(dpi);
    DIBSECTION dib{};
    // Only a DIB section with bits and with the width, absolute height and depth of the dpi's
    // picture is written.
    if (GetObjectW(picture, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits ||
        dib.dsBmih.biWidth != h.info.biWidth || std::abs(dib.dsBmih.biHeight) != -h.info.biHeight ||
        dib.dsBmih.biBitCount != h.info.biBitCount)
        return false;
    // The folder and its parent; either may be there already.
    CreateDirectoryW(folder.substr(0, folder.find_last_of(L'\\')).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring path = folder + L"\\" + NameFor(stamp, dpi), part = path + L".part";
    {
        // The file is opened without sharing. The inner scope closes it before the rename below.
        File file(CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        if (!WriteAll(file.get(), &h.file, sizeof h.file) || !WriteAll(file.get(), &h.info, sizeof h.info) ||
            !WriteAll(file.get(), dib.dsBm.bmBits, h.info.biSizeImage)) {
            DeleteFileW(part.c_str());
            return false;
        }
    }
    // Until this rename, the final name still holds the previous file or nothing. Load never meets
    // a half-written picture.
    if (!MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(part.c_str());
        return false;
    }
    // Pictures of other builds are removed only after this build's picture is in place.
    RemoveBut(folder, stamp);
    return true;
}

void Remove(const std::wstring& folder)
{
    // An empty stamp makes RemoveBut delete every kept picture.
    if (!folder.empty()) RemoveBut(folder, {});
}

}  // namespace StoredPicture
