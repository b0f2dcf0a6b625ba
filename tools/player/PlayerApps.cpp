// The simulated player's apps: the list, the icons drawn and encoded with
// WIC into memory, and the answers to the apps requests.
#include "PlayerApps.h"

#include <winsock2.h>
#include <windows.h>
#include <wincodec.h>

#include <cstdint>

#include "PlayerText.h"
#include "support/ComRef.h"

namespace {

// Both DrawIcon's buffer size and Encode's frame size and stride come from these two values, so
// changing them keeps the drawing and the encoding in step.
constexpr UINT IconWidth = 64, IconHeight = 48;

// The picture: a plate of `color` (0xRRGGBB) with rounded corners, a white
// bar across it; outside the plate transparent (`alpha`) or white.
std::vector<std::uint8_t> DrawIcon(std::uint32_t color, bool alpha)
{
    // The pixels are four bytes each in BGRA order, row after row, all starting at zero: 64 * 48 *
    // 4 = 12288 bytes.
    std::vector<std::uint8_t> pixels(IconWidth * IconHeight * 4);
    const int radius = 10;
    for (UINT y = 0; y < IconHeight; ++y) {
        for (UINT x = 0; x < IconWidth; ++x) {
            int dx = 0, dy = 0;
            // dx and dy measure how far a pixel in a corner band lies past the centre of that
            // corner's circle, and stay 0 elsewhere. For example, x = 0 gives dx = 10, and x = 63
            // gives 63 - 53 = 10; a pixel at (0, 0) has 100 + 100 > 100 and lies outside, while
            // (5, 5) has 50 <= 100 and lies inside.
            if (static_cast<int>(x) < radius) dx = radius - static_cast<int>(x);
            if (static_cast<int>(x) >= static_cast<int>(IconWidth) - radius) dx = static_cast<int>(x) - (static_cast<int>(IconWidth) - radius - 1);
            if (static_cast<int>(y) < radius) dy = radius - static_cast<int>(y);
            if (static_cast<int>(y) >= static_cast<int>(IconHeight) - radius) dy = static_cast<int>(y) - (static_cast<int>(IconHeight) - radius - 1);
            bool inside = dx * dx + dy * dy <= radius * radius;
            // The bar covers rows 21 to 26 (24 - 3 to 24 + 2) and columns 12 to 51.
            bool bar = y >= IconHeight / 2 - 3 && y < IconHeight / 2 + 3 && x >= 12 && x < IconWidth - 12;
            std::uint8_t* p = &pixels[(y * IconWidth + x) * 4];
            if (!inside) {
                // With alpha the corners become fully transparent black (0, 0, 0, 0); without
                // alpha they become opaque white.
                std::uint8_t v = alpha ? 0 : 255;
                p[0] = p[1] = p[2] = v;
                p[3] = alpha ? 0 : 255;
            } else if (bar) {
                p[0] = p[1] = p[2] = p[3] = 255;
            } else {
                // The bytes are stored as B, G, R, so the low byte of 0xRRGGBB goes first. For
                // 0x6C2BD9 that gives B = 0xD9, G = 0x2B and R = 0x6C.
                p[0] = static_cast<std::uint8_t>(color & 0xFF);
                p[1] = static_cast<std::uint8_t>((color >> 8) & 0xFF);
                p[2] = static_cast<std::uint8_t>((color >> 16) & 0xFF);
                p[3] = 255;
            }
        }
    }
    return pixels;
}

// The pixels (BGRA) encoded in `container`; "" on any failure.
std::string Encode(const GUID& container, const std::vector<std::uint8_t>& bgra, bool keepAlpha)
{
    using CreateFactory = HRESULT(WINAPI*)(UINT, IWICImagingFactory**);
    // The factory function is looked up by name at run time. If the library or the export is
    // missing, `create` stays null and the function returns "".
    HMODULE library = LoadLibraryW(L"windowscodecs.dll");
    auto create = library ? reinterpret_cast<CreateFactory>(
                                reinterpret_cast<void*>(GetProcAddress(library, "WICCreateImagingFactory_Proxy")))
                          : nullptr;
    ComRef<IWICImagingFactory> factory;
    if (!create || FAILED(create(WINCODEC_SDK_VERSION, factory.put()))) return {};

    // Without alpha the plate goes as 24-bit pixels.
    std::vector<std::uint8_t> pixels;
    // Without alpha every fourth byte is dropped, so 12288 bytes become 9216, which matches the
    // 24-bit stride of 64 * 3 = 192.
    UINT bytesPerPixel = keepAlpha ? 4 : 3;
    if (keepAlpha) {
        pixels = bgra;
    } else {
        for (std::size_t i = 0; i < bgra.size(); i += 4) pixels.insert(pixels.end(), {bgra[i], bgra[i + 1], bgra[i + 2]});
    }
    // The memory stream has a fixed 256 KiB, and the encoded image must fit in it for the chain
    // below to succeed.
    std::vector<BYTE> buffer(256 * 1024);
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapEncoder> encoder;
    ComRef<IWICBitmapFrameEncode> frame;
    WICPixelFormatGUID format = keepAlpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    // SetPixelFormat may swap `format` for one the encoder prefers. The comparison with `wanted`
    // rejects that, because the pixels are laid out only for the format that was asked for.
    const WICPixelFormatGUID wanted = format;
    // The order matters: the stream is initialised before the encoder, the frame is initialised
    // before its size, format and pixels are set, and the frame is committed before the encoder.
    // The first failure stops the chain.
    if (FAILED(factory->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(buffer.data(), static_cast<DWORD>(buffer.size()))) ||
        FAILED(factory->CreateEncoder(container, nullptr, encoder.put())) ||
        FAILED(encoder->Initialize(stream.get(), WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(frame.put(), nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(IconWidth, IconHeight)) || FAILED(frame->SetPixelFormat(&format)) ||
        !IsEqualGUID(format, wanted) ||
        FAILED(frame->WritePixels(IconHeight, IconWidth * bytesPerPixel,
                                  static_cast<UINT>(pixels.size()), pixels.data())) ||
        FAILED(frame->Commit()) || FAILED(encoder->Commit()))
        return {};
    // Seeking zero bytes from the current position returns the position itself, which after the
    // commits is the number of encoded bytes.
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &end))) return {};
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(end.QuadPart));
}

}  // namespace

const std::vector<SimulatedApp>& SimulatedApps()
{
    // The list is built once, on the first call, and lives until the program ends, so the pointers
    // FindSimulatedApp returns stay valid. The order of the entries is the index that
    // SimulatedIcon uses.
    static const std::vector<SimulatedApp> apps = {
        {"12", "appl", "5.1.98", "Netflix"},
        {"837", "appl", "2.21.110", "YouTube"},
        {"2285", "appl", "6.77.2", "Hulu"},
        {"13", "appl", "15.2.2", "Prime Video"},
        {"151908", "appl", "8.1.1", "The Roku Channel"},
        {"tvinput.hdmi1", "tvin", "1.0.0", "HDMI 1"},
        {"tvinput.dtv", "tvin", "1.0.0", "Antenna TV"},
    };
    return apps;
}

const SimulatedApp* FindSimulatedApp(std::string_view id)
{
    // The search is linear and returns the first entry whose id matches exactly, byte for byte.
    for (const auto& app : SimulatedApps())
        if (app.id == id) return &app;
    return nullptr;
}

std::string AppListDocument()
{
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<apps>\r\n";
    // Only the id and the name go through EscapeForXml; type and version are inserted as written.
    for (const auto& app : SimulatedApps())
        document += "\t<app id=\"" + EscapeForXml(app.id) + "\" type=\"" + app.type + "\" version=\"" + app.version +
                    "\">" + EscapeForXml(app.name) + "</app>\r\n";
    return document + "</apps>\r\n";
}

const std::string& PngIcon()
{
    // The icon is encoded once, on the first call. If encoding fails, the empty string stays for
    // the rest of the run.
    static const std::string png = Encode(GUID_ContainerFormatPng, DrawIcon(0x6C2BD9, true), true);
    return png;
}

const std::string& JpegIcon()
{
    // This one is drawn without alpha, because the JPEG gets 24-bit pixels, so its corners are
    // white.
    static const std::string jpeg = Encode(GUID_ContainerFormatJpeg, DrawIcon(0x1E6FD9, false), false);
    return jpeg;
}

const std::string& SimulatedIcon(std::size_t index, std::string& contentType)
{
    // Index 0 gives the PNG, 1 the JPEG, 2 the PNG again, and so on.
    bool png = index % 2 == 0;
    contentType = png ? "image/png" : "image/jpeg";
    return png ? PngIcon() : JpegIcon();
}

std::string DecodedPathPart(std::string_view part)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < part.size(); ++i) {
        // `i + 2 < part.size()` makes sure both digits exist. In "a%20b", at i = 1 the digits 2
        // and 0 give 32 (a space) and i moves on to the 'b'; "%2" at the end, or "%zz", is copied
        // unchanged.
        if (part[i] == '%' && i + 2 < part.size() && hex(part[i + 1]) >= 0 && hex(part[i + 2]) >= 0) {
            // Any byte value can come out this way, "%00" included.
            out.push_back(static_cast<char>(hex(part[i + 1]) * 16 + hex(part[i + 2])));
            i += 2;
        } else {
            out.push_back(part[i]);
        }
    }
    return out;
}
