// TIndexCursor: walks a table in the order of one index tag. The table
// dataset asks its cursor for physical and sequential record numbers and
// steps it; this cursor hands every question to the selected tag of an
// index file (dbf_idxfile.h). First/Last put the cursor before the first /
// after the last key; Next/Prev answer whether a key is current.
//
// The index file is not owned and must outlive the cursor.
#pragma once

#include <cstdint>
#include <string>

#include "dbf/dbf_idxfile.h"

namespace lum::dbf {

class TIndexCursor {
 public:
  explicit TIndexCursor(TIndexFile* index) : FIndexFile(index) {}

  int32_t GetPhysicalRecNo() const { return FIndexFile->GetPhysicalRecNo(); }
  int32_t GetSequentialRecNo() { return FIndexFile->GetSequentialRecNo(); }
  int32_t GetSequentialRecordCount() { return FIndexFile->GetSequentialRecordCount(); }
  bool SetPhysicalRecNo(int32_t recNo) { return FIndexFile->SetPhysicalRecNo(recNo); }
  void SetSequentialRecNo(int32_t n) { FIndexFile->SetSequentialRecNo(n); }
  bool Next() { return FIndexFile->Next(); }
  bool Prev() { return FIndexFile->Prev(); }
  void First() { FIndexFile->First(); }
  void Last() { FIndexFile->Last(); }

  TIndexFile* IndexFile() const { return FIndexFile; }
  // Key bytes of the tag's key type for a lookup value given as text
  // (character keys, in the file's code page) or as a number (numeric and
  // date keys; dates as date-time values).
  std::string VariantStrToBuffer(const std::string& text) const;
  std::string VariantToBuffer(double value) const;

 private:
  TIndexFile* FIndexFile;
};

}  // namespace lum::dbf
