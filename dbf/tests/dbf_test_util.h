// Helpers of the dbf tests: hand-built table images and a fault-injecting
// file system double (temporary folders and files: testsupport/).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dbf/dbf_fileio.h"
#include "dbf/dbf_idxfile.h"
#include "platform/byteorder.h"
#include "testsupport/files.h"
#include "testsupport/tempdir.h"

namespace lum::dbf::test {

inline std::string DataDir() {
  return LUM_TEST_DATA;
}

struct FieldSpec {
  std::string name;
  char type;
  int size;
  int decimals = 0;
  uint8_t flags = 0;  // Visual FoxPro descriptor flags
  uint32_t next = 0;  // autoincrement next value
  uint8_t step = 0;
};

// A table image: header, descriptors (32 bytes, or 48 for dBase 7), 0x0D,
// the VFP back link, then the given raw records (deletion flag included)
// and the end-of-file byte. countOverride replaces the header's count.
struct TableImage {
  uint8_t version = 0x03;
  uint8_t lang = 0x03;
  bool d7 = false;
  bool vfp = false;
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;
  int64_t countOverride = -1;
  int recordSizeOverride = -1;
  int headerSizeOverride = -1;
  std::vector<uint8_t> extraHeader;  // bytes after the terminator (dBase 7 properties)
  bool eof = true;

  int RecordSize() const {
    if (recordSizeOverride >= 0) return recordSizeOverride;
    int rs = 1;
    for (const auto& f : fields) rs += f.size;
    return rs;
  }

  std::vector<uint8_t> Build() const {
    const int h = d7 ? 68 : 32, d = d7 ? 48 : 32;
    std::vector<uint8_t> out(static_cast<size_t>(h), 0);
    out[0] = version;
    out[1] = 124;
    out[2] = 1;
    out[3] = 1;
    out[29] = d7 ? 0 : lang;
    if (d7) {
      const char* name = "DBWINUS0";
      std::memcpy(out.data() + 32, name, strlen(name));
    }
    int offset = 1;
    for (const auto& f : fields) {
      std::vector<uint8_t> desc(static_cast<size_t>(d), 0);
      std::memcpy(desc.data(), f.name.data(), std::min<size_t>(f.name.size(), d7 ? 31 : 10));
      if (d7) {
        desc[32] = static_cast<uint8_t>(f.type);
        desc[33] = static_cast<uint8_t>(f.size);
        desc[34] = static_cast<uint8_t>(f.decimals);
        platform::PutLE32(desc.data() + 42, f.next);
      } else {
        desc[11] = static_cast<uint8_t>(f.type);
        platform::PutLE32(desc.data() + 12, static_cast<uint32_t>(offset));
        desc[16] = static_cast<uint8_t>(f.size % 256);
        desc[17] = static_cast<uint8_t>(f.type == 'C' ? f.size / 256 : f.decimals);
        desc[18] = f.flags;
        platform::PutLE32(desc.data() + 19, f.next);
        desc[23] = f.step;
      }
      offset += f.size;
      out.insert(out.end(), desc.begin(), desc.end());
    }
    out.push_back(0x0D);
    if (vfp) out.insert(out.end(), 263, 0);
    out.insert(out.end(), extraHeader.begin(), extraHeader.end());
    int headerSize = headerSizeOverride >= 0 ? headerSizeOverride : static_cast<int>(out.size());
    out.resize(static_cast<size_t>(std::max<int>(headerSize, static_cast<int>(out.size()))), 0);
    out.resize(static_cast<size_t>(headerSize));
    platform::PutLE16(out.data() + 8, static_cast<uint16_t>(headerSize));
    platform::PutLE16(out.data() + 10, static_cast<uint16_t>(RecordSize()));
    platform::PutLE32(out.data() + 4,
                      static_cast<uint32_t>(countOverride >= 0 ? countOverride : records.size()));
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    if (eof) out.push_back(0x1A);
    return out;
  }
};

// File system double: wraps the POSIX one and injects faults.
class FaultFileSystem : public TDbfFileSystem {
 public:
  int failWriteNumber = 0;            // the Nth write (1-based) writes only half; 0 = never
  bool failAllAfter = false;          // every write after the Nth fails too
  int64_t maxReadChunk = 0;           // reads return at most this many bytes (0 = no limit)
  std::set<int64_t> lockedElsewhere;  // lock offsets that answer Busy
  int writes = 0;

  std::unique_ptr<TDbfFileHandle> Open(const std::string& path, TDbfOpenKind kind) override {
    return std::make_unique<Handle>(*this, DefaultFileSystem().Open(path, kind));
  }
  bool Exists(const std::string& path) override { return DefaultFileSystem().Exists(path); }
  bool Remove(const std::string& path) override { return DefaultFileSystem().Remove(path); }

 private:
  class Handle : public TDbfFileHandle {
   public:
    Handle(FaultFileSystem& fs, std::unique_ptr<TDbfFileHandle> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    int64_t Read(int64_t offset, void* buf, int64_t n) override {
      if (fs_.maxReadChunk > 0 && n > fs_.maxReadChunk) n = fs_.maxReadChunk;
      return inner_->Read(offset, buf, n);
    }
    int64_t Write(int64_t offset, const void* buf, int64_t n) override {
      ++fs_.writes;
      bool fail =
          fs_.failWriteNumber > 0 && (fs_.writes == fs_.failWriteNumber ||
                                      (fs_.failAllAfter && fs_.writes > fs_.failWriteNumber));
      if (fail) return inner_->Write(offset, buf, n / 2);
      return inner_->Write(offset, buf, n);
    }
    int64_t Size() override { return inner_->Size(); }
    bool SetSize(int64_t size) override { return inner_->SetSize(size); }
    TLockResult Lock(int64_t offset, int64_t length) override {
      if (fs_.lockedElsewhere.count(offset)) return TLockResult::Busy;
      return inner_->Lock(offset, length);
    }
    void Unlock(int64_t offset, int64_t length) override { inner_->Unlock(offset, length); }

   private:
    FaultFileSystem& fs_;
    std::unique_ptr<TDbfFileHandle> inner_;
  };
};

// Physical record numbers of an index tag in key order, from First on.
inline std::vector<int32_t> Walk(TIndexFile& idx) {
  std::vector<int32_t> out;
  idx.First();
  while (idx.Next()) out.push_back(idx.GetPhysicalRecNo());
  return out;
}

}  // namespace lum::dbf::test
