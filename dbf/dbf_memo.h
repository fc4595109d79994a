// Memo files: the companion file that holds the contents of memo, blob and
// OLE fields (.dbt for the dBase family, .fpt for FoxPro). Records keep only
// the number of a memo's first block; block n starts at n * block length and
// block 0 is the file header. A memo occupies consecutive blocks; replaced
// blocks are never reused.
//
// dBase header (little-endian)          FoxPro header (big-endian)
//   0  4 next free block                  0  4 next free block
//  16  1 3 for dBase III tables           4  2 not interpreted
//  20  2 block length (dBase III: 512     6  2 block length
//        unless a multiple of 512 up to
//        32768 is stated here)
// Memo layouts:
//   dBase III: the text, then 0x1A 0x1A (no length)
//   dBase IV/7: FF FF 08 00, then uint32 LE length + 8, then the contents
//   FoxPro:     uint32 BE type (1 = text), uint32 BE length, the contents
// Unused bytes of the last block: spaces (dBase) or zeros (FoxPro).
//
// Any block length is read, also 1 (block numbers are then byte offsets).
// Hostile input: a block number beyond the file reads as an empty memo; a
// length is capped at what the file holds; a short read ends the memo; block
// offsets are 64-bit; a free-block pointer inside the header or below the
// file's end is not trusted (new memos go to the end of the file).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbf/dbf_common.h"
#include "dbf/dbf_pgfile.h"

namespace lum::dbf {

class TMemoFile : public TPagedFile {
 public:
  explicit TMemoFile(TXBaseVersion version = TXBaseVersion::Unknown);

  virtual void Open();
  virtual void Close();
  // Reads the memo starting at blockNo into out (empty for blockNo <= 0).
  virtual void ReadMemo(int32_t blockNo, std::string& out);
  // Writes data as a memo. blockNo is the memo's current first block (0 when
  // none) and readSize its size on disk; the memo is rewritten in place when
  // it fits the blocks it holds, otherwise appended at the end of the file.
  // On return blockNo is the memo's first block (0 for empty data).
  virtual void WriteMemo(int32_t& blockNo, int32_t readSize, const std::string& data);
  // Size on disk of the memo at blockNo (its contents length), 0 when none.
  virtual int32_t MemoSizeOnDisk(int32_t blockNo);

  // Virtual slots added to the paged file, in order.
  virtual int32_t GetBlockLen() const { return FBlockLen; }
  virtual int32_t GetMemoSize() const = 0;  // of the block in the work buffer; -1: terminated
  virtual int32_t GetNextFreeBlock() const = 0;
  virtual void SetNextFreeBlock(int32_t block) = 0;
  virtual void SetBlockLen(int32_t len) = 0;

  void SetDbfVersion(TXBaseVersion v) { FDbfVersion = v; }
  TXBaseVersion DbfVersion() const { return FDbfVersion; }
  void SetRequestedBlockLen(int32_t len) { FRequestedBlockLen = len; }

 protected:
  virtual int32_t ReadBlockLenFromHeader() const = 0;
  bool IsTerminatedLayout() const {
    return FDbfVersion == TXBaseVersion::BaseIII || FDbfVersion == TXBaseVersion::Unknown;
  }
  uint8_t FillByte() const { return IsFoxProFamily(FDbfVersion) ? 0x00 : 0x20; }
  // Bytes before the contents in the first block (0 for dBase III).
  virtual int32_t MemoHeaderBytes() const = 0;
  virtual void FillMemoHeader(uint8_t* block, uint32_t size) const = 0;
  // Reads block n into the work buffer; returns the bytes read.
  int64_t ReadMemoBlock(int64_t blockNo);

  TXBaseVersion FDbfVersion;
  int32_t FRequestedBlockLen = 0;
  int32_t FBlockLen = 0;
  // The longest memo that is read (raising EReadError beyond it).
  int64_t FMemoLimit = int64_t{256} << 20;
  [[noreturn]] void MemoTooLong(int32_t blockNo) const;
  bool FOpened = false;
  std::vector<uint8_t> FBuffer;  // block length + 2 bytes, the last two zero
};

class TDbaseMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  int32_t GetMemoSize() const override;
  int32_t GetNextFreeBlock() const override;
  void SetNextFreeBlock(int32_t block) override;
  void SetBlockLen(int32_t len) override;

 protected:
  int32_t ReadBlockLenFromHeader() const override;
  int32_t MemoHeaderBytes() const override { return IsTerminatedLayout() ? 0 : 8; }
  void FillMemoHeader(uint8_t* block, uint32_t size) const override;
};

class TFoxProMemoFile : public TMemoFile {
 public:
  using TMemoFile::TMemoFile;
  int32_t GetMemoSize() const override;
  int32_t GetNextFreeBlock() const override;
  void SetNextFreeBlock(int32_t block) override;
  void SetBlockLen(int32_t len) override;

 protected:
  int32_t ReadBlockLenFromHeader() const override;
  int32_t MemoHeaderBytes() const override { return 8; }
  void FillMemoHeader(uint8_t* block, uint32_t size) const override;
};

}  // namespace lum::dbf
