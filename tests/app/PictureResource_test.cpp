// The remote's picture in the program (the resource shown at 96 DPI) is
// exactly what the drawing code draws at 96 DPI, byte for byte, so a window
// that draws its picture at another DPI shows the same remote.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "resources/resource.h"
#include "skin/RemotePicture.h"

namespace {

TEST(PictureResource, IsTheDrawingAt96DpiByteForByte)
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(IDB_REMOTE), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
    ASSERT_NE(info, nullptr);
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, info)));
    ASSERT_NE(bytes, nullptr);
    BITMAPINFOHEADER h;
    std::memcpy(&h, bytes, sizeof h);
    const RemotePicture::Size size = RemotePicture::SizeAt(96);
    ASSERT_EQ(h.biWidth, size.width);
    ASSERT_EQ(h.biHeight, size.height);   // positive: rows bottom-up
    ASSERT_EQ(h.biBitCount, 24);
    const std::size_t stride = (static_cast<std::size_t>(size.width) * 3 + 3) & ~std::size_t{3};
    ASSERT_EQ(SizeofResource(module, info), h.biSize + stride * size.height);

    const std::vector<std::uint32_t> drawn = RemotePicture::Draw(96);
    std::vector<std::uint8_t> expected(stride * size.height, 0);
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* row = expected.data() + (size.height - 1 - y) * stride;
        for (int x = 0; x < size.width; ++x) {
            const std::uint32_t px = drawn[static_cast<std::size_t>(y) * size.width + x];
            row[3 * x] = static_cast<std::uint8_t>(px);
            row[3 * x + 1] = static_cast<std::uint8_t>(px >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(px >> 16);
        }
    }
    EXPECT_EQ(std::memcmp(bytes + h.biSize, expected.data(), expected.size()), 0);
}

}  // namespace
