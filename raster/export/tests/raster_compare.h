// Comparing two renderings of one page: our PNG against another renderer's
// picture of the same page (pdftoppm of our PDF, a screenshot of the window).
// Both pictures are first smoothed (the mean of each 3 x 3 square), so a
// one-pixel stem drawn into one pixel by one renderer and spread over two by
// the other carries the same ink. A pixel then differs when its level lies
// outside the range of levels of the other picture within `radius` pixels
// around it (widened by a tolerance), in either direction: anti-aliased
// edges and glyphs the renderers snap to different pixels (up to one pixel
// each way) do not count, while a glyph, line or box drawn elsewhere does.
// Differences are counted in tiles, so a report names the region of the page
// where they are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/image.h"

namespace lum::test {

struct TGreyImage {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Grey;
  int At(int x, int y) const { return Grey[static_cast<size_t>(y) * Width + x]; }
};

// Grey levels of an RGBA picture composed over white.
inline TGreyImage ToGrey(const platform::TRGBAImage& image) {
  TGreyImage g{image.Width(), image.Height(), {}};
  g.Grey.resize(static_cast<size_t>(g.Width) * g.Height);
  const uint8_t* p = image.Data();
  for (size_t i = 0; i < g.Grey.size(); ++i, p += 4) {
    const int luma = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
    g.Grey[i] = static_cast<uint8_t>((luma * p[3] + 255 * (255 - p[3])) / 255);
  }
  return g;
}

// The mean of each 3 x 3 square of the top-left `w` x `h` pixels.
inline TGreyImage Smoothed(const TGreyImage& img, int w, int h) {
  TGreyImage out{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int sum = 0, n = 0;
      for (int ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
        for (int nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx)
          sum += img.At(nx, ny), ++n;
      out.Grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(sum / n);
    }
  return out;
}

struct TCompareResult {
  int64_t Pixels = 0;     // compared (the common area)
  int64_t Different = 0;  // beyond anti-aliasing
  int SizeDeltaX = 0, SizeDeltaY = 0;
  // Tiles with more than the allowed differences: pixel rectangle and count.
  struct Tile {
    int X, Y, W, H;
    int64_t Count;
  };
  std::vector<Tile> BadTiles;
  double Fraction() const { return Pixels ? static_cast<double>(Different) / Pixels : 0; }
  // "region x 96..128, y 224..256 px (25.4..33.9 mm, 59.3..67.7 mm): 57 pixels"
  std::string Describe(int dpi) const {
    std::ostringstream s;
    s.precision(1);
    s << std::fixed;
    s << Different << " of " << Pixels << " pixels differ (" << 100.0 * Fraction() << " %)";
    for (const Tile& t : BadTiles)
      s << "\n  region x " << t.X << ".." << t.X + t.W << ", y " << t.Y << ".." << t.Y + t.H
        << " px (" << t.X * 25.4 / dpi << ".." << (t.X + t.W) * 25.4 / dpi << " mm, "
        << t.Y * 25.4 / dpi << ".." << (t.Y + t.H) * 25.4 / dpi << " mm): " << t.Count << " pixels";
    return s.str();
  }
};

// Compares `a` and `b` over their common area (see above). A tile of
// `tile` x `tile` pixels with more than `perTile` differences is reported.
inline TCompareResult ComparePictures(const TGreyImage& a, const TGreyImage& b, int tolerance = 64,
                                      int radius = 2, int tile = 32, int64_t perTile = 24) {
  TCompareResult r;
  const int w = std::min(a.Width, b.Width), h = std::min(a.Height, b.Height);
  const TGreyImage sa = Smoothed(a, w, h), sb = Smoothed(b, w, h);
  r.SizeDeltaX = a.Width - b.Width;
  r.SizeDeltaY = a.Height - b.Height;
  r.Pixels = static_cast<int64_t>(w) * h;
  const int tilesX = (w + tile - 1) / tile, tilesY = (h + tile - 1) / tile;
  std::vector<int64_t> counts(static_cast<size_t>(tilesX) * tilesY, 0);
  // Whether `level` is within the levels of `img` around (x, y), widened by
  // the tolerance.
  auto explained = [&](const TGreyImage& img, int x, int y, int level) {
    int lo = 255, hi = 0;
    for (int ny = std::max(0, y - radius); ny <= std::min(h - 1, y + radius); ++ny)
      for (int nx = std::max(0, x - radius); nx <= std::min(w - 1, x + radius); ++nx) {
        lo = std::min(lo, img.At(nx, ny));
        hi = std::max(hi, img.At(nx, ny));
      }
    return level >= lo - tolerance && level <= hi + tolerance;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int va = sa.At(x, y), vb = sb.At(x, y);
      if (std::abs(va - vb) <= tolerance) continue;
      if (explained(sb, x, y, va) && explained(sa, x, y, vb)) continue;
      ++r.Different;
      ++counts[static_cast<size_t>(y / tile) * tilesX + x / tile];
    }
  for (int ty = 0; ty < tilesY; ++ty)
    for (int tx = 0; tx < tilesX; ++tx) {
      const int64_t c = counts[static_cast<size_t>(ty) * tilesX + tx];
      if (c > perTile)
        r.BadTiles.push_back({tx * tile, ty * tile, std::min(tile, w - tx * tile),
                              std::min(tile, h - ty * tile), c});
    }
  return r;
}

}  // namespace lum::test
