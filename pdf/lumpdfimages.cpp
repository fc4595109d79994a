// Image items: a private copy of the pixels, turned into 8-bit RGB (and an
// 8-bit soft mask when transparency is asked for) on first use.
#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"

namespace lum::pdf {

void TPDFImageItem::SetImage(int32_t width, int32_t height, std::vector<uint16_t> rgba16) {
  if (width < 0 || height < 0 ||
      rgba16.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    throw EPDF("Error: image of %dx%d pixels needs %d values.", width, height,
               static_cast<int64_t>(width) * height * 4);
  FPixels = std::move(rgba16);
  FImageWidth = width;
  FImageHeight = height;
  FHasImage = true;
  FStreamedReady = false;
  FStreamed.clear();
  FStreamedMask.clear();
}

void TPDFImageItem::SetImage8(int32_t width, int32_t height, const uint8_t* rgba8) {
  if (width < 0 || height < 0) throw EPDF("Error: invalid image size %dx%d.", width, height);
  size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  std::vector<uint16_t> px(n);
  for (size_t i = 0; i < n; ++i) px[i] = static_cast<uint16_t>(rgba8[i] * 257);
  SetImage(width, height, std::move(px));
}

bool TPDFImageItem::Equals(int32_t width, int32_t height,
                           const std::vector<uint16_t>& rgba16) const {
  return FHasImage && width == FImageWidth && height == FImageHeight && rgba16 == FPixels;
}

bool TPDFImageItem::Equals(const TPDFImageItem& other) const {
  return other.FHasImage && Equals(other.FImageWidth, other.FImageHeight, other.FPixels);
}

void TPDFImageItem::SetStreamedData(std::string data, TPDFImageCompression c, int32_t width,
                                    int32_t height) {
  FHasImage = false;
  FPixels.clear();
  FStreamed = std::move(data);
  FCompression = c;
  FStreamedMask.clear();
  FCompressionMask = icNone;
  FWidth = width;
  FHeight = height;
  FStreamedReady = true;
}

const std::string& TPDFImageItem::StreamedData() {
  if (!FStreamedReady)
    CreateStreamedData(FDocument ? FDocument->ImageStreamOptions()
                                 : TPDFImageStreamOptions{isoCompressed, isoTransparent});
  return FStreamed;
}

const std::string& TPDFImageItem::StreamedMask() {
  StreamedData();
  return FStreamedMask;
}

void TPDFImageItem::CreateStreamedData(TPDFImageStreamOptions options) {
  FWidth = FImageWidth;
  FHeight = FImageHeight;
  const size_t count = static_cast<size_t>(FImageWidth) * static_cast<size_t>(FImageHeight);
  bool mask = false;
  if (options.Contains(isoTransparent)) {
    for (size_t i = 0; i < count && !mask; ++i) mask = FPixels[i * 4 + 3] != 0xFFFF;
  }
  std::string rgb;
  rgb.reserve(count * 3);
  std::string alpha;
  if (mask) alpha.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t r = FPixels[i * 4], g = FPixels[i * 4 + 1], b = FPixels[i * 4 + 2];
    uint32_t a = FPixels[i * 4 + 3];
    if (mask) {
      alpha += static_cast<char>(a >> 8);
    } else if (a != 0xFFFF) {
      // Blend over white paper.
      r = (r * a + 0xFFFFu * (0xFFFFu - a)) / 0xFFFFu;
      g = (g * a + 0xFFFFu * (0xFFFFu - a)) / 0xFFFFu;
      b = (b * a + 0xFFFFu * (0xFFFFu - a)) / 0xFFFFu;
    }
    rgb += static_cast<char>(r >> 8);
    rgb += static_cast<char>(g >> 8);
    rgb += static_cast<char>(b >> 8);
  }
  if (options.Contains(isoCompressed)) {
    FStreamed = detail::Deflate(rgb);
    FCompression = icDeflate;
    FStreamedMask = mask ? detail::Deflate(alpha) : std::string();
    FCompressionMask = mask ? icDeflate : icNone;
  } else {
    FStreamed = std::move(rgb);
    FCompression = icNone;
    FStreamedMask = std::move(alpha);
    FCompressionMask = icNone;
  }
  FStreamedReady = true;
}

}  // namespace lum::pdf
