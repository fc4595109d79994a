#include "fonts/lumttfreader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/byteorder.h"
#include "platform/outputfile.h"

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
  // Only a regular file, and no bigger than any font can sensibly be: a FIFO
  // or a huge file put among the fonts must not hang or exhaust the run.
  const std::string data = lum::platform::ReadRegularFile(
      fileName, lum::platform::FontSizeLimit(), "font file", lum::platform::kFontLimitSetting);
  return std::vector<uint8_t>(data.begin(), data.end());
}

}  // namespace lum::fonts
