/*
 * Keeps an RGBA raster in memory and converts it to and from PNG through libpng. Both directions
 * share one shape: an outer function owns the vectors and a state struct, while an inner one makes
 * the libpng calls behind a setjmp and reports success as a bool. On a libpng error, LumPngError
 * leaves the message in the state's error buffer and the outer function raises it as EImageError.
 * Decoded pixels reach a TRGBAImage only after libpng has finished without error.
 */
#include "platform/image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "platform/streams.h"

namespace lum::platform {

// ---- TRGBAImage -------------------------------------------------------------------

namespace {
// The int64_t parameters keep the product of two ints from overflowing. 8192x4096 is exactly 2^25
// pixels and passes; 8192x4097 is refused.
void CheckSize(int64_t width, int64_t height) {
  if (width < 0 || height < 0 || width * height > kMaxImagePixels)
    throw EImageError("Invalid image size %dx%d", width, height);
}
}  // namespace

TRGBAImage::TRGBAImage(int width, int height) {
  SetSize(width, height);
}

void TRGBAImage::SetSize(int width, int height) {
  CheckSize(width, height);
  // The size check has to come first, since a negative int cast to size_t would become a huge
  // allocation.
  FData.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  FWidth = width;
  FHeight = height;
}

TRGBAPixel TRGBAImage::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
    throw ERangeError("Pixel (%d, %d) outside a %dx%d image", x, y, FWidth, FHeight);
  // Byte offset of the pixel: in an image 10 wide, (3, 2) lies at 2 * 40 + 3 * 4 = 92.
  const uint8_t* p =
      FData.data() + (static_cast<size_t>(y) * RowBytes() + static_cast<size_t>(x) * 4);
  return {p[0], p[1], p[2], p[3]};
}

void TRGBAImage::SetPixel(int x, int y, TRGBAPixel px) {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight)
    throw ERangeError("Pixel (%d, %d) outside a %dx%d image", x, y, FWidth, FHeight);
  uint8_t* p = FData.data() + (static_cast<size_t>(y) * RowBytes() + static_cast<size_t>(x) * 4);
  p[0] = px.r, p[1] = px.g, p[2] = px.b, p[3] = px.a;
}

void TRGBAImage::Fill(TRGBAPixel px) {
  for (size_t i = 0; i < FData.size(); i += 4) {
    FData[i] = px.r, FData[i + 1] = px.g, FData[i + 2] = px.b, FData[i + 3] = px.a;
  }
}

bool IsPNG(std::span<const uint8_t> data) {
  // The length test guards png_sig_cmp, which reads eight bytes.
  return data.size() >= 8 && png_sig_cmp(data.data(), 0, 8) == 0;
}

// ---- Decoding -----------------------------------------------------------------------
//
// libpng reports errors by longjmp. The functions that call setjmp below keep
// no C++ object with a destructor in their own frame: everything lives in a
// state object owned by the caller, whose destructor releases libpng's
// structures on every path.

namespace {

struct ReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  char error[256] = {};
  png_uint_32 width = 0, height = 0;
  std::vector<uint8_t>* pixels = nullptr;
  std::vector<png_bytep>* rows = nullptr;
  // Copes with a half-built state: png is null if the reader was never created, and info is passed
  // on only if it exists.
  ~ReadState() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// Must not return to libpng, so it jumps to the setjmp of the running codec function. The 256
// matches the error arrays of both ReadState and WriteState.
extern "C" void LumPngError(png_structp png, png_const_charp message) {
  auto* err = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(err, 256, "%s", message ? message : "unknown libpng error");
  png_longjmp(png, 1);
}

extern "C" void LumPngWarning(png_structp, png_const_charp) {}

extern "C" void LumPngRead(png_structp png, png_bytep out, size_t count) {
  auto* st = static_cast<ReadState*>(png_get_io_ptr(png));
  // Comparing with the remaining bytes avoids the overflow that pos + count could have. With size
  // 100 and pos 90, a request for 20 exceeds the 10 left and fails.
  if (count > st->size - st->pos) png_error(png, "Read beyond end of data (truncated PNG)");
  std::memcpy(out, st->data + st->pos, count);
  st->pos += count;
}

// Returns false with st->error set on failure.
bool DecodeInto(ReadState* st) {
  // Passing st->error as the error pointer is what lets LumPngError find the buffer to fill.
  st->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, st->error, LumPngError, LumPngWarning);
  if (!st->png) {
    std::snprintf(st->error, sizeof st->error, "Cannot create the PNG reader");
    return false;
  }
  st->info = png_create_info_struct(st->png);
  if (!st->info) {
    std::snprintf(st->error, sizeof st->error, "Cannot create the PNG reader");
    return false;
  }
  // Later libpng errors land here a second time with a nonzero result. The jump buffer belongs to
  // st->png, so this has to follow its creation and precede the reading calls.
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_set_read_fn(st->png, st, LumPngRead);
  png_set_user_limits(st->png, 1u << 20, 1u << 20);
  png_read_info(st->png, st->info);
  int bitDepth = 0, colorType = 0;
  png_get_IHDR(st->png, st->info, &st->width, &st->height, &bitDepth, &colorType, nullptr, nullptr,
               nullptr);
  // The per-side limit of 2^20 alone would still admit 2^40 pixels. At full width, 32 rows make
  // exactly 2^25 and pass, while 33 fail.
  if (static_cast<uint64_t>(st->width) * st->height > static_cast<uint64_t>(kMaxImagePixels))
    png_error(st->png, "Image dimensions too large");
  png_set_expand(st->png);  // palette -> RGB, grey < 8 bits -> 8 bits, tRNS -> alpha
  if (bitDepth == 16) png_set_strip_16(st->png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(st->png);
  png_set_add_alpha(st->png, 0xFF, PNG_FILLER_AFTER);  // no-op when alpha exists
  // Needed before png_read_update_info so that png_read_image runs the passes of an interlaced
  // file into the same rows.
  png_set_interlace_handling(st->png);
  // Applies the transformations requested above to info, so the row size checked next is that of
  // the converted data.
  png_read_update_info(st->png, st->info);
  // The row pointers below are spaced width * 4 bytes apart; a longer row would run into the next
  // one.
  if (png_get_rowbytes(st->png, st->info) != static_cast<size_t>(st->width) * 4)
    png_error(st->png, "Unexpected row layout after conversion to RGBA");
  // May throw std::bad_alloc; that unwinds normally (no longjmp pending).
  st->pixels->resize(static_cast<size_t>(st->width) * st->height * 4);
  // The pointers are taken after pixels has its final size, because a resize may move its storage.
  st->rows->resize(st->height);
  for (png_uint_32 y = 0; y < st->height; ++y)
    (*st->rows)[y] = st->pixels->data() + static_cast<size_t>(y) * st->width * 4;
  png_read_image(st->png, st->rows->data());
  // Reads on to the end chunk, so a file cut off after its pixel data is also rejected.
  png_read_end(st->png, nullptr);
  return true;
}

}  // namespace

// The vectors are declared before st and so outlive it, and they sit outside the frame that calls
// setjmp. If a resize in DecodeInto throws, st's destructor still frees the libpng structures.
TRGBAImage LoadPNG(std::span<const uint8_t> data) {
  if (!IsPNG(data)) throw EImageError("Not a PNG image");
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  ReadState st;
  st.data = data.data();
  st.size = data.size();
  st.pixels = &pixels;
  st.rows = &rows;
  if (!DecodeInto(&st)) throw EImageError("Invalid PNG image: %s", st.error);
  TRGBAImage image;
  // The casts cannot overflow, as DecodeInto limits both sides to 2^20. SetSize allocates width *
  // height * 4 bytes, the same length as pixels.
  image.SetSize(static_cast<int>(st.width), static_cast<int>(st.height));
  std::memcpy(image.Data(), pixels.data(), pixels.size());
  return image;
}

TRGBAImage LoadPNG(TStream& stream) {
  std::string bytes = stream.ReadAll();
  return LoadPNG(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// ---- Encoding -----------------------------------------------------------------------

namespace {

struct WriteState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  char error[256] = {};
  const TRGBAImage* image = nullptr;
  std::vector<uint8_t>* out = nullptr;
  std::vector<png_bytep>* rows = nullptr;
  ~WriteState() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

extern "C" void LumPngWrite(png_structp png, png_bytep data, size_t count) {
  auto* st = static_cast<WriteState*>(png_get_io_ptr(png));
  try {
    st->out->insert(st->out->end(), data, data + count);
  } catch (...) {
    png_error(png, "Out of memory while encoding PNG");
  }
}

// LumPngWrite appends straight to the vector, so there is nothing to flush.
extern "C" void LumPngFlush(png_structp) {}

bool EncodeInto(WriteState* st) {
  st->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, st->error, LumPngError, LumPngWarning);
  if (!st->png) return false;
  st->info = png_create_info_struct(st->png);
  if (!st->info) return false;
  if (setjmp(png_jmpbuf(st->png))) return false;
  png_set_write_fn(st->png, st, LumPngWrite, LumPngFlush);
  png_set_IHDR(st->png, st->info, static_cast<png_uint_32>(st->image->Width()),
               static_cast<png_uint_32>(st->image->Height()), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(st->png, st->info);
  png_write_image(st->png, st->rows->data());
  png_write_end(st->png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePNG(const TRGBAImage& image) {
  // PNG does not allow a zero width or height.
  if (image.Empty()) throw EImageError("Cannot encode an empty image as PNG");
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows(static_cast<size_t>(image.Height()));
  // libpng wants an array of non-const row pointers, but writing only reads the pixels, so the
  // const image is not changed.
  for (int y = 0; y < image.Height(); ++y)
    rows[static_cast<size_t>(y)] =
        const_cast<png_bytep>(image.Data() + static_cast<size_t>(y) * image.RowBytes());
  WriteState st;
  st.image = &image;
  st.out = &out;
  st.rows = &rows;
  if (!EncodeInto(&st)) throw EImageError("Cannot encode PNG image: %s", st.error);
  return out;
}

void SavePNG(const TRGBAImage& image, TStream& stream) {
  // Encoding finishes before the stream is touched, so a failed encode writes nothing to it.
  std::vector<uint8_t> bytes = EncodePNG(image);
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

}  // namespace lum::platform
