// Bounds-checked big-endian reading over a byte span, used by the font
// parser and the subsetter. Every read checks the remaining length first and
// raises ETTF naming the structure being read, so damaged font data can never
// cause a read outside the span.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fonts/lumparsettf.h"

namespace lum::fonts {

class TTFReader {
 public:
  TTFReader(std::span<const uint8_t> data, const char* what) : FData(data), FWhat(what) {}

  size_t Pos() const { return FPos; }
  size_t Size() const { return FData.size(); }
  size_t Remaining() const { return FData.size() - FPos; }
  // Raises unless n more bytes can be read.
  void Need(size_t n) const;
  void Seek(size_t pos);
  void Skip(size_t n);

  uint8_t U8();
  uint16_t U16();
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint32_t U32();
  int32_t S32() { return static_cast<int32_t>(U32()); }
  int64_t S64();
  std::span<const uint8_t> Bytes(size_t n);

  // The first n bytes of data, zero-filled where data is shorter.
  static std::vector<uint8_t> ZeroPadded(std::span<const uint8_t> data, size_t n);

 private:
  std::span<const uint8_t> FData;
  const char* FWhat;
  size_t FPos = 0;
};

// Reads a whole file; raises lum::platform::EFOpenError when it cannot be
// opened and ETTF when it cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

}  // namespace lum::fonts
