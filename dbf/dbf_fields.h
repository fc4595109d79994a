// Field definitions of a DBF table: TDbfFieldDef (one column: name, type
// letter, width, decimals, offset in the record, null/length bit positions,
// autoincrement, default/minimum/maximum values) and the list TDbfFieldDefs,
// which knows the table version that decides how letters map to dataset
// types (NativeToVCL) and how widths are normalised (CheckSizePrecision).
//
// Letter -> dataset type and normalised width (decimals 0 unless stated):
//   C  ftString        0..255, FoxPro family 0..65535
//   N F ftFloat when decimals != 0, else ftSmallint (width <= 4),
//      ftInteger (<= 9), ftLargeint (<= 20), ftFloat (wider, read only);
//      width 1..20, decimals 0..width-2 when created
//   L ftBoolean 1   D ftDate 8   M ftMemo 10 (Visual FoxPro 4 or 10)
//   B ftBlob 10; FoxPro family ftFloat 8 (a binary double)
//   G ftDBaseOle 10 (VFP 4 or 10)   P FoxPro family ftBlob   W VFP ftBlob
//   I ftInteger 4 (ftAutoInc with an autoincrement step)   + dBase 7 ftAutoInc 4
//   O ftFloat 8   @ ftDateTime 8   T ftDateTime (FoxPro family 8, else 14)
//   Y ftBCD (ftCurrency when the BCD switch is off) 8, decimals 4
//   Q VFP ftVarBytes   V VFP ftString   0 ftBytes (_NULLFLAGS)
//   Visual FoxPro binary flag: C ftBytes, M ftBlob, V ftVarBytes
// Tables read keep every descriptor's width; the normalised widths above
// apply when a table is created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf/dbf_common.h"

namespace lum::dbf {

class TDbfFieldDefs;

// Process-wide engine defaults (one instance, created on first use).
struct TDbfGlobals {
  int DefaultOpenCodePage;      // code page for tables without a language driver (1252)
  uint8_t DefaultCreateLangId;  // language id written into new tables
  bool CurrencyAsBCD = true;    // 'Y' fields read as ftBCD (else ftCurrency)
  std::string UserName;         // computer name, at most 16 characters
  TDbfGlobals();
};
TDbfGlobals& DbfGlobals();

class TDbfFieldDef {
 public:
  explicit TDbfFieldDef(TDbfFieldDefs* owner = nullptr);

  // Published fields.
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& v) { FFieldName = v; }
  TFieldType FieldType() const { return FFieldType; }
  void SetFieldType(TFieldType t);  // derives the letter and a default size
  int32_t VarLengthPosition() const { return FVarLengthPosition; }
  void SetVarLengthPosition(int32_t v) { FVarLengthPosition = v; }
  char NativeFieldType() const { return FNativeFieldType; }
  void SetNativeFieldType(char letter);  // upper-cases, derives type, normalises
  int32_t Size() const { return FSize; }
  void SetSize(int32_t v);  // normalises size and precision
  int32_t NullPosition() const { return FNullPosition; }
  void SetNullPosition(int32_t v) { FNullPosition = v; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t v);  // normalises size and precision
  bool Required() const { return FRequired; }
  void SetRequired(bool v) { FRequired = v; }

  // Size and precision set without normalising (descriptors as read).
  void SetRawSizePrecision(int32_t size, int32_t precision);
  // A descriptor as read from a table: letter, width and decimals are kept
  // as stored (decoding uses the stored width; only creation normalises).
  void SetReadDescriptor(char letter, int32_t size, int32_t precision, bool binary);
  // Visual FoxPro binary flag (C, M, V): the bytes are kept as they are,
  // without code page translation (binary types of the dataset).
  bool IsBinary() const { return FBinary; }

  int32_t Offset() const { return FOffset; }
  void SetOffset(int32_t v) { FOffset = v; }
  uint32_t AutoInc() const { return FAutoInc; }
  void SetAutoInc(uint32_t v) { FAutoInc = v; }
  int32_t AutoIncStep() const { return FAutoIncStep; }
  void SetAutoIncStep(int32_t v) { FAutoIncStep = v; }
  bool IsSystemField() const { return FIsSystemField; }
  void SetIsSystemField(bool v) { FIsSystemField = v; }
  int FieldIndex() const { return FFieldIndex; }
  void SetFieldIndex(int v) { FFieldIndex = v; }

  // Default (first third), minimum, maximum value bytes, raw record encoding.
  void AllocBuffers();
  void FreeBuffers();
  bool HasDefault() const { return FHasDefault; }
  bool HasMin() const { return FHasMin; }
  bool HasMax() const { return FHasMax; }
  const uint8_t* DefaultBuf() const { return FBuffers.data(); }
  const uint8_t* MinBuf() const { return FBuffers.data() + FSize; }
  const uint8_t* MaxBuf() const { return FBuffers.data() + 2 * static_cast<size_t>(FSize); }
  // kind: 0 default, 1 minimum, 2 maximum; copies at most Size bytes.
  void SetPropertyValue(int kind, const uint8_t* data, size_t len);

  TXBaseVersion DbfVersion() const;
  bool IsBlob() const;
  void Assign(const TDbfFieldDef& src);
  std::string GetDisplayName() const { return FFieldName; }

  // Letter -> dataset type for a version; ftUnknown when the letter has none.
  static TFieldType NativeToVCL(char letter, TXBaseVersion version, int32_t size, int32_t precision,
                                int32_t autoIncStep, bool binary = false);
  // Dataset type -> letter for a version; 0 when the version has no letter.
  static char VCLToNative(TFieldType type, TXBaseVersion version);
  void CheckSizePrecision();
  void SetDefaultSize();

 private:
  void DeriveFieldType();

  TDbfFieldDefs* FOwner;
  std::string FFieldName;
  TFieldType FFieldType = ftUnknown;
  int32_t FVarLengthPosition = -1;
  char FNativeFieldType = 0;
  int32_t FSize = 0;
  int32_t FNullPosition = -1;
  int32_t FPrecision = 0;
  bool FRequired = false;
  int32_t FOffset = 0;
  uint32_t FAutoInc = 0;
  int32_t FAutoIncStep = 0;
  bool FIsSystemField = false;
  bool FBinary = false;
  int FFieldIndex = -1;
  std::vector<uint8_t> FBuffers;
  bool FHasDefault = false, FHasMin = false, FHasMax = false;
};

class TDbfFieldDefs {
 public:
  explicit TDbfFieldDefs(TXBaseVersion version = TXBaseVersion::Unknown) : FVersion(version) {}
  TXBaseVersion DbfVersion() const { return FVersion; }
  void SetDbfVersion(TXBaseVersion v) { FVersion = v; }
  TDbfFieldDef& AddFieldDef();
  int Count() const { return static_cast<int>(FItems.size()); }
  TDbfFieldDef& Items(int i) { return *FItems.at(static_cast<size_t>(i)); }
  const TDbfFieldDef& Items(int i) const { return *FItems.at(static_cast<size_t>(i)); }
  void Clear() { FItems.clear(); }
  // Copies every definition of src (and its version).
  void Assign(const TDbfFieldDefs& src);

 private:
  TXBaseVersion FVersion;
  std::vector<std::unique_ptr<TDbfFieldDef>> FItems;
};

}  // namespace lum::dbf
