#include "fonts/lumttfreader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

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

namespace {

// The font files read last, so that documents written one after another (one
// per burst of a report) do not read the same files again. An entry counts
// only while the file's device, inode, size and change time are unchanged.
struct TReadFontFile {
  std::string Name;
  dev_t Device;
  ino_t Inode;
  off_t Size;
  timespec Changed;
  std::vector<uint8_t> Bytes;
};
constexpr size_t kReadFontFilesKept = 8;
std::mutex gReadFontFilesLock;
std::vector<TReadFontFile> gReadFontFiles;

bool SameFileState(const TReadFontFile& f, const struct stat& st) {
  return f.Device == st.st_dev && f.Inode == st.st_ino && f.Size == st.st_size &&
         f.Changed.tv_sec == st.st_mtim.tv_sec && f.Changed.tv_nsec == st.st_mtim.tv_nsec;
}

}  // namespace

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
  struct stat st {};
  const bool known = ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                     st.st_size <= lum::platform::FontSizeLimit();
  if (known) {
    std::lock_guard<std::mutex> lock(gReadFontFilesLock);
    for (const TReadFontFile& f : gReadFontFiles)
      if (f.Name == fileName && SameFileState(f, st)) return f.Bytes;
  }
  // Only a regular file, and no bigger than any font can sensibly be: a FIFO
  // or a huge file put among the fonts must not hang or exhaust the run.
  const std::string data = lum::platform::ReadRegularFile(
      fileName, lum::platform::FontSizeLimit(), "font file", lum::platform::kFontLimitSetting);
  // From pointers of the element type: one block copy, not a loop of bytes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::vector<uint8_t> result(bytes, bytes + data.size());
  if (known) {
    std::lock_guard<std::mutex> lock(gReadFontFilesLock);
    if (gReadFontFiles.size() >= kReadFontFilesKept) gReadFontFiles.erase(gReadFontFiles.begin());
    gReadFontFiles.push_back({fileName, st.st_dev, st.st_ino, st.st_size, st.st_mtim, result});
  }
  return result;
}

}  // namespace lum::fonts
