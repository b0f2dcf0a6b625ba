// The picture kept for later starts (PictureCache) comes back byte for byte
// as it was drawn, for the DPI it was kept for only; a file that is cut
// short, too long, of another program file or with a damaged header is not
// taken.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/PictureCache.h"
#include "support/RemotePicture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BitsOf(HBITMAP bitmap)
{
    DIBSECTION dib{};
    if (GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) return {};
    GdiFlush();
    const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
    return Bytes(bits, bits + static_cast<std::size_t>(dib.dsBm.bmWidthBytes) * dib.dsBm.bmHeight);
}

std::wstring FileFor(int dpi)
{
    return PictureCache::Folder() + L"\\picture-" + std::to_wstring(dpi) + L".bin";
}

Bytes ReadAll(const std::wstring& path)
{
    Bytes bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    bytes.resize(GetFileSize(file, nullptr));
    DWORD got = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) bytes.clear();
    CloseHandle(file);
    return bytes;
}

bool WriteAll(const std::wstring& path, const Bytes& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put == bytes.size();
    CloseHandle(file);
    return ok;
}

class PictureCacheTest : public testing::Test {
protected:
    void SetUp() override { Forget(); }
    void TearDown() override { Forget(); }
    static void Forget()
    {
        for (int dpi : {144, 192}) DeleteFileW(FileFor(dpi).c_str());
    }
};

TEST_F(PictureCacheTest, AKeptPictureComesBackByteForByteForItsDpiOnly)
{
    ASSERT_FALSE(PictureCache::Folder().empty());
    EXPECT_EQ(PictureCache::Load(144), nullptr);   // nothing kept yet
    HBITMAP drawn = RemotePicture::DrawBitmap(144);
    ASSERT_NE(drawn, nullptr);
    ASSERT_TRUE(PictureCache::Save(144, drawn));
    HBITMAP read = PictureCache::Load(144);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(BitsOf(read), BitsOf(drawn));
    EXPECT_EQ(PictureCache::Load(192), nullptr);
    DeleteObject(read);
    DeleteObject(drawn);
}

TEST_F(PictureCacheTest, ADamagedOrForeignFileIsNotTaken)
{
    // The header: "TVP1", the DPI, width, height and row length, the
    // program file's size (two halves) and its time, then the rows.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const Case cases[] = {
        {"cut short", [](Bytes& b) { b.pop_back(); }},
        {"a byte too long", [](Bytes& b) { b.push_back(0); }},
        {"another mark", [](Bytes& b) { b[3] ^= 1; }},
        {"another DPI", [](Bytes& b) { b[4] ^= 1; }},
        {"another program file's size", [](Bytes& b) { b[20] ^= 1; }},
        {"another program file's time", [](Bytes& b) { b[28] ^= 1; }},
    };
    HBITMAP drawn = RemotePicture::DrawBitmap(144);
    ASSERT_NE(drawn, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(PictureCache::Save(144, drawn));
        Bytes file = ReadAll(FileFor(144));
        ASSERT_GT(file.size(), 36u);
        c.damage(file);
        ASSERT_TRUE(WriteAll(FileFor(144), file));
        HBITMAP read = PictureCache::Load(144);
        EXPECT_EQ(read, nullptr);
        if (read) DeleteObject(read);
    }
    DeleteObject(drawn);
}

}  // namespace
