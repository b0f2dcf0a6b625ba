// A picture drawn at one DPI, kept as a file in a folder of its own and read
// back by later starts: byte for byte, only by the build that kept it, and
// never from a file that is not exactly such a picture.
#include "AppTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/StoredPicture.h"
#include "skin/RemotePicture.h"

namespace {

class StoredPictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        m_folder = std::wstring(temp) + L"tavelin-pictures-" + std::to_wstring(GetCurrentProcessId()) + L"\\Pictures";
        Clear();
    }
    void TearDown() override
    {
        Clear();
        RemoveDirectoryW(m_folder.substr(0, m_folder.rfind(L'\\')).c_str());
    }

    // The names of the files in the folder.
    std::vector<std::wstring> Files() const
    {
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW((m_folder + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
        return names;
    }

    void Clear() const
    {
        for (const std::wstring& name : Files()) DeleteFileW((m_folder + L"\\" + name).c_str());
        RemoveDirectoryW(m_folder.c_str());
    }

    bool KeepDrawn(int dpi) const
    {
        HBITMAP drawn = RemotePicture::DrawBitmap(dpi);
        const bool kept = StoredPicture::Keep(m_folder, dpi, drawn);
        DeleteObject(drawn);
        return kept;
    }

    std::vector<unsigned char> Loaded(int dpi) const
    {
        HBITMAP picture = StoredPicture::Load(m_folder, dpi);
        std::vector<unsigned char> rows = apptest::PictureRows(picture);
        if (picture) DeleteObject(picture);
        return rows;
    }

    std::wstring m_folder;
};

TEST_F(StoredPictureTest, KeptPictureIsReadBackByteForByteAtItsDpiOnly)
{
    EXPECT_TRUE(Loaded(192).empty());   // nothing kept yet
    for (int dpi : {120, 192}) {
        SCOPED_TRACE(dpi);
        ASSERT_TRUE(KeepDrawn(dpi));
        HBITMAP drawn = RemotePicture::DrawBitmap(dpi);
        const std::vector<unsigned char> expected = apptest::PictureRows(drawn);
        DeleteObject(drawn);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(Loaded(dpi), expected);
    }
    EXPECT_TRUE(Loaded(144).empty());
    // Written whole under another name, then put in place: none is left.
    EXPECT_EQ(Files().size(), 2u);
}

TEST_F(StoredPictureTest, AFileThatIsNotExactlyThePictureIsNotRead)
{
    ASSERT_TRUE(KeepDrawn(144));
    const std::vector<std::wstring> files = Files();
    ASSERT_EQ(files.size(), 1u);
    const std::wstring path = m_folder + L"\\" + files[0];
    std::vector<char> whole;
    {
        HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        whole.resize(GetFileSize(f, nullptr));
        DWORD read = 0;
        ReadFile(f, whole.data(), static_cast<DWORD>(whole.size()), &read, nullptr);
        CloseHandle(f);
    }
    const struct {
        const char* what;
        std::size_t size;     // of the file written
        std::size_t at;       // a byte changed, or npos
    } damages[] = {
        {"a byte short", whole.size() - 1, std::string::npos},
        {"a byte more", whole.size() + 1, std::string::npos},
        {"another width", whole.size(), 18},   // the bitmap header's width
        {"not a bitmap file", whole.size(), 0},
    };
    for (const auto& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<char> bytes = whole;
        bytes.resize(d.size);
        if (d.at != std::string::npos) bytes[d.at] ^= 0x01;
        HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(f);
        EXPECT_TRUE(Loaded(144).empty());
    }
}

TEST_F(StoredPictureTest, KeepingRemovesThePicturesOfOtherBuilds)
{
    CreateDirectoryW(m_folder.substr(0, m_folder.rfind(L'\\')).c_str(), nullptr);
    CreateDirectoryW(m_folder.c_str(), nullptr);
    const std::wstring older = m_folder + L"\\remote-0000000000000001-144.bmp";
    HANDLE f = CreateFileW(older.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);
    ASSERT_TRUE(KeepDrawn(120));
    EXPECT_EQ(GetFileAttributesW(older.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Files().size(), 1u);
    EXPECT_FALSE(Loaded(120).empty());
    // Removing them all leaves the next start to draw.
    StoredPicture::Remove(m_folder);
    EXPECT_TRUE(Files().empty());
}

}  // namespace
