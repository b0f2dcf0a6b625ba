// resgen: draws Tavelin's resources from code and writes them into a folder.
//
//   resgen OUTPUT_DIR           writes remote.bmp, click.wav, tavelin.ico,
//                               link.ico, hand.cur and tavelin.rc
//   resgen --check OUTPUT_DIR   writes nothing; fails when a file there
//                               differs from what would be written
//
// Everything is computed (no input files, no randomness beyond a fixed-seed
// generator), so the same build writes the same bytes every time. The
// pictures are drawn by the support library (RemotePicture, IconPictures),
// which the program shares; this tool writes them in the files' formats.
// Only the 96 DPI picture is a file: the program draws it at other DPIs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <windows.h>
#include <wincodec.h>

#include "skin/DisplayScale.h"
#include "skin/IconPictures.h"
#include "skin/RemotePicture.h"

namespace {

using IconPictures::Image;
using Shapes::Channel;
using Shapes::Rgba;

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Little-endian byte writing

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void PutText(Bytes& b, const char* s) {
  while (*s) b.push_back(static_cast<uint8_t>(*s++));
}

// ---------------------------------------------------------------------------
// The remote picture

// The remote picture at `dpi`, a 24-bit bottom-up DIB.
Bytes RemoteBitmap(int dpi) {
  const RemotePicture::Size size = RemotePicture::SizeAt(dpi);
  const int width = size.width, height = size.height;
  const std::vector<uint32_t> pixels = RemotePicture::Draw(dpi);

  const uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes b;
  PutText(b, "BM");
  Put32(b, 14 + 40 + stride * height);
  Put32(b, 0);
  Put32(b, 14 + 40);
  Put32(b, 40);
  Put32(b, width);
  Put32(b, height);  // positive: rows bottom-up
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);  // BI_RGB
  Put32(b, stride * height);
  Put32(b, 2835);  // 72 dots per inch
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int y = height - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < width; ++x) {
      const uint32_t px = pixels[static_cast<size_t>(y) * width + x];
      b.push_back(static_cast<uint8_t>(px));
      b.push_back(static_cast<uint8_t>(px >> 8));
      b.push_back(static_cast<uint8_t>(px >> 16));
    }
    b.resize(start + stride, 0);
  }
  return b;
}

// ---------------------------------------------------------------------------
// The click sound

Bytes ClickWave() {
  constexpr uint32_t kRate = 44100, kFrames = 3584, kChannels = 2, kBits = 16;
  constexpr uint32_t kDataBytes = kFrames * kChannels * kBits / 8;
  Bytes b;
  PutText(b, "RIFF");
  Put32(b, 4 + 8 + 16 + 8 + kDataBytes);
  PutText(b, "WAVE");
  PutText(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);  // PCM
  Put16(b, kChannels);
  Put32(b, kRate);
  Put32(b, kRate * kChannels * kBits / 8);
  Put16(b, kChannels * kBits / 8);
  Put16(b, kBits);
  PutText(b, "data");
  Put32(b, kDataBytes);

  // A fast-decaying noise burst over two short resonances, like a plastic
  // key snapping back. The noise comes from a fixed-seed xorshift generator.
  uint32_t state = 0x2545F491u;
  auto noise = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state / 4294967295.0) * 2.0 - 1.0;
  };
  const double pi = std::numbers::pi;
  for (uint32_t i = 0; i < kFrames; ++i) {
    double t = static_cast<double>(i) / kRate;
    double attack = std::min(1.0, t / 0.0004);
    double burst = noise() * std::exp(-t / 0.0022);
    double body = 0.55 * std::sin(2 * pi * 1850 * t) * std::exp(-t / 0.0065) +
                  0.30 * std::sin(2 * pi * 620 * t) * std::exp(-t / 0.011);
    // The last millisecond fades to silence so the sound ends without a step.
    double tail = std::min(1.0, (kFrames - 1 - i) / 44.0);
    double v = 0.62 * attack * tail * (0.7 * burst + body);
    double spread = 0.04 * noise() * std::exp(-t / 0.0022);  // a hint of width
    for (double ch : {v + spread, v - spread}) {
      Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(ch, -1.0, 1.0) * 32767))));
    }
  }
  return b;
}

// ---------------------------------------------------------------------------
// Icons and the cursor

// A fixed 256-colour palette: a 6 x 6 x 6 cube and a 40-step grey ramp. Grey
// steps matter most, since the motifs are mostly dark plastic.
std::vector<std::array<uint8_t, 3>> Palette() {
  std::vector<std::array<uint8_t, 3>> pal;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) pal.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
  for (int i = 0; i < 40; ++i) {
    uint8_t v = static_cast<uint8_t>(3 + i * 252 / 39);
    pal.push_back({v, v, v});
  }
  return pal;
}

int Nearest(const std::vector<std::array<uint8_t, 3>>& pal, Rgba c) {
  int best = 0;
  double bestD = 1e18;
  for (size_t i = 0; i < pal.size(); ++i) {
    double dr = pal[i][0] - c.r, dg = pal[i][1] - c.g, db = pal[i][2] - c.b;
    double d = 0.30 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
    if (d < bestD) bestD = d, best = static_cast<int>(i);
  }
  return best;
}

// One image of an icon or cursor file: a BITMAPINFOHEADER of double height,
// the colour rows and the AND mask rows, all bottom-up.
Bytes Dib(const Image& img, int bits) {
  const int n = img.size;
  const uint32_t colourStride = ((n * bits + 31) / 32) * 4;
  const uint32_t maskStride = ((n + 31) / 32) * 4;
  const auto pal = Palette();
  Bytes b;
  Put32(b, 40);
  Put32(b, n);
  Put32(b, 2 * n);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, (colourStride + maskStride) * n);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, bits == 8 ? 256 : 0);
  Put32(b, 0);
  if (bits == 8) {
    for (const auto& c : pal) {
      b.push_back(c[2]);
      b.push_back(c[1]);
      b.push_back(c[0]);
      b.push_back(0);
    }
  }
  for (int y = n - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < n; ++x) {
      Rgba c = img.px[y * n + x];
      if (bits == 32) {
        b.push_back(Channel(c.b));
        b.push_back(Channel(c.g));
        b.push_back(Channel(c.r));
        b.push_back(Channel(c.a * 255));
      } else {
        // 256 colours have only on/off transparency: the AND mask below.
        b.push_back(c.a < 0.5 ? 0 : static_cast<uint8_t>(Nearest(pal, c)));
      }
    }
    b.resize(start + colourStride, 0);
  }
  for (int y = n - 1; y >= 0; --y) {
    size_t start = b.size();
    b.resize(start + maskStride, 0);
    for (int x = 0; x < n; ++x) {
      double a = img.px[y * n + x].a;
      bool transparent = bits == 32 ? a <= 0.0 : a < 0.5;
      if (transparent) b[start + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return b;
}

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p) p->Release();
  }
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// One image of an icon file as a PNG file, 32-bit colour with alpha, written
// by the system's own PNG encoder (Windows Imaging Component). Icons of
// 256 px are stored this way since Windows Vista: compressed, a 256 px image
// costs a few kilobytes instead of the 260 KB of a bitmap. Empty when the
// encoder is missing or fails.
Bytes Png(const Image& img) {
  const int n = img.size;
  Bytes pixels;
  pixels.reserve(static_cast<size_t>(n) * n * 4);
  for (const Rgba& c : img.px) {
    const bool clear = c.a <= 0.0;   // colour under full transparency is noise
    pixels.push_back(clear ? 0 : Channel(c.b));
    pixels.push_back(clear ? 0 : Channel(c.g));
    pixels.push_back(clear ? 0 : Channel(c.r));
    pixels.push_back(Channel(c.a * 255));
  }
  Com<IWICImagingFactory> factory;
  Com<IStream> stream;
  Com<IWICBitmapEncoder> encoder;
  Com<IWICBitmapFrameEncode> frame;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))) &&
            SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
            SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
            SUCCEEDED(frame->SetSize(n, n)) && SUCCEEDED(frame->SetPixelFormat(&format)) &&
            IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
            SUCCEEDED(frame->WritePixels(n, n * 4, static_cast<UINT>(pixels.size()), pixels.data())) &&
            SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
  if (!ok) return {};
  ULARGE_INTEGER written{};
  if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &written))) return {};
  HGLOBAL memory = nullptr;
  if (FAILED(GetHGlobalFromStream(stream.p, &memory))) return {};
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
  if (!bytes) return {};
  Bytes png(bytes, bytes + written.QuadPart);
  GlobalUnlock(memory);
  return png;
}

struct Entry {
  Image img;
  int bits;
  int hotX = 0, hotY = 0;  // cursors only
  bool png = false;        // stored as a PNG file rather than a bitmap
};

// An .ico (type 1) or .cur (type 2) file holding the entries in order.
// Empty when an image could not be encoded.
Bytes IconFile(const std::vector<Entry>& entries, bool cursor) {
  std::vector<Bytes> dibs;
  for (const Entry& e : entries) {
    dibs.push_back(e.png ? Png(e.img) : Dib(e.img, e.bits));
    if (dibs.back().empty()) return {};
  }
  Bytes b;
  Put16(b, 0);
  Put16(b, cursor ? 2 : 1);
  Put16(b, static_cast<unsigned>(entries.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    b.push_back(static_cast<uint8_t>(e.img.size));  // 0 stands for 256
    b.push_back(static_cast<uint8_t>(e.img.size));
    b.push_back(0);  // colour count: 0 for 256 colours and more
    b.push_back(0);
    Put16(b, cursor ? e.hotX : 1);
    Put16(b, cursor ? e.hotY : e.bits);
    Put32(b, static_cast<uint32_t>(dibs[i].size()));
    Put32(b, offset);
    offset += static_cast<uint32_t>(dibs[i].size());
  }
  for (const Bytes& d : dibs) b.insert(b.end(), d.begin(), d.end());
  return b;
}

std::string ResourceScript() {
  std::string rc =
      "// The picture, sound, icons and cursor of Tavelin. This script and the\n"
      "// files it names are written by tools/resgen (make resources).\n"
      "#include <windows.h>\n"
      "#include \"resource.h\"\n"
      "\n"
      "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
      "\n"
      "// The lowest icon identifier is the one Windows shows for the program.\n"
      "IDI_TAVELIN ICON \"tavelin.ico\"\n"
      "IDI_LINK ICON \"link.ico\"\n"
      "IDB_REMOTE BITMAP \"remote.bmp\"\n"
      "IDC_HAND_POINTER CURSOR \"hand.cur\"\n"
      "IDR_CLICK_SOUND CUSTOM \"click.wav\"\n";
  return rc;
}

struct Output {
  std::string name;
  Bytes bytes;
};

std::vector<Output> AllOutputs() {
  std::vector<Output> out;
  out.push_back({"remote.bmp", RemoteBitmap(DisplayScale::BaseDpi)});
  out.push_back({"click.wav", ClickWave()});

  // Windows asks for the small icon (16 at 100 %) and the large one (32) at
  // each display scale: 16, 20, 24, 28, 32 and 32, 40, 48, 56, 64. The
  // 256-colour images serve displays of few colours at the 100 % sizes.
  // The 256 px image, a PNG, serves the shell's large and extra large views
  // and the large scales, which would otherwise stretch the 64 px one.
  std::vector<Entry> iconEntries;
  iconEntries.push_back({IconPictures::ProgramIcon(256), 32, 0, 0, true});
  for (int size : {48, 32, 24, 16}) iconEntries.push_back({IconPictures::ProgramIcon(size), 8});
  for (int size : {64, 56, 48, 40, 32, 28, 24, 20, 16}) iconEntries.push_back({IconPictures::ProgramIcon(size), 32});
  out.push_back({"tavelin.ico", IconFile(iconEntries, false)});

  // The link icon is a small icon: 16 at 100 % up to 32 at 200 %.
  std::vector<Entry> globeEntries;
  for (int size : {16, 20, 24, 28, 32}) globeEntries.push_back({IconPictures::LinkIcon(size), 32});
  out.push_back({"link.ico", IconFile(globeEntries, false)});

  // The cursor's size at each scale: 32 at 100 % up to 64 at 200 %.
  std::vector<Entry> handEntries;
  for (int percent : DisplayScale::Scales) {
    IconPictures::Cursor hand = IconPictures::Hand(DisplayScale::ScaleEdge(32, percent));
    handEntries.push_back({std::move(hand.image), 8, hand.hotX, hand.hotY});
  }
  out.push_back({"hand.cur", IconFile(handEntries, true)});

  std::string rc = ResourceScript();
  out.push_back({"tavelin.rc", Bytes(rc.begin(), rc.end())});
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: resgen [--check] OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[argc - 1];
  // The PNG encoder is a COM object.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fprintf(stderr, "resgen: COM did not start\n");
    return 1;
  }
  int failures = 0;
  for (const Output& o : AllOutputs()) {
    std::string path = dir + "/" + o.name;
    if (o.bytes.empty()) {
      std::fprintf(stderr, "resgen: %s could not be drawn (the PNG encoder failed)\n", path.c_str());
      ++failures;
      continue;
    }
    if (check) {
      if (ReadFile(path) != o.bytes) {
        std::fprintf(stderr, "resgen: %s differs from what the generator draws\n", path.c_str());
        ++failures;
      }
      continue;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(o.bytes.data()), static_cast<std::streamsize>(o.bytes.size()));
    if (!f) {
      std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
