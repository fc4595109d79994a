#include "fonts/lumttfreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/byteorder.h"

namespace lum::fonts {

void TTFReader::Need(size_t n) const {
  if (n > FData.size() - FPos)
    throw ETTF("Font data is truncated: the %s needs %u more bytes at offset %u but has %u", FWhat,
               static_cast<uint64_t>(n), static_cast<uint64_t>(FPos),
               static_cast<uint64_t>(FData.size() - FPos));
}

void TTFReader::Seek(size_t pos) {
  if (pos > FData.size())
    throw ETTF("Font data is damaged: offset %u lies outside the %s (%u bytes)",
               static_cast<uint64_t>(pos), FWhat, static_cast<uint64_t>(FData.size()));
  FPos = pos;
}

void TTFReader::Skip(size_t n) {
  Need(n);
  FPos += n;
}

uint8_t TTFReader::U8() {
  Need(1);
  return FData[FPos++];
}

uint16_t TTFReader::U16() {
  Need(2);
  const uint16_t v = lum::platform::GetBE16(FData.data() + FPos);
  FPos += 2;
  return v;
}

uint32_t TTFReader::U32() {
  Need(4);
  const uint32_t v = lum::platform::GetBE32(FData.data() + FPos);
  FPos += 4;
  return v;
}

int64_t TTFReader::S64() {
  Need(8);
  const auto v = static_cast<int64_t>(lum::platform::GetBE64(FData.data() + FPos));
  FPos += 8;
  return v;
}

std::span<const uint8_t> TTFReader::Bytes(size_t n) {
  Need(n);
  auto s = FData.subspan(FPos, n);
  FPos += n;
  return s;
}

std::vector<uint8_t> TTFReader::ZeroPadded(std::span<const uint8_t> data, size_t n) {
  std::vector<uint8_t> buf(n, 0);
  std::copy_n(data.begin(), std::min(n, data.size()), buf.begin());
  return buf;
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  std::FILE* f = std::fopen(fileName.c_str(), "rb");
  if (!f)
    throw lum::platform::EFOpenError("Unable to open file \"%s\": %s", fileName,
                                     std::strerror(errno));
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) throw ETTF("Failed to read the font file \"%s\"", fileName);
  return data;
}

}  // namespace lum::fonts
