// An 8-bit RGBA raster in memory and its PNG codec (libpng).
// TRGBAImage owns its pixels: Width()*Height()*4 bytes, row-major, top row
// first, each pixel R, G, B, A (A 255 = opaque). Pixel/SetPixel raise
// ERangeError outside the image. Sizes are limited to kMaxImagePixels so a
// hostile header cannot make us allocate gigabytes.
// LoadPNG expands palette, grey, 16-bit, interlaced and transparent-colour
// images to 8-bit RGBA; corrupt, truncated or oversized data raises EImageError
// carrying libpng's own text. SavePNG writes 8-bit RGBA (truecolour + alpha).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace lum::platform {

class TStream;

LUM_DECLARE_EXCEPTION(EImageError, Exception);

struct TRGBAPixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const TRGBAPixel&, const TRGBAPixel&) = default;
};

constexpr int64_t kMaxImagePixels = int64_t{1} << 25;  // 32 Mpixel, 128 MB

class TRGBAImage {
 public:
  TRGBAImage() = default;
  // Transparent black pixels; EImageError for negative or oversized dimensions.
  TRGBAImage(int width, int height);

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  void SetSize(int width, int height);  // content becomes transparent black

  TRGBAPixel Pixel(int x, int y) const;
  void SetPixel(int x, int y, TRGBAPixel p);
  void Fill(TRGBAPixel p);

  uint8_t* Data() { return FData.data(); }
  const uint8_t* Data() const { return FData.data(); }
  const std::vector<uint8_t>& Bytes() const { return FData; }
  size_t RowBytes() const { return static_cast<size_t>(FWidth) * 4; }

  friend bool operator==(const TRGBAImage&, const TRGBAImage&) = default;

 private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FData;
};

// True when the bytes start with the PNG signature.
bool IsPNG(std::span<const uint8_t> data);
TRGBAImage LoadPNG(std::span<const uint8_t> data);
// Reads from the stream's position to its end.
TRGBAImage LoadPNG(TStream& stream);
std::vector<uint8_t> EncodePNG(const TRGBAImage& image);
void SavePNG(const TRGBAImage& image, TStream& stream);

}  // namespace lum::platform
