// The apps list as players send it (tables of documents, the entries each
// gives), the paths of icons and launches, and the icons decoded as the
// menu shows them: the simulated player's PNG and JPEG, and what is no
// icon (not an image, too many bytes, too many pixels), which gives none.
#include <gtest/gtest.h>

#include <wincodec.h>

#include "PlayerApps.h"
#include "players/AppIcon.h"
#include "players/AppList.h"
#include "support/Ansi.h"

// Shown by the test's messages (found by argument lookup, so outside the
// unnamed namespace).
void PrintTo(const PlayerApp& app, std::ostream* out)
{
    *out << ToAnsi(app.id) << " \"" << ToAnsi(app.name) << "\"" << (app.input ? " (input)" : "");
}

namespace {

// apps holds the entries in order, or std::nullopt where the whole document is refused; an empty
// vector is a list the player sent with nothing in it, which is not the same result.
struct ListCase {
    const char* what;
    std::string document;
    std::optional<std::vector<PlayerApp>> apps;
};

// Builds an <apps> document of count entries of one type, with ids prefix0, prefix1 and on, each
// named A; for example Many("tvin", 2, "t") gives ids t0 and t1 of type tvin.
std::string Many(const char* type, int count, const char* prefix)
{
    std::string document = "<apps>";
    for (int i = 0; i < count; ++i)
        document += "<app id=\"" + std::string(prefix) + std::to_string(i) + "\" type=\"" + type + "\">A</app>";
    return document + "</apps>";
}

// `levels` <x> elements each inside the one before.
std::string Deep(int levels)
{
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
        open += "<x>";
        close += "</x>";
    }
    return open + close;
}

TEST(AppList, EachDocumentGivesItsEntries)
{
    using Apps = std::vector<PlayerApp>;
    // Rows to note: type tvin marks an input, an entry with no type counts as an app, and type
    // menu is dropped. A blank or missing name falls back to the id. An id that is absent, empty,
    // already seen or 129 characters long drops its entry, while a 300-character name is only cut
    // to MaxAppName. Only text directly inside a top-level app counts, so <b>bold</b> and the app
    // inside <x> add nothing.
    const ListCase cases[] = {
        {"apps and inputs in the player's order",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<apps>\n"
         "<app id=\"12\" type=\"appl\" version=\"5.1.98\">Netflix</app>\n"
         "<app id=\"tvinput.hdmi1\" type=\"tvin\" version=\"1.0.0\">HDMI 1</app>\n"
         "<app id=\"837\" type=\"appl\" version=\"2.21\">YouTube</app>\n</apps>\n",
         Apps{{L"12", L"Netflix", false}, {L"tvinput.hdmi1", L"HDMI 1", true}, {L"837", L"YouTube", false}}},
        {"odd attributes, in any order, and no version",
         "<apps><app subtype=\"rsga\" version=\"1\" ui-location=\"x\" type=\"appl\" id=\"2285\">Hulu</app>"
         "<app id=\"7\">No type</app></apps>",
         Apps{{L"2285", L"Hulu", false}, {L"7", L"No type", false}}},
        {"entities, CDATA, blanks and a character of two halves",
         "<apps><app id=\"1\" type=\"appl\">  Tom &amp; Jerry&#39;s <![CDATA[<TV>]]> \xF0\x9F\x93\xBA </app></apps>",
         Apps{{L"1", L"Tom & Jerry's <TV> \U0001F4FA", false}}},
        {"control characters go, a missing name shows the id",
         "<apps><app id=\"5\" type=\"appl\">A&#x7F;B&#x9F;C</app><app id=\"6\" type=\"appl\"/>"
         "<app id=\"8\" type=\"appl\">   </app></apps>",
         Apps{{L"5", L"ABC", false}, {L"6", L"6", false}, {L"8", L"8", false}}},
        {"without an id, with an id seen before, of another type: left out",
         "<apps><app type=\"appl\">X</app><app id=\"\" type=\"appl\">Y</app><app id=\"1\" type=\"appl\">One</app>"
         "<app id=\"1\" type=\"appl\">Again</app><app id=\"m\" type=\"menu\">Menu</app></apps>",
         Apps{{L"1", L"One", false}}},
        {"other elements and nesting are passed over",
         "<apps><note>hi</note><app id=\"1\" type=\"appl\">Name<b>bold</b></app><x><app id=\"2\">deep</app></x></apps>",
         Apps{{L"1", L"Name", false}}},
        {"a long name is cut, a long id is left out",
         "<apps><app id=\"1\" type=\"appl\">" + std::string(300, 'n') + "</app><app id=\"" + std::string(129, '9') +
             "\" type=\"appl\">Long</app></apps>",
         Apps{{L"1", std::wstring(MaxAppName, L'n'), false}}},
        {"an empty list", "<apps></apps>", Apps{}},
        {"an empty list, one tag", "<apps/>", Apps{}},
        {"not XML", "Netflix, YouTube", std::nullopt},
        {"empty", "", std::nullopt},
        {"another root", "<device-info><app id=\"1\">A</app></device-info>", std::nullopt},
        {"not well-formed", "<apps><app id=\"1\">A</apps>", std::nullopt},
        {"a document type", "<!DOCTYPE apps [<!ENTITY e \"x\">]><apps><app id=\"1\">&e;</app></apps>",
         std::nullopt},
        {"nested deeper than any answer",
         "<apps><app id=\"1\">A</app>" + Deep(40) + "</apps>", std::nullopt},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseAppList(c.document), c.apps);
    }
}

TEST(AppList, EntriesBeyondTheMenusRoomAreLeftOut)
{
    // Splices two lists into one document: the first loses its last 7 characters, </apps>, and the
    // second its first 6, <apps>, so 200 apps are followed by 50 inputs inside one root.
    auto apps = ParseAppList(Many("appl", 200, "a").substr(0, Many("appl", 200, "a").size() - 7) +
                             Many("tvin", 50, "t").substr(6));
    ASSERT_TRUE(apps);
    // Only the first MaxApps apps stay, a0 up to a149, and the inputs after them are still taken
    // up to MaxInputs, so a long run of apps cannot crowd the inputs out.
    ASSERT_EQ(apps->size(), MaxApps + MaxInputs);
    EXPECT_EQ(apps->at(MaxApps - 1).id, L"a149");
    EXPECT_EQ(apps->at(MaxApps).id, L"t0");
    EXPECT_TRUE(apps->back().input);
}

TEST(AppList, PathsEscapeWhatIsNotPlainAndBrokenIdsHaveNone)
{
    // Letters, digits and ~ _ - . stay as they are; space, /, ?, # and % become %XX in capitals,
    // and a character beyond ASCII is written as its UTF-8 bytes, each escaped, as é gives %C3%A9.
    EXPECT_EQ(AppIconPath(L"12"), "/query/icon/12");
    EXPECT_EQ(AppLaunchPath(L"tvinput.hdmi1"), "/launch/tvinput.hdmi1");
    EXPECT_EQ(AppLaunchPath(L"a b/c?d#e%f~g_h-i"), "/launch/a%20b%2Fc%3Fd%23e%25f~g_h-i");
    EXPECT_EQ(AppLaunchPath(L"\u00e9"), "/launch/%C3%A9");
    // An id that is empty or not valid UTF-16 has no path at all.
    for (const std::wstring& id : {std::wstring(), std::wstring(1, wchar_t(0xD800))}) {
        // 0xD800 alone is a high surrogate with no low one after it, so the id has no UTF-8 form
        // and both paths come back empty rather than escaped.
        EXPECT_EQ(AppIconPath(id), "");
        EXPECT_EQ(AppLaunchPath(id), "");
    }
}

// The pixel at (x, y) of a 32-bit bitmap, 0xAARRGGBB.
std::uint32_t PixelAt(HBITMAP bitmap, int x, int y)
{
    DIBSECTION dib{};
    // GetObject fills a DIBSECTION, and returns its size, only for a DIB section; otherwise the
    // value returned has a top byte of 0xDE, neither 0 nor 0xFF, so every alpha check below fails.
    if (GetObject(bitmap, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) return 0xDEADBEEF;
    const auto* row = static_cast<const std::uint8_t*>(dib.dsBm.bmBits) + y * dib.dsBm.bmWidthBytes;
    const std::uint8_t* p = row + x * 4;
    // Memory holds each pixel as B, G, R, A; the bytes are put together as 0xAARRGGBB, so >> 24
    // takes alpha and >> 0, 8 and 16 take blue, green and red.
    return static_cast<std::uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

SIZE SizeOf(HBITMAP bitmap)
{
    BITMAP bm{};
    GetObject(bitmap, sizeof bm, &bm);
    return {bm.bmWidth, bm.bmHeight};
}

TEST(AppIcon, ThePlayersPngAndJpegDecodeAtTheMenusSize)
{
    // The three pairs keep the ratio 16 to 96: 16 * 144 / 96 = 24 and 16 * 192 / 96 = 32.
    EXPECT_EQ(AppIconSide(96), 16);
    EXPECT_EQ(AppIconSide(144), 24);
    EXPECT_EQ(AppIconSide(192), 32);
    ASSERT_FALSE(PngIcon().empty());
    ASSERT_FALSE(JpegIcon().empty());
    for (int side : {16, 24, 32}) {
        SCOPED_TRACE(side);
        // 64 x 48 fitted into the square: full width, three quarters high,
        // centred; the rows above and below stay transparent.
        for (const std::string* bytes : {&PngIcon(), &JpegIcon()}) {
            UniqueHBitmap icon = DecodeAppIcon(*bytes, side);
            ASSERT_TRUE(icon);
            EXPECT_EQ(SizeOf(icon.get()).cx, side);
            EXPECT_EQ(SizeOf(icon.get()).cy, side);
            // At side 32 the 64 x 48 picture becomes 32 x 24, leaving (32 - 24) / 2 = 4 blank rows
            // above and below, so row 0 and row side - 1 are fully transparent.
            EXPECT_EQ(PixelAt(icon.get(), side / 2, 0), 0u);
            EXPECT_EQ(PixelAt(icon.get(), side / 2, side - 1), 0u);
            // The plate's colour at a point clear of the bar, opaque.
            std::uint32_t plate = PixelAt(icon.get(), side / 2, side / 2 - side / 5);
            EXPECT_EQ(plate >> 24, 0xFFu);
            std::uint32_t expected = bytes == &PngIcon() ? 0x6C2BD9 : 0x1E6FD9;
            // Each channel may be up to 24 off, which allows for the lossy JPEG bytes and for
            // pixels blended while scaling down.
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(static_cast<int>((plate >> shift) & 0xFF), static_cast<int>((expected >> shift) & 0xFF), 24)
                    << std::hex << plate;
        }
    }
    // The PNG's rounded corners stay transparent; the JPEG's are white.
    UniqueHBitmap png = DecodeAppIcon(PngIcon(), 32);
    UniqueHBitmap jpeg = DecodeAppIcon(JpegIcon(), 32);
    // (0, 4) is the first picture row at its left edge when side is 32; the PNG keeps its alpha
    // there, while the JPEG has no alpha and comes out opaque.
    EXPECT_EQ(PixelAt(png.get(), 0, 4) >> 24, 0u);
    EXPECT_EQ(PixelAt(jpeg.get(), 0, 4) >> 24, 0xFFu);
}

// An image of `width` x `height` in `container`, encoded here.
std::string Image(const GUID& container, UINT width, UINT height)
{
    using CreateFactory = HRESULT(WINAPI*)(UINT, IWICImagingFactory**);
    // The factory is got from windowscodecs.dll at run time; if the lookup or the creation fails,
    // an empty string comes back and the caller's ASSERT_FALSE on it stops the test.
    auto create = reinterpret_cast<CreateFactory>(reinterpret_cast<void*>(
        GetProcAddress(LoadLibraryW(L"windowscodecs.dll"), "WICCreateImagingFactory_Proxy")));
    IWICImagingFactory* factory = nullptr;
    if (!create || FAILED(create(WINCODEC_SDK_VERSION, &factory))) return {};
    // The encoder writes into a fixed 1 MiB buffer; pixels is one row of width * 4 bytes, all
    // 0x80, written again for every row, so the image is one flat colour.
    std::vector<BYTE> buffer(1024 * 1024), pixels(width * 4, 0x80);
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    std::string out;
    WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(buffer.data(), static_cast<DWORD>(buffer.size()))) &&
        SUCCEEDED(factory->CreateEncoder(container, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(width, height)) && SUCCEEDED(frame->SetPixelFormat(&format))) {
        bool written = true;
        // Rows are written one at a time; the first failed write ends the loop and leaves out
        // empty.
        for (UINT y = 0; y < height && written; ++y)
            written = SUCCEEDED(frame->WritePixels(1, width * 4, width * 4, pixels.data()));
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        // A seek of zero from the current position reports where the stream stands, which after
        // both commits is the count of encoded bytes, so only those are copied out.
        if (written && SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()) &&
            SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &end)))
            out.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(end.QuadPart));
    }
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    factory->Release();
    return out;
}

TEST(AppIcon, WhatIsNoIconGivesNone)
{
    // wide and tall are each one pixel over MaxIconSide in one direction, while the 3 x 3 image
    // must decode, so the refusals come from the size and not from the encoder.
    std::string wide = Image(GUID_ContainerFormatPng, MaxIconSide + 1, 1);
    std::string tall = Image(GUID_ContainerFormatPng, 1, MaxIconSide + 1);
    std::string small = Image(GUID_ContainerFormatPng, 3, 3);
    ASSERT_FALSE(wide.empty());
    ASSERT_FALSE(tall.empty());
    ASSERT_FALSE(small.empty());
    // A whole, valid PNG followed by MaxIconBytes zero bytes: the picture in front would decode,
    // so its refusal shows the byte count is checked on its own.
    std::string padded = PngIcon() + std::string(MaxIconBytes, '\0');
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"text", "<html>Not found</html>"},
        {"a PNG cut short", PngIcon().substr(0, PngIcon().size() / 2)},
        {"a JPEG's first bytes alone", JpegIcon().substr(0, 20)},
        {"more bytes than an icon has", padded},
        {"too wide", wide},
        {"too tall", tall},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(DecodeAppIcon(bytes, 16));
    }
    EXPECT_TRUE(DecodeAppIcon(small, 16));
    // A side of 0 gives no bitmap, even for an image that decodes.
    EXPECT_FALSE(DecodeAppIcon(PngIcon(), 0));

    UniqueHBitmap blank = BlankAppIcon(24);
    ASSERT_TRUE(blank);
    EXPECT_EQ(SizeOf(blank.get()).cx, 24);
    EXPECT_EQ(PixelAt(blank.get(), 12, 12), 0u);
}

}  // namespace
