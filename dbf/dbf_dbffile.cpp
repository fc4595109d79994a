#include "dbf/dbf_dbffile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "dbf/dbf_codecs.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_memo.h"
#include "platform/byteorder.h"
#include "platform/exceptions.h"
#include "platform/format.h"
#include "platform/strutils.h"

namespace lum::dbf {

using platform::Format;
using platform::GetBE32;
using platform::GetBE64;
using platform::GetLE16;
using platform::GetLE32;
using platform::GetLE64;
using platform::PutBE32;
using platform::PutBE64;
using platform::PutLE16;
using platform::PutLE32;
using platform::PutLE64;

namespace {

constexpr int32_t kBackLinkSize = 263;
constexpr int kMaxFields = 4095;

[[noreturn]] void Invalid(const std::string& reason) {
  throw EDbfError(std::string(STRING_INVALID_DBF_FILE) + " " + reason);
}

TXBaseVersion ClassifyVersion(uint8_t v, uint8_t langByte) {
  if (v >= 0x30 && v <= 0x32) return TXBaseVersion::VisualFoxPro;
  if (v == 0xF5 || v == 0xFB) return TXBaseVersion::FoxPro;
  switch (v & 7) {
    case 2:
      return TXBaseVersion::FoxPro;
    case 3:
      if (v == 0x03 || v == 0x8B) return TXBaseVersion::BaseIV;
      // dBase III with a memo file, whatever the language byte: its writers
      // (python-dbf, Clipper and kin) fill that byte and lay out their memos
      // the dBase III way.
      if (v == 0x83) return TXBaseVersion::BaseIII;
      return langByte == 0 ? TXBaseVersion::BaseIII : TXBaseVersion::BaseIV;
    case 4:
      return TXBaseVersion::BaseVII;
    case 5:
      return TXBaseVersion::FoxPro;
    default:
      throw EDbfError(STRING_INVALID_DBF_FILE);
  }
}

}  // namespace

TDbfFile::TDbfFile() {
  SetPageOffsetByHeader(true);
}

TDbfFile::~TDbfFile() {
  try {
    Close();
  } catch (...) {
  }
}

void TDbfFile::SetDbfVersion(TXBaseVersion v) {
  FDbfVersion = v;
  FFieldDefs.SetDbfVersion(v);
}

std::string TDbfFile::MakeCompanionName(const std::string& ext) const {
  return CompanionName(FileName(), ext);
}

std::string TDbfFile::FindCompanionFile(const std::string& ext) const {
  if (Mode() == pmMemoryCreate || Mode() == pmMemoryOpen) return std::string();
  return FindCompanion(FileSystem() ? *FileSystem() : DefaultFileSystem(), FileName(), ext);
}

void TDbfFile::Warn(const std::string& message) {
  FWarnings.push_back(message);
  if (OnWarning) OnWarning(message);
}

std::string TDbfFile::GetMemoExt() const {
  return IsFoxProFamily(FDbfVersion) ? ".fpt" : ".dbt";
}

uint8_t TDbfFile::GetLanguageId() const {
  return HeaderSize() >= 32 ? Header()[29] : 0;
}

std::string TDbfFile::GetLanguageStr() const {
  if (FDbfVersion != TXBaseVersion::BaseVII || HeaderSize() < 64) return "";
  const char* p = reinterpret_cast<const char*>(Header() + 32);
  return std::string(p, strnlen(p, 32));
}

void TDbfFile::Open() {
  if (Active()) return;
  FForceClose = false;
  FMemoMissing = false;
  FIndexUnmaintained = false;
  FWarnings.clear();
  OpenFile();
  if (FileCreated()) return;
  try {
    const int64_t fileSize = Handle()->Size();
    if (fileSize < 32) Invalid("The file is shorter than a table header.");
    SetHeaderSize(32);
    SetDbfVersion(ClassifyVersion(Header()[0], Header()[29]));
    const bool d7 = FDbfVersion == TXBaseVersion::BaseVII;
    const int32_t recordSize = GetLE16(Header() + 10);
    const int32_t headerSize = GetLE16(Header() + 8);
    if (recordSize == 0 || headerSize == 0) {
      SetHeaderSize(0);
      SetRecordSize(0);
      FFieldDefs.Clear();
      FForceClose = true;
      return;
    }
    if (headerSize > fileSize) Invalid("The header runs past the end of the file.");
    if (d7) {
      if (headerSize < 68) Invalid("The header is too small for a dBase 7 table.");
      SetHeaderSize(68);
    }
    // Step 5: the code page.
    if (d7) {
      std::string name = GetLanguageStr();
      FFileCodePage = CodePageFromLangName(name);
      FFileLangId = GetLangId_From_LangName(name);
    } else {
      FFileLangId = Header()[29];
      FFileCodePage = LangId_To_CodePage(FFileLangId);
    }
    FFileLocale = LangId_To_Locale(FFileLangId);
    FUseCodePage = FFileCodePage != 0 ? FFileCodePage : DefaultCodePage();
    // A .cpg file beside the table names its code page (written by GIS
    // tools); it takes precedence over the language driver.
    std::string cpg = FindCompanionFile(".cpg");
    if (!cpg.empty()) {
      std::string text =
          ReadSmallFile(FileSystem() ? *FileSystem() : DefaultFileSystem(), cpg, 256);
      int named = CodePageFromName(text);
      if (named != 0 && CodePageInstalled(named)) {
        FUseCodePage = named;
      } else {
        Warn(
            Format("The code page file \"%s\" names no known code page; the table is read "
                   "as code page %d.",
                   cpg, FUseCodePage));
      }
    }

    ConstructFieldDefs();

    // Record count: the header's, or fewer when the file does not hold that
    // many whole records; the header copy is corrected in memory only
    // (opening never writes).
    int32_t count = GetRecordCount();
    if (static_cast<int32_t>(GetLE32(Header() + 4)) != count) PutLE32(Header() + 4, count);
    // More whole records after the header than it counts (a count left at 0
    // by a careless writer, say): they are not read, and that is told.
    // (A single end-of-file mark is no record, even when records are one byte.)
    const int64_t behind = (Handle() ? Handle()->Size() : 0) - HeaderSize() -
                           static_cast<int64_t>(count) * RecordSize();
    const int32_t inFile = TPagedFile::GetRecordCount();
    if (inFile > count && behind > 1)
      Warn(
          Format("The header counts %d records but the file holds %d; the %d after them are "
                 "not read.",
                 count, inFile, inFile - count));

    if (FDbfVersion == TXBaseVersion::VisualFoxPro) {
      std::vector<char> link(kBackLinkSize + 1, 0);
      ReadBlock(link.data(), kBackLinkSize, FBackLinkOffset);
      FBackLink.assign(link.data(), strnlen(link.data(), kBackLinkSize));
    } else {
      FBackLink.clear();
    }

    OpenMemoFile();
    if (!IsFoxProFamily(FDbfVersion)) {
      uint8_t v = Header()[0];
      Header()[0] = HasBlob() ? static_cast<uint8_t>(v | 0x80) : static_cast<uint8_t>(v & 0x7F);
    }

    // Production index: index files are not read by this engine yet; a flag
    // without its file asks OnIndexMissing (the flag is dropped in memory).
    if (!IsFoxProFamily(FDbfVersion) && Header()[28] != 0) {
      bool inMemory = Mode() == pmMemoryCreate || Mode() == pmMemoryOpen;
      bool exists = !inMemory && !FindCompanionFile(".mdx").empty();
      FIndexUnmaintained = inMemory || exists;
      if (!inMemory && !exists) {
        bool deleteLink = true;
        if (OnIndexMissing) OnIndexMissing(deleteLink);
        if (deleteLink) {
          Header()[28] = 0;
        } else {
          FForceClose = true;
        }
      }
    }
  } catch (...) {
    Close();
    throw;
  }
}

void TDbfFile::Close() {
  if (FMemoFile) {
    FMemoFile->Close();
    FMemoFile.reset();
  }
  CloseFile();
  FDefaultBuffer.clear();
  FPrevBuffer.clear();
  FFileLangId = 0;
  FIndexNames.clear();
}

void TDbfFile::OpenMemoFile() {
  FMemoFile.reset();
  if (!HasBlob()) return;
  bool inMemory = Mode() == pmMemoryCreate || Mode() == pmMemoryOpen;
  std::string memoName =
      inMemory ? MakeCompanionName(GetMemoExt()) : FindCompanionFile(GetMemoExt());
  bool exists = inMemory ? FMemoStream != nullptr : !memoName.empty();
  if (!exists && !FileCreated()) {
    // Opening a table only to read it never creates a file: its memos read
    // as null and writing one raises.
    FMemoMissing = true;
    Warn(Format("The memo file \"%s\" of the table is missing; its memo fields read as null.",
                MakeCompanionName(GetMemoExt())));
    return;
  }
  if (memoName.empty()) memoName = MakeCompanionName(GetMemoExt());
  if (IsFoxProFamily(FDbfVersion)) {
    FMemoFile = std::make_unique<TFoxProMemoFile>(FDbfVersion);
  } else {
    FMemoFile = std::make_unique<TDbaseMemoFile>(FDbfVersion);
  }
  FMemoFile->SetFileSystem(FileSystem());
  FMemoFile->SetFileName(memoName);
  FMemoFile->SetMode(Mode());
  FMemoFile->SetStream(FMemoStream);
  FMemoFile->SetAutoCreate(FileCreated());
  FMemoFile->SetRequestedBlockLen(0);
  FMemoFile->Open();
}

namespace {

// Smallest width of the fields whose stored form has a fixed size.
int32_t StorageWidth(char letter, TXBaseVersion version) {
  const bool fox = IsFoxProFamily(version);
  switch (letter) {
    case 'I':
    case '+':
      return 4;
    case 'O':
    case '@':
    case 'T':
    case 'Y':
      return 8;
    case 'B':
      return fox ? 8 : 0;
    default:
      return 0;
  }
}

}  // namespace

// A field descriptor as stored.
struct TDbfFile::TRawDescriptor {
  std::string name;
  char letter = 0;
  int32_t size = 0;
  int32_t decimals = 0;
  uint8_t flags = 0;
  uint32_t autoInc = 0;
  int32_t autoIncStep = 0;
};

namespace {

// Long character fields: the decimals byte is the width's high byte when
// that, and only that, makes the fields add up to the record length (a
// FoxPro table keeps that reading when neither sum fits).
template <typename TRaw>
bool HasLongCharacterFields(const std::vector<TRaw>& raw, int32_t recordSize, bool fox) {
  int64_t plainSum = 1, longSum = 1;
  bool anyLong = false;
  for (const TRaw& r : raw) {
    const bool isChar = r.letter == 'C' || static_cast<unsigned char>(r.letter) == 0x91;
    plainSum += r.size;
    longSum += isChar ? r.decimals * 256 + r.size : r.size;
    anyLong = anyLong || (isChar && r.decimals != 0);
  }
  return anyLong && plainSum != recordSize && (longSum == recordSize || fox);
}

}  // namespace

void TDbfFile::ConstructFieldDefs() {
  FFieldDefs.Clear();
  const bool d7 = FDbfVersion == TXBaseVersion::BaseVII;
  const bool vfp = FDbfVersion == TXBaseVersion::VisualFoxPro;
  const bool fox = IsFoxProFamily(FDbfVersion);
  const int32_t h = d7 ? 68 : 32;
  const int32_t d = d7 ? 48 : 32;
  const int32_t headerSize = GetLE16(Header() + 8);
  const int32_t recordSize = GetLE16(Header() + 10);

  // The whole header region in one read (at most 64 KiB, checked against the
  // file length by Open).
  std::vector<uint8_t> hdr(static_cast<size_t>(headerSize), 0);
  if (ReadBlock(hdr.data(), headerSize, 0) != headerSize) {
    Invalid("The header runs past the end of the file.");
  }

  int64_t columns = (static_cast<int64_t>(headerSize) - h - (vfp ? kBackLinkSize : 0)) / d;
  if (columns >= kMaxFields + 1) throw EDbfError(STRING_INVALID_FIELD_COUNT, columns);

  FBackLinkOffset = 0;
  FLockField = nullptr;
  FNullField = nullptr;
  FAutoIncPresent = false;

  int64_t pos = h;  // file position after the descriptors
  const std::vector<TRawDescriptor> raw = ReadRawDescriptors(hdr, columns, pos);
  const bool longChars = HasLongCharacterFields(raw, recordSize, fox);
  const int64_t fieldSum = AddReadFieldDefs(raw, longChars);
  if (vfp) {
    FBackLinkOffset = pos;
    if (FBackLinkOffset + kBackLinkSize > headerSize) {
      Invalid("The database back link runs past the header.");
    }
  }
  if (d7) ReadFieldProperties(hdr, pos, headerSize);
  SetRecordStride(headerSize, recordSize, fieldSum);
}

// The descriptors as stored, up to the terminator; `pos` receives the file
// position after them.
std::vector<TDbfFile::TRawDescriptor> TDbfFile::ReadRawDescriptors(const std::vector<uint8_t>& hdr,
                                                                   int64_t columns, int64_t& pos) {
  const bool d7 = FDbfVersion == TXBaseVersion::BaseVII;
  const bool vfp = FDbfVersion == TXBaseVersion::VisualFoxPro;
  const int32_t h = d7 ? 68 : 32;
  const int32_t d = d7 ? 48 : 32;
  const int32_t headerSize = static_cast<int32_t>(hdr.size());
  std::vector<TRawDescriptor> raw;
  pos = h;
  if (columns > 0 && hdr.size() > static_cast<size_t>(h) && hdr[static_cast<size_t>(h)] == 0x0D) {
    pos = h + 1;  // a table without fields
    columns = 0;
  }
  for (int64_t i = 1; i <= columns; ++i) {
    const uint8_t* desc = hdr.data() + h + (i - 1) * d;
    pos = h + i * d;
    TRawDescriptor r;
    const size_t nameLen = d7 ? 32 : 11;
    std::string rawName(reinterpret_cast<const char*>(desc),
                        strnlen(reinterpret_cast<const char*>(desc), nameLen));
    r.name = platform::UpperCase(ToUtf8(FUseCodePage, rawName));
    // Type letters count without regard to case, here as in the field
    // definitions, so every rule below sees the same letter.
    r.letter = platform::UpCase(static_cast<char>(desc[d7 ? 32 : 11]));
    r.size = desc[d7 ? 33 : 16];
    r.decimals = desc[d7 ? 34 : 17];
    if (d7) {
      r.autoInc = GetLE32(desc + 42);
    } else if (vfp) {
      r.flags = desc[18];
      if (r.flags & 0x0C) {
        // The next value is the 32-bit number at bytes 19..22.
        r.autoInc = GetLE32(desc + 19);
        r.autoIncStep = desc[23];
      }
    }
    raw.push_back(std::move(r));
    if (pos < headerSize && hdr[static_cast<size_t>(pos)] == 0x0D) {
      pos += 1;
      break;
    }
  }
  return raw;
}

// The field definitions of the descriptors, with their offsets, null and
// length bits and the special fields; answers the sum of the widths (+1).
int64_t TDbfFile::AddReadFieldDefs(const std::vector<TRawDescriptor>& raw, bool longChars) {
  const bool vfp = FDbfVersion == TXBaseVersion::VisualFoxPro;
  // Null and length bits count only when the table has its _NULLFLAGS
  // column; other programs set the flags without one.
  bool hasNullFlags = false;
  for (const TRawDescriptor& r : raw)
    hasNullFlags = hasNullFlags || (vfp && r.name == "_NULLFLAGS");

  int32_t runningOffset = 1;
  int32_t bitCounter = 0;
  for (const TRawDescriptor& r : raw) {
    const bool isChar = r.letter == 'C' || static_cast<unsigned char>(r.letter) == 0x91;
    int32_t size = r.size;
    int32_t decimals = r.decimals;
    if (isChar) {
      if (longChars) size = decimals * 256 + size;
      decimals = 0;
    }
    const bool isNullFlags = vfp && r.name == "_NULLFLAGS";
    const bool varLength = hasNullFlags && !isNullFlags && (r.letter == 'Q' || r.letter == 'V');
    const bool mayBeNull = hasNullFlags && !isNullFlags && (r.flags & 0x02) != 0;
    const bool binary =
        vfp && (r.flags & 0x04) != 0 && (isChar || r.letter == 'M' || r.letter == 'V');
    if (r.letter == '+' || r.autoIncStep != 0) FAutoIncPresent = true;

    TDbfFieldDef& def = FFieldDefs.AddFieldDef();
    def.SetFieldName(r.name);
    def.SetOffset(runningOffset);
    def.SetAutoInc(r.autoInc);
    def.SetAutoIncStep(r.autoIncStep);
    def.SetReadDescriptor(r.letter, size, decimals, binary);
    def.SetIsSystemField((r.flags & 0x01) != 0);
    if (varLength) def.SetVarLengthPosition(bitCounter++);
    if (mayBeNull) def.SetNullPosition(bitCounter++);

    // The width check goes by the upper-cased letter the field is read by
    // ('o' reads as 'O', eight bytes).
    if (r.name.empty() || def.FieldType() == ftUnknown ||
        size < StorageWidth(def.NativeFieldType(), FDbfVersion)) {
      throw EDbfError(STRING_INVALID_FIELD_DEFINITION);
    }
    if (r.name == "_DBASELOCK") {
      if (size < 8) Invalid("The _DBASELOCK field is narrower than 8 bytes.");
      FLockField = &def;
      FLockUserLen =
          std::min<int32_t>(size - 8, static_cast<int32_t>(DbfGlobals().UserName.size()));
    } else if (isNullFlags) {
      FNullField = &def;
    }
    runningOffset += size;
  }
  // Bits beyond a too narrow _NULLFLAGS column are not there to be read.
  if (FNullField) {
    const int64_t bits = static_cast<int64_t>(FNullField->Size()) * 8;
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
      TDbfFieldDef& def = FFieldDefs.Items(i);
      if (def.NullPosition() >= bits) def.SetNullPosition(-1);
      if (def.VarLengthPosition() >= bits) def.SetVarLengthPosition(-1);
    }
  }
  return runningOffset;
}

// The record stride: the header's record length, unless it disagrees with
// the fields and only their sum fits the file's length. Fields never run past
// the stride.
void TDbfFile::SetRecordStride(int32_t headerSize, int32_t recordSize, int64_t fieldSum) {
  const int64_t count = GetLE32(Header() + 4);
  const int64_t data = Handle()->Size() - headerSize;
  auto fitsExactly = [&](int64_t stride) {
    int64_t rest = data - count * stride;
    return rest == 0 || rest == 1;
  };
  int64_t stride = recordSize;
  if (fieldSum > recordSize) {
    if (!fitsExactly(fieldSum) && data < count * fieldSum) {
      Invalid("The field widths overrun the record size.");
    }
    stride = fieldSum;
  } else if (fieldSum < recordSize && fitsExactly(fieldSum) && !fitsExactly(recordSize)) {
    stride = fieldSum;
  }

  SetHeaderSize(headerSize);
  SetRecordSize(static_cast<int32_t>(stride));
  if (stride != recordSize) PutLE16(Header() + 10, static_cast<uint16_t>(stride));
}

void TDbfFile::ReadFieldProperties(const std::vector<uint8_t>& hdr, int64_t p, int32_t headerSize) {
  if (p + 16 >= headerSize) return;
  const uint8_t* block = hdr.data() + p;
  int32_t count = GetLE16(block);
  int32_t first = GetLE16(block + 2);
  for (int32_t i = 0; i < count; ++i) {
    int64_t at = p + first + 15LL * i;
    if (at + 15 > headerSize) break;  // only descriptors inside the header
    const uint8_t* pd = hdr.data() + at;
    int32_t fieldNo = GetLE16(pd + 2);
    if (fieldNo == 0 || fieldNo > FFieldDefs.Count()) continue;
    uint8_t kind = pd[4];
    int64_t valueAt = p + GetLE16(pd + 11);
    int64_t valueLen = GetLE16(pd + 13);
    TDbfFieldDef& def = FFieldDefs.Items(fieldNo - 1);
    if (kind == 1) {
      def.SetRequired(true);
    } else if (kind >= 2 && kind <= 4) {
      if (valueAt < 0 || valueAt + valueLen > headerSize) continue;
      int slot = kind == 4 ? 0 : (kind == 2 ? 1 : 2);
      def.SetPropertyValue(slot, hdr.data() + valueAt, static_cast<size_t>(valueLen));
    }
  }
}

TDbfFieldDef* TDbfFile::GetFieldInfo(const std::string& fieldName) {
  std::string up = platform::UpperCase(fieldName);
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    if (FFieldDefs.Items(i).FieldName() == up) return &FFieldDefs.Items(i);
  }
  return nullptr;
}

bool TDbfFile::HasBlob() const {
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    if (FFieldDefs.Items(i).IsBlob()) return true;
  }
  return false;
}

bool TDbfFile::IsNullFlagSet(const uint8_t* record, const TDbfFieldDef& def,
                             TNullFieldFlag flag) const {
  if (!FNullField) return false;
  int32_t pos = flag == nfNullFlag ? def.NullPosition() : def.VarLengthPosition();
  if (pos < 0) return false;
  return (record[FNullField->Offset() + pos / 8] & (1u << (pos % 8))) != 0;
}

void TDbfFile::UpdateNullField(uint8_t* record, const TDbfFieldDef& def, TUpdateNullField action,
                               TNullFieldFlag flag) const {
  if (!FNullField) return;
  int32_t pos = flag == nfNullFlag ? def.NullPosition() : def.VarLengthPosition();
  if (pos < 0) return;
  uint8_t& b = record[FNullField->Offset() + pos / 8];
  uint8_t mask = static_cast<uint8_t>(1u << (pos % 8));
  if (action == unfSet)
    b = static_cast<uint8_t>(b | mask);
  else
    b = static_cast<uint8_t>(b & ~mask);
}

bool TDbfFile::GetFieldData(int column, TFieldType dataType, const uint8_t* src, void* dst,
                            bool nativeFormat) const {
  if (column < 0 || column >= FFieldDefs.Count()) return false;
  return GetFieldDataFromDef(FFieldDefs.Items(column), dataType, src, dst, nativeFormat);
}

bool TDbfFile::GetFieldDataFromDef(const TDbfFieldDef& def, TFieldType dataType, const uint8_t* src,
                                   void* dst, bool nativeFormat) const {
  if (!src) return false;
  // In Visual FoxPro tables a set null bit means null whatever the bytes.
  if (FNullField && IsNullFlagSet(src, def, nfNullFlag)) {
    if (dst && dataType == ftString) static_cast<char*>(dst)[0] = 0;
    return false;
  }
  const TFieldIO io{*this, def, dataType, nativeFormat};
  return CodecOf(def, FDbfVersion).Decode(io, src, dst);
}

void TDbfFile::SetFieldData(int column, TFieldType dataType, const void* src, uint8_t* dst,
                            bool nativeFormat) {
  if (column < 0 || column >= FFieldDefs.Count()) {
    throw EDbfError("Field index %d out of range.", column);
  }
  const TDbfFieldDef& def = FFieldDefs.Items(column);
  if (FNullField && def.NullPosition() >= 0) {
    UpdateNullField(dst, def, src ? unfClear : unfSet, nfNullFlag);
  }
  const TFieldIO io{*this, def, dataType, nativeFormat};
  CodecOf(def, FDbfVersion).Encode(io, src, dst);
}

void TDbfFile::InitDefaultBuffer() {
  FDefaultBuffer.assign(static_cast<size_t>(RecordSize()), ' ');
  if (FDefaultBuffer.empty()) return;
  uint8_t* buf = FDefaultBuffer.data();
  if (FNullField)
    std::memset(buf + FNullField->Offset(), 0xFF, static_cast<size_t>(FNullField->Size()));
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    const TDbfFieldDef& def = FFieldDefs.Items(i);
    char c = def.NativeFieldType();
    bool zero = c == '+' || c == '0' || c == '@' || c == 'I' || c == 'O' || c == 'W' || c == 'Y' ||
                (c == 'M' && def.Size() == 4);
    if (zero && &def != FNullField)
      std::memset(buf + def.Offset(), 0, static_cast<size_t>(def.Size()));
    if (def.HasDefault()) {
      std::memcpy(buf + def.Offset(), def.DefaultBuf(), static_cast<size_t>(def.Size()));
      if (FDbfVersion == TXBaseVersion::VisualFoxPro) {
        UpdateNullField(buf, def, unfClear, nfNullFlag);
        if (def.VarLengthPosition() >= 0) {
          const uint8_t* d = def.DefaultBuf();
          size_t len = strnlen(reinterpret_cast<const char*>(d), static_cast<size_t>(def.Size()));
          if (len < static_cast<size_t>(def.Size())) {
            buf[def.Offset() + def.Size() - 1] = static_cast<uint8_t>(len);
            UpdateNullField(buf, def, unfSet, nfVarlengthFlag);
          } else {
            UpdateNullField(buf, def, unfClear, nfVarlengthFlag);
          }
        }
      }
    }
  }
  buf[0] = ' ';
}

const std::vector<uint8_t>& TDbfFile::DefaultBuffer() {
  if (FDefaultBuffer.size() != static_cast<size_t>(RecordSize())) InitDefaultBuffer();
  return FDefaultBuffer;
}

void TDbfFile::InitRecord(uint8_t* buffer) {
  const auto& d = DefaultBuffer();
  if (!d.empty()) std::memcpy(buffer, d.data(), d.size());
}

void TDbfFile::ApplyAutoIncToBuffer(uint8_t* buffer) {
  if (!FAutoIncPresent) return;
  const bool shared = NeedLocks();
  if (shared) LockPage(0, true);
  try {
    if (shared) ReadHeader();
    const bool d7 = FDbfVersion == TXBaseVersion::BaseVII;
    const bool vfp = FDbfVersion == TXBaseVersion::VisualFoxPro;
    std::vector<uint8_t> hdr(static_cast<size_t>(HeaderSize()), 0);
    if (shared && (d7 || vfp)) ReadBlock(hdr.data(), HeaderSize(), 0);
    for (int i = 0; i < FFieldDefs.Count(); ++i) {
      TDbfFieldDef& def = FFieldDefs.Items(i);
      if (d7 && def.NativeFieldType() == '+') {
        int64_t at = 68 + 48LL * i + 42;
        uint32_t next = def.AutoInc();
        if (shared && at + 4 <= HeaderSize()) next = GetLE32(hdr.data() + at);
        PutBE32(buffer + def.Offset(), next ^ 0x80000000u);
        def.SetAutoInc(next + 1);
        if (at + 4 <= HeaderSize()) PutLE32(Header() + at, next + 1);
      } else if (vfp && def.AutoIncStep() != 0) {
        int64_t at = 32 + 32LL * i + 19;
        uint32_t next = def.AutoInc();
        if (shared && at + 4 <= HeaderSize()) next = GetLE32(hdr.data() + at);
        PutLE32(buffer + def.Offset(), next);
        def.SetAutoInc(next + static_cast<uint32_t>(def.AutoIncStep()));
        if (at + 4 <= HeaderSize()) PutLE32(Header() + at, def.AutoInc());
      }
    }
    WriteHeader();
  } catch (...) {
    if (shared) UnlockPage(0);
    throw;
  }
  if (shared) UnlockPage(0);
}

void TDbfFile::WriteHeader() {
  if (HeaderSize() < 32) return;
  int y, m, d;
  TodayLocal(y, m, d);
  Header()[1] = static_cast<uint8_t>(y - 1900);
  Header()[2] = static_cast<uint8_t>(m);
  Header()[3] = static_cast<uint8_t>(d);
  TPagedFile::WriteHeader();
  // End-of-file byte after the last record the header counts, but never
  // over a record that is already there (another process may have appended).
  int64_t count = GetLE32(Header() + 4);
  int64_t eofAt = CalcPageOffset(count + 1);
  if (Handle() && count < INT32_MAX && eofAt >= Handle()->Size()) {
    // Appends write their records under the header lock (see Insert), so
    // no record is being written behind the counted ones now.
    uint8_t eof = 0x1A;
    WriteBlock(&eof, 1, eofAt);
  }
}

void TDbfFile::TryExclusive() {
  TPagedFile::TryExclusive();
  if (!IsSharedAccess() && FMemoFile) FMemoFile->TryExclusive();
}

void TDbfFile::EndExclusive() {
  if (FMemoFile) FMemoFile->EndExclusive();
  TPagedFile::EndExclusive();
}

void TDbfFile::WriteLockInfo(uint8_t* buffer) {
  if (!FLockField) return;
  uint8_t* p = buffer + FLockField->Offset();
  uint16_t counter = static_cast<uint16_t>(GetLE16(p) + 1);
  PutLE16(p, counter);
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  p[2] = static_cast<uint8_t>(tm.tm_hour);
  p[3] = static_cast<uint8_t>(tm.tm_min);
  p[4] = static_cast<uint8_t>(tm.tm_sec);
  p[5] = static_cast<uint8_t>(tm.tm_year);
  p[6] = static_cast<uint8_t>(tm.tm_mon + 1);
  p[7] = static_cast<uint8_t>(tm.tm_mday);
  int32_t userWidth = FLockField->Size() - 8;
  std::memset(p + 8, ' ', static_cast<size_t>(userWidth));
  std::memcpy(p + 8, DbfGlobals().UserName.data(),
              static_cast<size_t>(std::min(FLockUserLen, userWidth)));
}

int64_t TDbfFile::HeaderCountOnDisk() {
  uint8_t b[4] = {};
  if (ReadBlock(b, 4, 4) != 4) return GetLE32(Header() + 4);
  return GetLE32(b);
}

int32_t TDbfFile::GetRecordCount() {
  const int32_t inFile = TPagedFile::GetRecordCount();
  if (!Active() || HeaderSize() < 32 || RecordSize() <= 0) return inFile;
  int64_t counted = NeedLocks() ? HeaderCountOnDisk() : GetLE32(Header() + 4);
  return static_cast<int32_t>(std::min<int64_t>(counted, inFile));
}

void TDbfFile::RereadHeader() {
  ReadHeader();
  GetRecordCount();
}

void TDbfFile::LockRecord(int32_t recNo, uint8_t* buffer) {
  if (!LockPage(recNo, false)) throw EDbfError(STRING_RECORD_LOCKED);
  ReadRecordDirect(recNo, buffer);
  FPrevBuffer.assign(buffer, buffer + RecordSize());
  if (FLockField) {
    WriteLockInfo(buffer);
    WriteRecord(recNo, buffer);
  }
}

void TDbfFile::UnlockRecord(int32_t recNo, const uint8_t* buffer) {
  ResetError();
  WriteRecord(recNo, buffer);
  if (WriteError()) {
    // A record written half-way: put the previous bytes back so that no
    // torn record stays behind. The lock is kept (the edit can be retried
    // or cancelled).
    ResetError();
    if (FPrevBuffer.size() == static_cast<size_t>(RecordSize())) {
      WriteRecord(recNo, FPrevBuffer.data());
    }
    ResetError();
    throw EDbfWriteError(STRING_WRITE_ERROR);
  }
  UnlockPage(recNo);
}

int32_t TDbfFile::Insert(uint8_t* buffer) {
  ResetError();
  ApplyAutoIncToBuffer(buffer);  // takes and releases the header lock itself
  WriteLockInfo(buffer);
  // Appends are serialised by the header lock: the number follows the
  // records the header counts (re-read under the lock; bytes behind them
  // are overwritten), the record is written before the count that makes it
  // visible, and the end marker after it can clobber no one's record.
  LockPage(0, true);
  int32_t newRec = 0;
  try {
    if (NeedLocks()) ReadHeader();
    newRec = GetRecordCount() + 1;
    // A program that appends without the header lock may hold a number.
    while (!LockPage(newRec, false)) ++newRec;
    try {
      WriteRecord(newRec, buffer);
      if (WriteError()) {
        // Cut the torn record off when nothing was appended after it.
        if (Handle()->Size() <= CalcPageOffset(static_cast<int64_t>(newRec) + 1)) {
          Handle()->SetSize(CalcPageOffset(newRec));
          DropReadAhead();
        }
      } else {
        int64_t count = std::max<int64_t>(static_cast<int64_t>(GetLE32(Header() + 4)), newRec);
        PutLE32(Header() + 4, static_cast<uint32_t>(count));
        WriteHeader();
        FlushHeader();
      }
    } catch (...) {
      UnlockPage(newRec);
      throw;
    }
    UnlockPage(newRec);
  } catch (...) {
    UnlockPage(0);
    throw;
  }
  UnlockPage(0);
  if (WriteError()) throw EDbfWriteError(STRING_WRITE_ERROR);
  GetRecordCount();
  return newRec;
}

// The header and descriptors of a table being created, built up step by step.
struct TDbfFile::TCreateLayout {
  int32_t h = 32;  // length of the fixed header
  int32_t d = 32;  // length of one descriptor
  std::vector<uint8_t> header;
  std::vector<uint8_t> descs;
  uint8_t version = 0;
  int32_t running = 1;  // record width so far
  bool hasBlob = false;
  int32_t bits = 0;  // null and length bits
  int32_t fieldCount = 0;
  int64_t headerSize = 0;
};

void TDbfFile::FinishCreate(const TDbfFieldDefs& fieldDefs, int32_t memoSize) {
  ChooseCreateLanguage();
  TCreateLayout layout;
  StartCreateHeader(layout);
  AddCreateDescriptors(fieldDefs, layout);
  AddNullFlagsDescriptor(layout);
  CloseCreateHeader(layout);
  WriteCreatedHeader(layout);
  AdoptCreatedLayout(layout);
  if (layout.hasBlob) CreateMemoFile(memoSize);
}

// The language driver, code page and locale of the new table.
void TDbfFile::ChooseCreateLanguage() {
  if (FFileLangId == 0) {
    FFileLangId = IsFoxProFamily(FDbfVersion) ? ConstructLangId(LangId_To_CodePage(0), 0x409, true)
                                              : DbfGlobals().DefaultCreateLangId;
  }
  FFileCodePage = LangId_To_CodePage(FFileLangId);
  FFileLocale = LangId_To_Locale(FFileLangId);
  FUseCodePage = FFileCodePage != 0 ? FFileCodePage : DbfGlobals().DefaultOpenCodePage;
}

// The fixed header: its length, the version byte and the language.
void TDbfFile::StartCreateHeader(TCreateLayout& l) {
  const bool d7 = FDbfVersion == TXBaseVersion::BaseVII;
  l.h = d7 ? 68 : 32;
  l.d = d7 ? 48 : 32;
  l.header.assign(static_cast<size_t>(l.h), 0);
  if (d7) {
    l.version = 4;
    std::string name = ConstructLangName(FFileCodePage, FFileLocale, false);
    std::memcpy(l.header.data() + 32, name.data(), std::min<size_t>(name.size(), 31));
  } else {
    l.version = FDbfVersion == TXBaseVersion::VisualFoxPro ? 0x30 : 0x03;
    l.header[29] = FDbfVersion == TXBaseVersion::BaseIII ? 0 : FFileLangId;
  }
}

// One field definition and descriptor per field; a FoxPro table whose fields
// need it becomes a Visual FoxPro table.
void TDbfFile::AddCreateDescriptors(const TDbfFieldDefs& fieldDefs, TCreateLayout& l) {
  const bool d7 = FDbfVersion == TXBaseVersion::BaseVII;
  const int32_t d = l.d;
  uint8_t& version = l.version;
  std::vector<uint8_t>& descs = l.descs;
  int32_t& running = l.running;
  bool& hasBlob = l.hasBlob;
  int32_t& bits = l.bits;
  FFieldDefs.Clear();
  const bool foxOrUnknown = IsFoxProFamily(FDbfVersion) || FDbfVersion == TXBaseVersion::Unknown;
  for (int i = 0; i < fieldDefs.Count(); ++i) {
    const TDbfFieldDef& src = fieldDefs.Items(i);
    TDbfFieldDef& def = FFieldDefs.AddFieldDef();
    def.Assign(src);
    if (FCopyDateTimeAsString && def.FieldType() == ftDateTime) {
      def.SetFieldType(ftString);
      def.SetSize(22);
    }
    if (def.NativeFieldType() == 0) {
      char letter = TDbfFieldDef::VCLToNative(def.FieldType(), FDbfVersion);
      if (letter == 0) {
        throw EDbfError(STRING_FIELD_NOT_SUPPORTED, def.GetDisplayName(),
                        static_cast<int>(def.FieldType()));
      }
      int32_t size = def.Size(), prec = def.Precision();
      def.SetNativeFieldType(letter);
      if (size > 0) def.SetRawSizePrecision(size, prec);
      def.CheckSizePrecision();
    } else {
      def.SetNativeFieldType(def.NativeFieldType());  // re-derive for this version
    }
    def.SetFieldName(platform::UpperCase(def.FieldName()));
    def.SetOffset(running);
    def.SetAutoInc(src.AutoInc());
    if (def.IsBlob()) hasBlob = true;
    char letter = def.NativeFieldType();
    bool needsVarBit = IsFoxProFamily(FDbfVersion) && (letter == 'Q' || letter == 'V');
    bool needsNullBit = IsFoxProFamily(FDbfVersion) && def.NullPosition() >= 0;
    def.SetVarLengthPosition(needsVarBit ? bits++ : -1);
    def.SetNullPosition(needsNullBit ? bits++ : -1);

    std::vector<uint8_t> desc(static_cast<size_t>(d), 0);
    std::string name = FromUtf8(FUseCodePage, def.FieldName(), d7 ? 31 : 10);
    std::memcpy(desc.data(), name.data(), name.size());
    int32_t size = def.Size();
    int32_t decimals = def.Precision();
    if (IsFoxProFamily(FDbfVersion) && letter == 'C') {
      decimals = size / 256;
      size = size % 256;
    }
    if (size > 255 || decimals > 255) {
      throw EDbfError("Field \"%s\" is too wide for this table level.", def.FieldName());
    }
    if (d7) {
      desc[32] = static_cast<uint8_t>(letter);
      desc[33] = static_cast<uint8_t>(size);
      desc[34] = static_cast<uint8_t>(decimals);
      PutLE32(desc.data() + 42, def.AutoInc());
    } else {
      desc[11] = static_cast<uint8_t>(letter);
      desc[16] = static_cast<uint8_t>(size);
      desc[17] = static_cast<uint8_t>(decimals);
    }
    if (foxOrUnknown && !d7) {
      if (IsFoxProFamily(FDbfVersion)) PutLE32(desc.data() + 12, static_cast<uint32_t>(running));
      if ((version == 0x02 || version == 0x03) &&
          (std::strchr("+0OQTVY", letter) != nullptr || needsVarBit || needsNullBit)) {
        version = 0x30;
        SetDbfVersion(TXBaseVersion::VisualFoxPro);
      }
      if (!FBackLink.empty() && (FDbfVersion == TXBaseVersion::FoxPro || version == 0x02)) {
        version = 0x30;
        SetDbfVersion(TXBaseVersion::VisualFoxPro);
      }
      PutLE32(desc.data() + 19, def.AutoInc());
      desc[23] = static_cast<uint8_t>(def.AutoIncStep());
      if (def.AutoIncStep() != 0) {
        desc[18] |= 0x0C;
        if (version == 0x30) version = 0x31;
      }
      if (def.IsSystemField()) desc[18] |= 0x01;
      if (needsNullBit) desc[18] |= 0x02;
    }
    running += def.Size();
    def.SetAutoInc(def.AutoIncStep() != 0 || letter == '+' ? def.AutoInc() : 0);
    descs.insert(descs.end(), desc.begin(), desc.end());
  }
  if (running > 65535) throw EDbfError("The record of the new table is wider than 65535 bytes.");
  l.fieldCount = fieldDefs.Count();
}

// Visual FoxPro keeps the null and length bits in a system field of its own.
void TDbfFile::AddNullFlagsDescriptor(TCreateLayout& l) {
  if (FDbfVersion != TXBaseVersion::VisualFoxPro || l.bits <= 0) return;
  std::vector<uint8_t> desc(32, 0);
  std::memcpy(desc.data(), "_NULLFLAGS", 10);
  desc[11] = '0';
  int32_t w = (l.bits - 1) / 8 + 1;
  desc[16] = static_cast<uint8_t>(w);
  desc[18] = 0x05;
  PutLE32(desc.data() + 12, static_cast<uint32_t>(l.running));
  TDbfFieldDef& nf = FFieldDefs.AddFieldDef();
  nf.SetFieldName("_NULLFLAGS");
  nf.SetOffset(l.running);
  nf.SetRawSizePrecision(w, 0);
  nf.SetNativeFieldType('0');
  nf.SetIsSystemField(true);
  FNullField = &nf;
  l.running += w;
  ++l.fieldCount;
  l.descs.insert(l.descs.end(), desc.begin(), desc.end());
}

// The terminator, the back link, the memo flags of the version byte, the
// header and record lengths and the date of the last change.
void TDbfFile::CloseCreateHeader(TCreateLayout& l) {
  const bool vfp = FDbfVersion == TXBaseVersion::VisualFoxPro;
  uint8_t& version = l.version;
  std::vector<uint8_t>& header = l.header;
  std::vector<uint8_t>& descs = l.descs;
  const int32_t h = l.h;
  descs.push_back(0x0D);
  if (vfp) {
    FBackLinkOffset = h + static_cast<int64_t>(descs.size());
    std::vector<uint8_t> link(kBackLinkSize, 0);
    std::memcpy(link.data(), FBackLink.data(), std::min<size_t>(FBackLink.size(), kBackLinkSize));
    descs.insert(descs.end(), link.begin(), link.end());
  }
  if (l.hasBlob) {
    if (FDbfVersion == TXBaseVersion::BaseIII)
      version |= 0x80;
    else if (FDbfVersion == TXBaseVersion::FoxPro) {
      if (version == 0x02 || version == 0x03) version = 0xF5;
    } else if (vfp)
      header[28] |= 0x02;
    else
      version |= 0x88;
  }
  header[0] = version;
  l.headerSize = static_cast<int64_t>(l.fieldCount) * l.d + h + 1 + (vfp ? kBackLinkSize : 0);
  if (l.headerSize > 65535) throw EDbfError(STRING_INVALID_FIELD_COUNT, l.fieldCount);
  PutLE16(header.data() + 8, static_cast<uint16_t>(l.headerSize));
  PutLE16(header.data() + 10, static_cast<uint16_t>(l.running));
  int y, m, dd;
  TodayLocal(y, m, dd);
  header[1] = static_cast<uint8_t>(y - 1900);
  header[2] = static_cast<uint8_t>(m);
  header[3] = static_cast<uint8_t>(dd);
}

// Header, descriptors and the end-of-file byte go to the file.
void TDbfFile::WriteCreatedHeader(const TCreateLayout& l) {
  ResetError();
  WriteBlock(l.header.data(), l.h, 0);
  WriteBlock(l.descs.data(), static_cast<int64_t>(l.descs.size()), l.h);
  uint8_t eof = 0x1A;
  WriteBlock(&eof, 1, l.headerSize);
  if (WriteError()) throw EDbfWriteError(STRING_WRITE_ERROR);
}

// The file takes the new layout: lengths, lock field and auto-increment.
void TDbfFile::AdoptCreatedLayout(const TCreateLayout& l) {
  SetHeaderSize(0);
  SetHeaderSize(static_cast<int32_t>(l.headerSize));
  SetRecordSize(l.running);
  FLockField = GetFieldInfo("_DBASELOCK");
  if (FLockField) {
    FLockUserLen = std::min<int32_t>(FLockField->Size() - 8,
                                     static_cast<int32_t>(DbfGlobals().UserName.size()));
  }
  FAutoIncPresent = false;
  for (int i = 0; i < FFieldDefs.Count(); ++i) {
    const auto& def = FFieldDefs.Items(i);
    if (def.NativeFieldType() == '+' || def.AutoIncStep() != 0) FAutoIncPresent = true;
  }
  FDefaultBuffer.clear();
}

// The memo file of a table with memo fields (unless one is there already).
void TDbfFile::CreateMemoFile(int32_t memoSize) {
  if (FMemoFile) return;
  if (IsFoxProFamily(FDbfVersion))
    FMemoFile = std::make_unique<TFoxProMemoFile>(FDbfVersion);
  else
    FMemoFile = std::make_unique<TDbaseMemoFile>(FDbfVersion);
  FMemoFile->SetFileSystem(FileSystem());
  FMemoFile->SetFileName(MakeCompanionName(GetMemoExt()));
  FMemoFile->SetMode(Mode() == pmMemoryCreate || Mode() == pmMemoryOpen ? pmMemoryCreate
                                                                        : pmExclusiveCreate);
  FMemoFile->SetStream(FMemoStream);
  FMemoFile->SetRequestedBlockLen(memoSize);
  FMemoFile->Open();
}

}  // namespace lum::dbf
