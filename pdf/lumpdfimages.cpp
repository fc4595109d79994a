// Image items: a private copy of the picture, turned into 8-bit RGB (and an
// 8-bit soft mask when transparency is asked for) on first use.
#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"

namespace lum::pdf {

// Pixels enter through SetImage and leave through StreamedData and StreamedMask, which convert
// them once and then serve the stored result. FStreamedReady controls this: SetImage clears it, so
// the next read converts again, and CreateStreamedData sets it. SetStreamedData bypasses
// conversion by storing bytes that are already encoded.
void TPDFImageItem::SetImage(const platform::TRGBAImage& image) {
  FImage = image;
  FHasImage = true;
  FStreamedReady = false;
  FStreamed.clear();
  FStreamedMask.clear();
}

// An item filled by SetStreamedData matches no picture, because its pixels were dropped.
bool TPDFImageItem::Equals(const platform::TRGBAImage& image) const {
  return FHasImage && image == FImage;
}

void TPDFImageItem::SetStreamedData(std::string data, TPDFImageCompression c, int32_t width,
                                    int32_t height) {
  FHasImage = false;
  FImage = platform::TRGBAImage();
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

// Colour and mask come from the same conversion, so that must run first; an empty result means no
// mask.
const std::string& TPDFImageItem::StreamedMask() {
  StreamedData();
  return FStreamedMask;
}

void TPDFImageItem::CreateStreamedData(TPDFImageStreamOptions options) {
  FWidth = FImage.Width();
  FHeight = FImage.Height();
  const size_t count = static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight);
  const uint8_t* px = FImage.Data();
  bool mask = false;
  if (options.Contains(isoTransparent)) {
    // One pixel that is not opaque is enough; a fully opaque picture gets no mask.
    for (size_t i = 0; i < count && !mask; ++i) mask = px[i * 4 + 3] != 0xFF;
  }
  std::string rgb;
  rgb.reserve(count * 3);
  std::string alpha;
  if (mask) alpha.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t r = px[i * 4], g = px[i * 4 + 1], b = px[i * 4 + 2];
    const uint32_t a = px[i * 4 + 3];
    // With a mask the colours stay unblended, otherwise transparency would be applied twice.
    if (mask) {
      alpha += static_cast<char>(a);
    } else if (a != 0xFF) {
      // Blend over white paper, rounding to the nearest value.
      r = (r * a + 255u * (255u - a) + 127u) / 255u;
      // For example, g = 50 with a = 100 gives (5000 + 39525 + 127) / 255 = 175.
      g = (g * a + 255u * (255u - a) + 127u) / 255u;
      b = (b * a + 255u * (255u - a) + 127u) / 255u;
    }
    rgb += static_cast<char>(r);
    rgb += static_cast<char>(g);
    rgb += static_cast<char>(b);
  }
  if (options.Contains(isoCompressed)) {
    FStreamed = detail::Deflate(rgb);
    FCompression = icDeflate;
    // Deflating an empty string would still yield bytes, so it is skipped to keep "no mask" empty.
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
