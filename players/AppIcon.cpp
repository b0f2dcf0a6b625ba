// AppIcon: WIC's decoder, format converter and scaler into a DIB section.
#include "players/AppIcon.h"

#include <wincodec.h>

#include <algorithm>

#include "support/ComRef.h"
#include "support/SystemLibrary.h"

namespace {

using CreateFactoryFunction = HRESULT(WINAPI*)(UINT, IWICImagingFactory**);

// The factory straight from the library, without the COM registry: it
// works on any thread, with or without COM started. Made once and kept for
// the process's life, since making one costs more than decoding a small
// icon; it is never released, so none of its code runs while the process
// ends.
IWICImagingFactory* Factory()
{
    static IWICImagingFactory* factory = [] {
        auto entry = SystemLibraryEntry<CreateFactoryFunction>("windowscodecs.dll", "WICCreateImagingFactory_Proxy");
        IWICImagingFactory* made = nullptr;
        if (!entry || FAILED(entry(WINCODEC_SDK_VERSION, &made))) made = nullptr;
        return made;
    }();
    return factory;
}

// A top-down 32-bit DIB section and its pixels, all zero.
UniqueHBitmap NewBitmap(int side, void** bits)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = side;
    info.bmiHeader.biHeight = -side;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return UniqueHBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0));
}

}  // namespace

int AppIconSide(int dpi)
{
    return MulDiv(16, dpi > 0 ? dpi : 96, 96);
}

UniqueHBitmap BlankAppIcon(int side)
{
    void* bits = nullptr;
    return side > 0 ? NewBitmap(side, &bits) : UniqueHBitmap();
}

UniqueHBitmap DecodeAppIcon(std::string_view bytes, int side)
{
    if (side <= 0 || bytes.empty() || bytes.size() > MaxIconBytes) return {};
    IWICImagingFactory* factory = Factory();
    if (!factory) return {};
    ComRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.put())) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()))))
        return {};
    ComRef<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.put())))
        return {};
    ComRef<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(decoder->GetFrame(0, frame.put())) || FAILED(frame->GetSize(&width, &height))) return {};
    // The size is read from the header before any pixel is decoded.
    if (width == 0 || height == 0 || width > MaxIconSide || height > MaxIconSide) return {};

    ComRef<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put())) ||
        FAILED(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
        return {};
    // Fitted into the square, the longer side filling it.
    UINT fitWidth = static_cast<UINT>(side), fitHeight = static_cast<UINT>(side);
    if (width > height) fitHeight = std::max(1u, static_cast<UINT>(static_cast<unsigned long long>(side) * height / width));
    else fitWidth = std::max(1u, static_cast<UINT>(static_cast<unsigned long long>(side) * width / height));
    ComRef<IWICBitmapScaler> scaler;
    if (FAILED(factory->CreateBitmapScaler(scaler.put())) ||
        FAILED(scaler->Initialize(converter.get(), fitWidth, fitHeight, WICBitmapInterpolationModeFant)))
        return {};

    void* bits = nullptr;
    UniqueHBitmap bitmap = NewBitmap(side, &bits);
    if (!bitmap || !bits) return {};
    const UINT stride = static_cast<UINT>(side) * 4;
    const UINT left = (static_cast<UINT>(side) - fitWidth) / 2, top = (static_cast<UINT>(side) - fitHeight) / 2;
    BYTE* origin = static_cast<BYTE*>(bits) + top * stride + left * 4;
    WICRect all{0, 0, static_cast<INT>(fitWidth), static_cast<INT>(fitHeight)};
    if (FAILED(scaler->CopyPixels(&all, stride, stride * (fitHeight - 1) + fitWidth * 4, origin))) return {};
    GdiFlush();
    return bitmap;
}
