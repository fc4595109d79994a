/*
 * Keeps the column definitions of a DBF table and translates between the type letters of the file
 * and the field types of the dataset. A definition is filled either from a stored descriptor
 * through SetReadDescriptor, which derives the type and leaves the width alone, or through the
 * ordinary setters, which end in CheckSizePrecision. Both ways depend on the table version, which
 * a definition asks of its owning list, so the list needs its version before letters or types are
 * set. The process-wide defaults of DbfGlobals enter through the currency switch.
 */
#include "dbf/dbf_fields.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "dbf/dbf_lang.h"

namespace lum::dbf {

TDbfGlobals::TDbfGlobals() {
  // Tables without a language driver are mostly Windows Western ones.
  DefaultOpenCodePage = 1252;
  // New tables carry Windows Western (1252, US English): the code page every
  // common DBF reader understands. Texts are converted from UTF-8 on write.
  DefaultCreateLangId = ConstructLangId(1252, 0x409, false);
  // The zeroed buffer and the length passed as one less keep a terminator in place even when a
  // long host name is cut short.
  char host[256] = {0};
  if (gethostname(host, sizeof host - 1) == 0) UserName = host;
  if (UserName.size() > 16) UserName.resize(16);
}

// The reference is mutable and shared by the process. NativeToVCL reads CurrencyAsBCD at each
// derivation, so changing the switch later leaves types already derived as they are.
TDbfGlobals& DbfGlobals() {
  static TDbfGlobals g;
  return g;
}

TDbfFieldDef::TDbfFieldDef(TDbfFieldDefs* owner) : FOwner(owner) {}

TXBaseVersion TDbfFieldDef::DbfVersion() const {
  return FOwner ? FOwner->DbfVersion() : TXBaseVersion::Unknown;
}

TFieldType TDbfFieldDef::NativeToVCL(char letter, TXBaseVersion version, int32_t size,
                                     int32_t precision, int32_t autoIncStep, bool binary) {
  bool fox = IsFoxProFamily(version);
  // Outside Visual FoxPro the flag is dropped, so a C column carrying it in another version still
  // maps to ftString.
  binary = binary && version == TXBaseVersion::VisualFoxPro;
  // The cast matters for 0x91: where char is signed that byte is negative and would not match the
  // case label.
  switch (static_cast<unsigned char>(letter)) {
    case 'C':
    case 0x91:
      return binary ? ftBytes : ftString;
    case 'N':
    case 'F':
      if (precision != 0) return ftFloat;
      // The limits follow what the integer types can hold: four digits (9999) fit 16 bits and nine
      // (999999999) fit 32 bits, while ten digits could exceed 2147483647.
      if (size <= 4) return ftSmallint;
      if (size <= 9) return ftInteger;
      // Wider than a 64-bit integer's digits (written by other programs).
      if (size > 20) return ftFloat;
      return ftLargeint;
    case 'L':
      return ftBoolean;
    case 'D':
      return ftDate;
    case 'M':
      return binary ? ftBlob : ftMemo;
    case 'B':
      return fox ? ftFloat : ftBlob;
    case 'G':
      return ftDBaseOle;
    case 'P':
      return fox ? ftBlob : ftUnknown;
    case 'W':
      return fox ? ftBlob : ftUnknown;
    case 'I':
      return autoIncStep != 0 ? ftAutoInc : ftInteger;
    case '+':
      return version == TXBaseVersion::BaseVII ? ftAutoInc : ftUnknown;
    case 'O':
      return ftFloat;
    case '@':
      return ftDateTime;
    case 'T':
      return ftDateTime;
    case 'Y':
      return DbfGlobals().CurrencyAsBCD ? ftBCD : ftCurrency;
    case 'Q':
      return version == TXBaseVersion::VisualFoxPro ? ftVarBytes : ftUnknown;
    case 'V':
      if (version != TXBaseVersion::VisualFoxPro) return ftUnknown;
      return binary ? ftVarBytes : ftString;
    case '0':
      return ftBytes;
    default:
      return ftUnknown;
  }
}

// Not the exact inverse of NativeToVCL, since several types share a letter: ftWord and ftLargeint
// both give N, and on reading the width decides which type comes back.
char TDbfFieldDef::VCLToNative(TFieldType type, TXBaseVersion version) {
  bool fox = IsFoxProFamily(version);
  bool vfp = version == TXBaseVersion::VisualFoxPro;
  bool d7 = version == TXBaseVersion::BaseVII;
  switch (type) {
    case ftAutoInc:
      return d7 ? '+' : (vfp ? 'I' : 0);
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 'C';
    case ftSmallint:
    case ftWord:
      return 'N';
    case ftInteger:
      return (d7 || vfp) ? 'I' : 'N';
    case ftLargeint:
      return 'N';
    case ftFloat:
      return d7 ? 'O' : 'N';
    case ftBoolean:
      return 'L';
    case ftDate:
      return 'D';
    case ftDateTime:
      return d7 ? '@' : (fox ? 'T' : 0);
    case ftCurrency:
    case ftBCD:
      return fox ? 'Y' : 'N';
    case ftMemo:
    case ftFmtMemo:
      return 'M';
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
      return fox ? 'P' : 'B';
    case ftDBaseOle:
      return 'G';
    case ftVarBytes:
      return vfp ? 'Q' : 0;
    default:
      return 0;
  }
}

void TDbfFieldDef::DeriveFieldType() {
  FFieldType =
      NativeToVCL(FNativeFieldType, DbfVersion(), FSize, FPrecision, FAutoIncStep, FBinary);
}

// The type is derived from the size and precision held before normalising, and SetSize does not
// derive it again. To let the width choose the type of an N column, set the size first and the
// letter after it.
void TDbfFieldDef::SetNativeFieldType(char letter) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  FNativeFieldType = letter;
  DeriveFieldType();
  CheckSizePrecision();
}

// Keeps t as given instead of deriving it back from the letter, which would lose types such as
// ftWord. The letter must be known before SetDefaultSize, whose widths depend on it.
void TDbfFieldDef::SetFieldType(TFieldType t) {
  FFieldType = t;
  FNativeFieldType = VCLToNative(t, DbfVersion());
  SetDefaultSize();
}

void TDbfFieldDef::SetSize(int32_t v) {
  FSize = v;
  CheckSizePrecision();
}

void TDbfFieldDef::SetPrecision(int32_t v) {
  FPrecision = v;
  CheckSizePrecision();
}

void TDbfFieldDef::SetRawSizePrecision(int32_t size, int32_t precision) {
  FSize = size;
  FPrecision = precision;
}

void TDbfFieldDef::SetReadDescriptor(char letter, int32_t size, int32_t precision, bool binary) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  FNativeFieldType = letter;
  FSize = size;
  FPrecision = precision;
  FBinary = binary;
  DeriveFieldType();
}

void TDbfFieldDef::SetDefaultSize() {
  switch (FFieldType) {
    case ftString:
      FSize = 10;
      FPrecision = 0;
      break;
    case ftSmallint:
    case ftWord:
      // Six characters hold the longest 16-bit value, -32768.
      FSize = 6;
      FPrecision = 0;
      break;
    case ftInteger:
      FSize = FNativeFieldType == 'I' ? 4 : 9;
      FPrecision = 0;
      break;
    case ftLargeint:
      // Twenty characters hold the longest signed 64-bit value, -9223372036854775808, and are also
      // the widest N column CheckSizePrecision allows.
      FSize = 20;
      FPrecision = 0;
      break;
    case ftFloat:
      // Meant for the text form N. In dBase 7 the letter is O, and the closing CheckSizePrecision
      // turns 18 and 8 into 8 and 0.
      FSize = 18;
      FPrecision = 8;
      break;
    case ftCurrency:
    case ftBCD:
      FSize = FNativeFieldType == 'Y' ? 8 : 18;
      FPrecision = 4;
      break;
    default:
      FSize = 0;
      FPrecision = 0;
      break;
  }
  CheckSizePrecision();
}

void TDbfFieldDef::CheckSizePrecision() {
  TXBaseVersion v = DbfVersion();
  bool fox = IsFoxProFamily(v);
  bool vfp = v == TXBaseVersion::VisualFoxPro;
  switch (static_cast<unsigned char>(FNativeFieldType)) {
    case 'C':
    case 0x91:
      FSize = std::clamp(FSize, 0, fox ? 65535 : 255);
      FPrecision = 0;
      break;
    case 'N':
    case 'F':
      FSize = std::clamp(FSize, 1, 20);
      // Two places stay reserved beside the decimals: width 10 allows at most 8. For width 1 the
      // inner max keeps the upper bound at 0, as clamp needs a bound not below the lower one.
      FPrecision = std::clamp(FPrecision, 0, std::max(0, FSize - 2));
      break;
    case 'L':
      FSize = 1;
      FPrecision = 0;
      break;
    case 'D':
      FSize = 8;
      FPrecision = 0;
      break;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      // A width of 4 survives only in Visual FoxPro; any other value, including an unset 0,
      // becomes 10.
      if (!(vfp && FSize == 4)) FSize = 10;
      FPrecision = 0;
      break;
    case 'B':
      FSize = fox ? 8 : 10;
      FPrecision = 0;
      break;
    case 'I':
    case '+':
      FSize = 4;
      FPrecision = 0;
      break;
    case 'O':
    case '@':
      FSize = 8;
      FPrecision = 0;
      break;
    case 'T':
      FSize = fox ? 8 : 14;
      FPrecision = 0;
      break;
    case 'Y':
      FSize = 8;
      FPrecision = 4;
      break;
    case 'Q':
    case 'V':
    case '0':
      FSize = std::clamp(FSize, 0, 65535);
      FPrecision = 0;
      break;
    default:
      break;
  }
}

// B counts as a blob only outside the FoxPro family, where it is a number held in the record
// itself.
bool TDbfFieldDef::IsBlob() const {
  if (IsFoxProFamily(DbfVersion())) {
    return FNativeFieldType == 'G' || FNativeFieldType == 'M' || FNativeFieldType == 'W' ||
           FNativeFieldType == 'P';
  }
  return FNativeFieldType == 'B' || FNativeFieldType == 'G' || FNativeFieldType == 'M';
}

void TDbfFieldDef::AllocBuffers() {
  FBuffers.assign(3 * static_cast<size_t>(std::max(FSize, 0)), 0);
}

void TDbfFieldDef::FreeBuffers() {
  FBuffers.clear();
  FHasDefault = FHasMin = FHasMax = false;
}

void TDbfFieldDef::SetPropertyValue(int kind, const uint8_t* data, size_t len) {
  if (kind < 0 || kind > 2 || FSize <= 0) return;
  // The three values sit back to back, each FSize bytes long, so a changed width moves their
  // borders and the buffer is laid out anew. With FSize 8, the maximum (kind 2) starts at byte 16.
  if (FBuffers.size() != 3 * static_cast<size_t>(FSize)) AllocBuffers();
  uint8_t* dst = FBuffers.data() + static_cast<size_t>(kind) * static_cast<size_t>(FSize);
  // Clearing first leaves a value shorter than the column padded with zero bytes instead of
  // remains of an earlier one.
  std::memset(dst, 0, static_cast<size_t>(FSize));
  std::memcpy(dst, data, std::min(len, static_cast<size_t>(FSize)));
  if (kind == 0) FHasDefault = true;
  if (kind == 1) FHasMin = true;
  if (kind == 2) FHasMax = true;
}

// Copies everything but the owner, so this definition goes on asking its own list for the version.
// Type and widths are taken over as they are, without deriving or normalising.
void TDbfFieldDef::Assign(const TDbfFieldDef& src) {
  FFieldName = src.FFieldName;
  FFieldType = src.FFieldType;
  FNativeFieldType = src.FNativeFieldType;
  FSize = src.FSize;
  FPrecision = src.FPrecision;
  FRequired = src.FRequired;
  FFieldIndex = src.FFieldIndex;
  FIsSystemField = src.FIsSystemField;
  FBinary = src.FBinary;
  FNullPosition = src.FNullPosition;
  FVarLengthPosition = src.FVarLengthPosition;
  FBuffers = src.FBuffers;
  FHasDefault = src.FHasDefault;
  FHasMin = src.FHasMin;
  FHasMax = src.FHasMax;
  FOffset = src.FOffset;
  FAutoInc = src.FAutoInc;
  FAutoIncStep = src.FAutoIncStep;
}

// Definitions are held by pointer, so the returned reference stays valid while the list grows;
// Clear and Assign end it.
TDbfFieldDef& TDbfFieldDefs::AddFieldDef() {
  FItems.push_back(std::make_unique<TDbfFieldDef>(this));
  FItems.back()->SetFieldIndex(static_cast<int>(FItems.size()) - 1);
  return *FItems.back();
}

void TDbfFieldDefs::Assign(const TDbfFieldDefs& src) {
  FVersion = src.FVersion;
  FItems.clear();
  for (int i = 0; i < src.Count(); ++i) AddFieldDef().Assign(src.Items(i));
}

}  // namespace lum::dbf
