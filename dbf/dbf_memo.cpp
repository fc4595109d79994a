#include "dbf/dbf_memo.h"

#include <algorithm>
#include <cstring>

#include "dbf/dbf_common.h"
#include "platform/byteorder.h"
#include "platform/outputfile.h"

namespace lum::dbf {

using platform::GetBE16;
using platform::GetBE32;
using platform::GetLE16;
using platform::GetLE32;
using platform::PutBE16;
using platform::PutBE32;
using platform::PutLE16;
using platform::PutLE32;

namespace {
constexpr int32_t kMemoHeaderSize = 512;
constexpr uint32_t kDbaseMemoSignature = 0x0008FFFF;

int64_t CeilDiv(int64_t a, int64_t b) {
  return b <= 0 ? 0 : (a + b - 1) / b;
}
}  // namespace

TMemoFile::TMemoFile(TXBaseVersion version) : FDbfVersion(version) {
  SetPageOffsetByHeader(false);
  SetVirtualLocks(false);
}

void TMemoFile::Open() {
  if (FOpened) return;
  SetPageOffsetByHeader(false);
  SetVirtualLocks(false);
  OpenFile();
  try {
    SetHeaderSize(kMemoHeaderSize);
    if (FDbfVersion == TXBaseVersion::BaseIII) Header()[16] = 3;
    if (FileCreated()) {
      int32_t req = FRequestedBlockLen;
      SetNextFreeBlock(req >= 1 && req <= kMemoHeaderSize ? kMemoHeaderSize / req : 1);
      SetBlockLen(req);
      WriteHeader();
      FlushHeader();
    }
    FBlockLen = ReadBlockLenFromHeader();
    if (FDbfVersion == TXBaseVersion::BaseIII) {
      // dBase III blocks are 512 bytes, and most writers leave the header's
      // length field empty (or hold anything there). A length stated there
      // that dBase writers use (a multiple of 512 up to 32 KB) is how the
      // file's blocks are laid out.
      if (FBlockLen <= 0 || FBlockLen % 512 != 0 || FBlockLen > 32768) FBlockLen = 512;
    }
    if (FBlockLen == 0) {
      // Opening does not write: the default goes into the header copy and
      // reaches the file with the next memo appended.
      FBlockLen = IsFoxProFamily(FDbfVersion) ? 64 : 512;
      SetBlockLen(FBlockLen);
    }
    // Any block length works, also one below the memo header (a length of
    // 1 makes block numbers byte offsets): memo n starts at n * length.
    SetRecordSize(FBlockLen);
    FMemoLimit = platform::MemoSizeLimit();
    FBuffer.assign(static_cast<size_t>(std::max(FBlockLen, 8)) + 2, 0);
    FOpened = true;
  } catch (...) {
    CloseFile();
    throw;
  }
}

void TMemoFile::Close() {
  if (!FOpened && !Active()) return;
  CloseFile();
  FOpened = false;
}

int64_t TMemoFile::ReadMemoBlock(int64_t blockNo) {
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  return ReadBlock(FBuffer.data(), FBlockLen, blockNo * FBlockLen);
}

void TMemoFile::ReadMemo(int32_t blockNo, std::string& out) {
  out.clear();
  if (blockNo <= 0 || FBlockLen <= 0 || !FOpened) return;
  const int64_t fileSize = Handle() ? Handle()->Size() : 0;
  const int64_t start = static_cast<int64_t>(blockNo) * FBlockLen;
  if (start >= fileSize) return;  // beyond the file: an empty memo
  // Layouts with a memo header: its length, then the contents in one read
  // (never more than the file holds after the header).
  const int64_t hdr = MemoHeaderBytes();
  if (hdr > 0) {
    std::fill(FBuffer.begin(), FBuffer.end(), 0);
    if (ReadBlock(FBuffer.data(), hdr, start) != hdr) return;
    const int32_t size = GetMemoSize();
    if (size >= 0) {
      int64_t length = std::min<int64_t>(size, std::max<int64_t>(0, fileSize - start - hdr));
      if (length > FMemoLimit) MemoTooLong(blockNo);
      out.resize(static_cast<size_t>(length));
      int64_t got = length > 0 ? ReadBlock(out.data(), length, start + hdr) : 0;
      out.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
      return;
    }
  }
  int64_t got = ReadMemoBlock(blockNo);
  if (got <= 0) return;
  // Terminated memo: ends at 0x1A followed by 0x1A or 0x00.
  int64_t block = blockNo;
  bool prevEndedWith1A = false;
  for (;;) {
    const uint8_t* b = FBuffer.data();
    if (prevEndedWith1A && (b[0] == 0x1A || b[0] == 0x00)) {
      out.pop_back();
      return;
    }
    for (int32_t i = 0; i < FBlockLen - 1; ++i) {
      if (b[i] == 0x1A && (b[i + 1] == 0x1A || b[i + 1] == 0x00)) {
        out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(i));
        if (static_cast<int64_t>(out.size()) > FMemoLimit) {
          out.clear();
          MemoTooLong(blockNo);
        }
        return;
      }
    }
    out.append(reinterpret_cast<const char*>(b), static_cast<size_t>(FBlockLen));
    // A memo without its terminator would run to the end of the file, however
    // large (sparse) that is.
    if (static_cast<int64_t>(out.size()) > FMemoLimit) {
      out.clear();
      MemoTooLong(blockNo);
    }
    prevEndedWith1A = b[FBlockLen - 1] == 0x1A;
    if (got < FBlockLen) {
      out.resize(out.size() - static_cast<size_t>(FBlockLen - got));
      return;
    }
    ++block;
    got = ReadMemoBlock(block);
    if (got <= 0) return;
  }
}

void TMemoFile::MemoTooLong(int32_t blockNo) const {
  // A read error, not a data error: it must stop the run rather than read
  // as a null value the way a damaged field does.
  throw platform::EReadError(
      "The memo at block %d of \"%s\" is longer than the limit of %s (%s raises it)", blockNo,
      FileName(), platform::SizeText(FMemoLimit), std::string(platform::kMemoLimitSetting));
}

int32_t TMemoFile::MemoSizeOnDisk(int32_t blockNo) {
  std::string s;
  ReadMemo(blockNo, s);
  return static_cast<int32_t>(s.size());
}

void TMemoFile::WriteMemo(int32_t& blockNo, int32_t readSize, const std::string& data) {
  (void)readSize;  // the size on disk decides, not the size the caller last read
  if (data.empty()) {
    blockNo = 0;
    return;
  }
  if (!FOpened || FBlockLen <= 0) return;
  if (data.size() > 0x7FFFFF00u) throw EDbfWriteError("Memo value too large.");
  const int64_t before = MemoHeaderBytes();
  const int64_t after = IsTerminatedLayout() ? 2 : 0;
  const int64_t total = static_cast<int64_t>(data.size()) + before + after;
  const int64_t needed = CeilDiv(total, FBlockLen);
  int64_t held = 0;
  if (blockNo > 0) {
    int64_t onDisk = MemoSizeOnDisk(blockNo);
    if (onDisk > 0) held = CeilDiv(onDisk + before + after, FBlockLen);
  }
  const bool moves = needed > held;
  if (moves) LockPage(0, true);
  try {
    if (moves) {
      ReadHeader();
      // Never a block inside the header or below the file's current end.
      int64_t next = GetNextFreeBlock();
      int64_t minBlock = std::max<int64_t>(CeilDiv(kMemoHeaderSize, FBlockLen), 1);
      int64_t endBlock = CeilDiv(Handle() ? Handle()->Size() : 0, FBlockLen);
      next = std::max({next, minBlock, endBlock});
      if (next + needed > 0x7FFFFFFF) throw EDbfWriteError("Memo file is full.");
      blockNo = static_cast<int32_t>(next);
    }
    std::vector<uint8_t> buf(static_cast<size_t>(needed * FBlockLen), FillByte());
    FillMemoHeader(buf.data(), static_cast<uint32_t>(data.size()));
    std::memcpy(buf.data() + before, data.data(), data.size());
    if (after) {
      buf[static_cast<size_t>(before) + data.size()] = 0x1A;
      buf[static_cast<size_t>(before) + data.size() + 1] = 0x1A;
    }
    WriteBlock(buf.data(), static_cast<int64_t>(buf.size()),
               static_cast<int64_t>(blockNo) * FBlockLen);
    if (moves) {
      SetNextFreeBlock(static_cast<int32_t>(blockNo + needed));
      WriteHeader();
      FlushHeader();
    }
  } catch (...) {
    if (moves) UnlockPage(0);
    throw;
  }
  if (moves) UnlockPage(0);
}

// dBase layout.

int32_t TDbaseMemoFile::GetMemoSize() const {
  if (IsTerminatedLayout()) return -1;
  if (GetLE32(FBuffer.data()) != kDbaseMemoSignature) return -1;
  uint32_t len = GetLE32(FBuffer.data() + 4);
  if (len < 8) return 0;
  return static_cast<int32_t>(std::min<uint32_t>(len - 8, 0x7FFFFFFF));
}

int32_t TDbaseMemoFile::GetNextFreeBlock() const {
  return static_cast<int32_t>(std::min<uint32_t>(GetLE32(Header()), 0x7FFFFFFF));
}

void TDbaseMemoFile::SetNextFreeBlock(int32_t block) {
  PutLE32(Header(), static_cast<uint32_t>(block));
}

void TDbaseMemoFile::SetBlockLen(int32_t len) {
  PutLE16(Header() + 20, static_cast<uint16_t>(len));
}

int32_t TDbaseMemoFile::ReadBlockLenFromHeader() const {
  return GetLE16(Header() + 20);
}

void TDbaseMemoFile::FillMemoHeader(uint8_t* block, uint32_t size) const {
  if (IsTerminatedLayout()) return;
  PutLE32(block, kDbaseMemoSignature);
  PutLE32(block + 4, size + 8);
}

// FoxPro layout.

int32_t TFoxProMemoFile::GetMemoSize() const {
  return static_cast<int32_t>(std::min<uint32_t>(GetBE32(FBuffer.data() + 4), 0x7FFFFFFF));
}

int32_t TFoxProMemoFile::GetNextFreeBlock() const {
  return static_cast<int32_t>(std::min<uint32_t>(GetBE32(Header()), 0x7FFFFFFF));
}

void TFoxProMemoFile::SetNextFreeBlock(int32_t block) {
  PutBE32(Header(), static_cast<uint32_t>(block));
}

void TFoxProMemoFile::SetBlockLen(int32_t len) {
  PutBE16(Header() + 6, static_cast<uint16_t>(len));
}

int32_t TFoxProMemoFile::ReadBlockLenFromHeader() const {
  return GetBE16(Header() + 6);
}

void TFoxProMemoFile::FillMemoHeader(uint8_t* block, uint32_t size) const {
  PutBE32(block, 1);
  PutBE32(block + 4, size);
}

}  // namespace lum::dbf
