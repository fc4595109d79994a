#include "dbf/dbf_dbffile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "dbf/dbf_lang.h"
#include "dbf/dbf_memo.h"
#include "platform/byteorder.h"
#include "platform/exceptions.h"
#include "platform/format.h"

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
      return langByte == 0 ? TXBaseVersion::BaseIII : TXBaseVersion::BaseIV;
    case 4:
      return TXBaseVersion::BaseVII;
    case 5:
      return TXBaseVersion::FoxPro;
    default:
      throw EDbfError(STRING_INVALID_DBF_FILE);
  }
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

bool IsDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int NumOr1(std::string_view s) {
  if (!IsDigits(s)) return 1;
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

std::string_view SubView(std::string_view s, size_t pos, size_t n) {
  if (pos >= s.size()) return {};
  return s.substr(pos, n);
}

int64_t ParseInt64(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return 0;
  return v;
}

double ParseDouble(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return 0;
  return v;
}

// Right-aligns text in a field of width bytes, padded with pad; raises when
// the text does not fit.
void PutRightAligned(uint8_t* dst, int32_t width, std::string_view text, char pad,
                     const TDbfFieldDef& def) {
  if (static_cast<int64_t>(text.size()) > width) {
    throw EDbfWriteError("Value %s does not fit field \"%s\" of width %d.", std::string(text),
                         def.FieldName(), width);
  }
  size_t lead = static_cast<size_t>(width) - text.size();
  std::memset(dst, pad, lead);
  std::memcpy(dst + lead, text.data(), text.size());
}

std::string FixedText(double v, int decimals) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::string(1000, '9');  // never fits a field
  return std::string(buf, r.ptr);
}

std::string TwoDigits(int v) {
  char b[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
  return b;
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
  const std::string& name = FileName();
  size_t slash = name.find_last_of('/');
  size_t dot = name.find_last_of('.');
  std::string base = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                         ? name.substr(0, dot)
                         : name;
  std::string fileOnly = slash == std::string::npos ? name : name.substr(slash + 1);
  bool allUpper = !fileOnly.empty();
  for (char c : fileOnly) {
    if (c >= 'a' && c <= 'z') allUpper = false;
  }
  return base + (allUpper ? platform::UpperCase(ext) : ext);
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
    FUseCodePage = FFileCodePage != 0 ? FFileCodePage : DbfGlobals().DefaultOpenCodePage;

    ConstructFieldDefs();

    // Record count: the file length decides; the header copy is corrected in
    // memory only (opening never writes).
    int32_t count = GetRecordCount();
    if (static_cast<int32_t>(GetLE32(Header() + 4)) != count) PutLE32(Header() + 4, count);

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
      std::string mdx = MakeCompanionName(".mdx");
      bool inMemory = Mode() == pmMemoryCreate || Mode() == pmMemoryOpen;
      FIndexUnmaintained = inMemory || FileSystem()->Exists(mdx);
      if (!inMemory && !FileSystem()->Exists(mdx)) {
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
  std::string memoName = MakeCompanionName(GetMemoExt());
  bool inMemory = Mode() == pmMemoryCreate || Mode() == pmMemoryOpen;
  bool exists = inMemory ? FMemoStream != nullptr : FileSystem()->Exists(memoName);
  if (!exists && !FileCreated()) {
    if (FDbfVersion == TXBaseVersion::VisualFoxPro) {
      FMemoFile = std::make_unique<TNullMemoFile>(FDbfVersion);
      FMemoFile->Open();
      return;
    }
    // Creating an empty memo file here would make every memo read as empty
    // and hide the loss; refuse instead.
    throw EDbfError("Memo file \"%s\" of the table is missing.", memoName);
  }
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
  int32_t runningOffset = 1;
  int32_t bitCounter = 0;
  int64_t pos = h;  // file position after the descriptors read so far

  for (int64_t i = 1; i <= columns; ++i) {
    const uint8_t* desc = hdr.data() + h + (i - 1) * d;
    pos = h + i * d;
    const size_t nameLen = d7 ? 32 : 11;
    std::string rawName(reinterpret_cast<const char*>(desc),
                        strnlen(reinterpret_cast<const char*>(desc), nameLen));
    std::string name = platform::UpperCase(ToUtf8(FUseCodePage, rawName));
    char letter = static_cast<char>(desc[d7 ? 32 : 11]);
    int32_t size = desc[d7 ? 33 : 16];
    int32_t decimals = desc[d7 ? 34 : 17];
    uint32_t autoInc = 0;
    int32_t autoIncStep = 0;
    bool mayBeNull = false, isSystem = false, varLength = false;
    if (d7) {
      autoInc = GetLE32(desc + 42);
      if (letter == '+') FAutoIncPresent = true;
    }
    if (vfp) {
      uint8_t flags = desc[18];
      if (flags & 0x0C) {
        // The next value is the 32-bit number at bytes 19..22.
        autoInc = GetLE32(desc + 19);
        autoIncStep = desc[23];
        FAutoIncPresent = true;
      }
      if ((flags & 0x02) && name != "_NULLFLAGS") mayBeNull = true;
      if (flags & 0x01) isSystem = true;
      if ((letter == 'Q' || letter == 'V') && name != "_NULLFLAGS") varLength = true;
    }
    if (fox && letter == 'C') {
      size = decimals * 256 + size;
      decimals = 0;
    }

    TDbfFieldDef& def = FFieldDefs.AddFieldDef();
    def.SetFieldName(name);
    def.SetOffset(runningOffset);
    def.SetRawSizePrecision(size, decimals);
    def.SetAutoInc(autoInc);
    def.SetAutoIncStep(autoIncStep);
    def.SetNativeFieldType(letter);
    def.SetIsSystemField(isSystem);
    if (varLength) def.SetVarLengthPosition(bitCounter++);
    if (mayBeNull) def.SetNullPosition(bitCounter++);

    if (name.empty() || def.FieldType() == ftUnknown) {
      throw EDbfError(STRING_INVALID_FIELD_DEFINITION);
    }
    // Both the width as stored and the normalised width must lie inside the
    // record, so that decoding never reads past it.
    int64_t extent = static_cast<int64_t>(runningOffset) + std::max(size, def.Size());
    if (extent > recordSize) {
      Invalid(Format("Field \"%s\" runs past the end of the record.", name));
    }
    if (name == "_DBASELOCK") {
      if (size < 8) Invalid("The _DBASELOCK field is narrower than 8 bytes.");
      FLockField = &def;
      FLockUserLen =
          std::min<int32_t>(size - 8, static_cast<int32_t>(DbfGlobals().UserName.size()));
    } else if (vfp && name == "_NULLFLAGS") {
      FNullField = &def;
    }
    runningOffset += size;
    if (i < columns && pos < headerSize && hdr[static_cast<size_t>(pos)] == 0x0D) {
      pos += 1;
      break;
    }
    if (i == columns && pos < headerSize && hdr[static_cast<size_t>(pos)] == 0x0D) pos += 1;
  }

  if (FFieldDefs.Count() == 0) throw EDbfError(STRING_INVALID_FIELD_COUNT, 0);
  if (runningOffset > recordSize) Invalid("The field widths overrun the record size.");
  if (bitCounter > 0) {
    if (FNullField == nullptr) Invalid("Nullable or variable-length fields without _NULLFLAGS.");
    if (static_cast<int64_t>(FNullField->Size()) * 8 < bitCounter) {
      Invalid("The _NULLFLAGS field is too narrow for its bits.");
    }
  }
  if (vfp) {
    FBackLinkOffset = pos;
    if (FBackLinkOffset + kBackLinkSize > headerSize) {
      Invalid("The database back link runs past the header.");
    }
  }
  if (d7) ReadFieldProperties(hdr, pos, headerSize);

  SetHeaderSize(headerSize);
  SetRecordSize(recordSize);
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
  // A set null bit answers at once; with the bit clear the stored bytes still
  // decide (a blank date is empty whatever the flags say).
  if (FNullField && !dst && def.NullPosition() >= 0 && IsNullFlagSet(src, def, nfNullFlag)) {
    return false;
  }
  const uint8_t* p = src + def.Offset();
  int32_t width = def.Size();
  const bool fox = IsFoxProFamily(FDbfVersion);
  const char letter = def.NativeFieldType();
  bool result = true;
  // Date-time results before NativeFormat handling.
  bool isDate = false;
  double dateValue = 0;

  switch (letter) {
    case '+':
    case 'I': {
      int32_t v;
      if (fox) {
        v = static_cast<int32_t>(GetLE32(p));
      } else {
        result = !AllZero(p, 4);
        v = static_cast<int32_t>(GetBE32(p) ^ 0x80000000u);
      }
      if (dst) std::memcpy(dst, &v, 4);
      return result;
    }
    case '0':
      if (dst) {
        std::memset(dst, 0, static_cast<size_t>(width));
        std::memcpy(dst, p, static_cast<size_t>(width));
      }
      return true;
    case '@': {
      result = !AllZero(p, 4) && !AllZero(p + 4, 4);
      if (!result) return false;
      uint64_t bits = GetBE64(p);
      double d;
      std::memcpy(&d, &bits, 8);
      if (FDateTimeHandling == dtBDETimeStamp) {
        if (!std::isfinite(d) || std::fabs(d) > 1e18) return false;
        int64_t ms = static_cast<int64_t>(std::nearbyint(d));
        int64_t day = ms / static_cast<int64_t>(kMSecsPerDay);
        int64_t msec = ms % static_cast<int64_t>(kMSecsPerDay);
        dateValue = DaysMSecsToDateTime(day - kDateDelta, msec);
      } else {
        dateValue = d;
      }
      isDate = true;
      break;
    }
    case 'B':
      if (fox) {
        result = !AllZero(p, 8);
        if (dst) {
          double d = platform::GetLEDouble(p);
          std::memcpy(dst, &d, 8);
        }
        return result;
      }
      goto text_path;
    case 'M':
      if (width == 4) {
        int32_t v = static_cast<int32_t>(GetLE32(p));
        if (dst) std::memcpy(dst, &v, 4);
        return v != 0;
      }
      goto text_path;
    case 'O': {
      result = !AllZero(p, 8);
      uint64_t bits = GetBE64(p);
      double d;
      if (static_cast<int64_t>(bits) > 0) {
        bits = ~bits;
        std::memcpy(&d, &bits, 8);
      } else {
        std::memcpy(&d, &bits, 8);
        d = -d;
      }
      if (dst) std::memcpy(dst, &d, 8);
      return result;
    }
    case 'Q':
    case 'V': {
      if (FDbfVersion != TXBaseVersion::VisualFoxPro) return true;
      if (dst) std::memset(dst, 0, static_cast<size_t>(width) + (dataType == ftVarBytes ? 2 : 0));
      int32_t len = width;
      if (IsNullFlagSet(src, def, nfVarlengthFlag) && width > 0) {
        len = std::min<int32_t>(p[width - 1], width);  // a lying length is capped
      }
      if (IsNullFlagSet(src, def, nfNullFlag)) return false;
      if (dst) {
        auto* out = static_cast<uint8_t*>(dst);
        if (dataType == ftVarBytes) {
          PutLE16(out, static_cast<uint16_t>(len));
          std::memcpy(out + 2, p, static_cast<size_t>(len));
        } else {
          std::memcpy(out, p, static_cast<size_t>(len));
        }
      }
      return true;
    }
    case 'T': {
      result = !AllZero(p, 8);
      if (!result) return false;
      int64_t julian = static_cast<int32_t>(GetLE32(p));
      int64_t msec = static_cast<int32_t>(GetLE32(p + 4));
      if (msec < 0 || msec >= static_cast<int64_t>(kMSecsPerDay)) msec = 0;
      dateValue = DaysMSecsToDateTime(julian - kJulianDayDelta - kDateDelta, msec);
      isDate = true;
      break;
    }
    case 'Y': {
      int64_t v = static_cast<int64_t>(GetLE64(p));
      if (dst) {
        if (dataType == ftCurrency) {
          double d = static_cast<double>(v) / 10000.0;
          std::memcpy(dst, &d, 8);
        } else {
          std::memcpy(dst, &v, 8);
        }
      }
      return true;
    }
    default:
      goto text_path;
  }

  // Binary date-times ('@', 'T') land here.
  if (isDate && dst) {
    if (nativeFormat && dataType != ftDateTime) {
      int32_t days = static_cast<int32_t>(std::floor(dateValue)) + kDateDelta;
      std::memcpy(dst, &days, 4);
    } else {
      std::memcpy(dst, &dateValue, 8);
    }
  }
  return result;

text_path : {
  std::string_view text(reinterpret_cast<const char*>(p), static_cast<size_t>(width));
  // Trailing spaces (and NUL padding some writers use) are not part of the value.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  if (dataType != ftString) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\0')) text.remove_prefix(1);
  }
  result = !text.empty();
  if (dataType == ftString) {
    if (dst) {
      auto* out = static_cast<char*>(dst);
      size_t n = std::min(text.size(), static_cast<size_t>(width));
      std::memcpy(out, text.data(), n);
      out[n] = 0;
    }
    return result;
  }
  if (!result || !dst) return result;
  switch (dataType) {
    case ftSmallint: {
      auto v = static_cast<int16_t>(ParseInt64(text));
      std::memcpy(dst, &v, 2);
      break;
    }
    case ftInteger:
    case ftAutoInc: {
      auto v = static_cast<int32_t>(ParseInt64(text));
      std::memcpy(dst, &v, 4);
      break;
    }
    case ftBoolean: {
      int16_t v = (text[0] == 'T' || text[0] == 't') ? 1 : 0;
      std::memcpy(dst, &v, 2);
      break;
    }
    case ftFloat:
    case ftCurrency: {
      double v = ParseDouble(text);
      std::memcpy(dst, &v, 8);
      break;
    }
    case ftLargeint: {
      int64_t v = ParseInt64(text);
      std::memcpy(dst, &v, 8);
      break;
    }
    case ftDate:
    case ftDateTime: {
      int y = NumOr1(SubView(text, 0, 4));
      int m = NumOr1(SubView(text, 4, 2));
      int dd = NumOr1(SubView(text, 6, 2));
      double value = 0;
      if (IsValidDate(y, m, dd)) {
        value = static_cast<double>(DateToDays(y, m, dd));
        if (def.FieldType() == ftDateTime && dataType == ftDateTime) {
          int hh = NumOr1(SubView(text, 8, 2)), nn = NumOr1(SubView(text, 10, 2)),
              ss = NumOr1(SubView(text, 12, 2));
          if (hh < 24 && nn < 60 && ss < 60) {
            value += (hh * 3600.0 + nn * 60.0 + ss) / 86400.0;
          } else {
            value = 0;
          }
        }
      }
      if (nativeFormat && dataType != ftDateTime) {
        int32_t days = static_cast<int32_t>(value) + kDateDelta;
        std::memcpy(dst, &days, 4);
      } else {
        std::memcpy(dst, &value, 8);
      }
      break;
    }
    default:
      break;
  }
  return result;
}
}

void TDbfFile::SetFieldData(int column, TFieldType dataType, const void* src, uint8_t* dst,
                            bool nativeFormat) {
  if (column < 0 || column >= FFieldDefs.Count()) {
    throw EDbfError("Field index %d out of range.", column);
  }
  const TDbfFieldDef& def = FFieldDefs.Items(column);
  const bool fox = IsFoxProFamily(FDbfVersion);
  const char letter = def.NativeFieldType();
  uint8_t* p = dst + def.Offset();
  const int32_t width = def.Size();

  if (FNullField && def.NullPosition() >= 0) {
    UpdateNullField(dst, def, src ? unfClear : unfSet, nfNullFlag);
  }

  auto getDateTime = [&](const void* s) -> double {
    if (nativeFormat && dataType != ftDateTime) {
      int32_t days;
      std::memcpy(&days, s, 4);
      return static_cast<double>(days - kDateDelta);
    }
    double d;
    std::memcpy(&d, s, 8);
    return d;
  };

  switch (letter) {
    case '+':
    case 'I':
      if (!fox) {
        if (!src) {
          std::memset(p, 0, 4);
        } else {
          int32_t v;
          std::memcpy(&v, src, 4);
          PutBE32(p, static_cast<uint32_t>(v) ^ 0x80000000u);
        }
      } else {
        int32_t v = 0;
        if (src) std::memcpy(&v, src, 4);
        PutLE32(p, static_cast<uint32_t>(v));
      }
      return;
    case 'M':
      if (width == 4) {
        int32_t v = 0;
        if (src) std::memcpy(&v, src, 4);
        PutLE32(p, static_cast<uint32_t>(v));
        return;
      }
      break;
    case '@': {
      if (!src) {
        std::memset(p, 0, 8);
        return;
      }
      double dt = getDateTime(src);
      double stored = dt;
      if (FDateTimeHandling == dtBDETimeStamp) {
        int64_t days, ms;
        DateTimeToDaysMSecs(dt, days, ms);
        stored = static_cast<double>(days + kDateDelta) * kMSecsPerDay + static_cast<double>(ms);
      }
      uint64_t bits;
      std::memcpy(&bits, &stored, 8);
      PutBE64(p, bits);
      return;
    }
    case 'B':
      if (fox) {
        double d = 0;
        if (src) std::memcpy(&d, src, 8);
        platform::PutLEDouble(p, d);
        return;
      }
      break;
    case 'O': {
      if (!src) {
        std::memset(p, 0, 8);
        return;
      }
      double d;
      std::memcpy(&d, src, 8);
      uint64_t bits;
      if (d < 0) {
        std::memcpy(&bits, &d, 8);
        bits = ~bits;
      } else {
        double n = d * -1;
        std::memcpy(&bits, &n, 8);
      }
      PutBE64(p, bits);
      return;
    }
    case 'Q':
    case 'V': {
      if (FDbfVersion != TXBaseVersion::VisualFoxPro || width <= 0) return;
      const uint8_t* bytes = nullptr;
      size_t len = 0;
      if (src) {
        if (letter == 'Q') {
          len = GetLE16(src);
          bytes = static_cast<const uint8_t*>(src) + 2;
        } else {
          bytes = static_cast<const uint8_t*>(src);
          len = strlen(static_cast<const char*>(src));
        }
      }
      len = std::min(len, static_cast<size_t>(width));
      std::memset(p, ' ', static_cast<size_t>(width));
      if (len) std::memcpy(p, bytes, len);
      if (len < static_cast<size_t>(width)) {
        p[width - 1] = static_cast<uint8_t>(len);
        UpdateNullField(dst, def, unfSet, nfVarlengthFlag);
      } else {
        UpdateNullField(dst, def, unfClear, nfVarlengthFlag);
      }
      return;
    }
    case 'T': {
      if (!src) {
        std::memset(p, 0, 8);
        return;
      }
      int64_t days, ms;
      DateTimeToDaysMSecs(getDateTime(src), days, ms);
      PutLE32(p, static_cast<uint32_t>(days + kDateDelta + kJulianDayDelta));
      PutLE32(p + 4, static_cast<uint32_t>(ms));
      return;
    }
    case 'Y': {
      if (!src) {
        std::memset(p, 0, 8);
        return;
      }
      int64_t v;
      if (dataType == ftCurrency) {
        double d;
        std::memcpy(&d, src, 8);
        // Rounded to the nearest 1/10000 (truncating would store 0.57 as 0.5699).
        v = RoundToInt64(d * 10000.0, "a currency field");
      } else {
        std::memcpy(&v, src, 8);
      }
      PutLE64(p, static_cast<uint64_t>(v));
      return;
    }
    case '0':
      if (src)
        std::memcpy(p, src, static_cast<size_t>(width));
      else
        std::memset(p, 0, static_cast<size_t>(width));
      return;
    default:
      break;
  }

  // Text path.
  if (!src) {
    std::memset(p, ' ', static_cast<size_t>(width));
    return;
  }
  switch (dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo: {
      const char* s = static_cast<const char*>(src);
      size_t n = std::min(strlen(s), static_cast<size_t>(width));
      std::memcpy(p, s, n);
      std::memset(p + n, ' ', static_cast<size_t>(width) - n);
      return;
    }
    case ftSmallint: {
      int16_t v;
      std::memcpy(&v, src, 2);
      PutRightAligned(p, width, std::to_string(v), ' ', def);
      return;
    }
    case ftInteger:
    case ftAutoInc: {
      int32_t v;
      std::memcpy(&v, src, 4);
      PutRightAligned(p, width, std::to_string(v), def.IsBlob() ? '0' : ' ', def);
      return;
    }
    case ftLargeint: {
      int64_t v;
      std::memcpy(&v, src, 8);
      PutRightAligned(p, width, std::to_string(v), ' ', def);
      return;
    }
    case ftBoolean: {
      int16_t v;
      std::memcpy(&v, src, 2);
      std::memset(p, ' ', static_cast<size_t>(width));
      if (width > 0) p[0] = v ? 'T' : 'F';
      return;
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      double d;
      if (dataType == ftBCD) {
        int64_t raw;
        std::memcpy(&raw, src, 8);
        d = static_cast<double>(raw) / 10000.0;
      } else {
        std::memcpy(&d, src, 8);
      }
      if (!std::isfinite(d)) {
        throw EDbfWriteError("Value does not fit field \"%s\".", def.FieldName());
      }
      PutRightAligned(p, width, FixedText(d, def.Precision()), ' ', def);
      return;
    }
    case ftDate:
    case ftDateTime: {
      double dt = getDateTime(src);
      int64_t days, ms;
      DateTimeToDaysMSecs(dt, days, ms);
      int y, m, dd;
      DaysToDate(days, y, m, dd);
      if (y < 1 || y > 9999) {
        throw EDbfWriteError("Date out of range for field \"%s\".", def.FieldName());
      }
      std::string text = std::to_string(y);
      text = std::string(4 - text.size(), '0') + text + TwoDigits(m) + TwoDigits(dd);
      if (dataType == ftDateTime && def.FieldType() == ftDateTime) {
        int64_t s = ms / 1000;
        text += TwoDigits(static_cast<int>(s / 3600)) + TwoDigits(static_cast<int>(s / 60 % 60)) +
                TwoDigits(static_cast<int>(s % 60));
      }
      std::memset(p, ' ', static_cast<size_t>(width));
      std::memcpy(p, text.data(), std::min(text.size(), static_cast<size_t>(width)));
      return;
    }
    default:
      throw EDbfError("Cannot store a %s value in field \"%s\".", FieldTypeName(dataType),
                      def.FieldName());
  }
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
  if (Handle() && eofAt >= Handle()->Size()) {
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
  // The first number past the end that no one else holds. A number whose
  // record appeared meanwhile (its writer finished and let go) is skipped.
  int32_t newRec = GetRecordCount() + 1;
  for (;; ++newRec) {
    if (!LockPage(newRec, false)) continue;
    if (NeedLocks() && Handle()->Size() >= CalcPageOffset(static_cast<int64_t>(newRec) + 1)) {
      UnlockPage(newRec);
      continue;
    }
    break;
  }
  try {
    ApplyAutoIncToBuffer(buffer);
    WriteLockInfo(buffer);
    // The record first: a reader never counts a record that is not there.
    WriteRecord(newRec, buffer);
    bool recordFailed = WriteError();
    LockPage(0, true);
    try {
      if (NeedLocks()) ReadHeader();
      int64_t fileRecords = (Handle()->Size() - HeaderSize()) / std::max(RecordSize(), 1);
      if (recordFailed) {
        // Cut the torn record off when nothing was appended after it.
        if (Handle()->Size() <= CalcPageOffset(static_cast<int64_t>(newRec) + 1)) {
          Handle()->SetSize(CalcPageOffset(newRec));
          DropReadAhead();
        }
      } else {
        int64_t count = std::max<int64_t>({static_cast<int64_t>(GetLE32(Header() + 4)), fileRecords,
                                           static_cast<int64_t>(newRec)});
        PutLE32(Header() + 4, static_cast<uint32_t>(count));
        WriteHeader();
        FlushHeader();
      }
    } catch (...) {
      UnlockPage(0);
      throw;
    }
    UnlockPage(0);
    if (WriteError()) throw EDbfWriteError(STRING_WRITE_ERROR);
  } catch (...) {
    UnlockPage(newRec);
    throw;
  }
  UnlockPage(newRec);
  GetRecordCount();
  return newRec;
}

void TDbfFile::FinishCreate(const TDbfFieldDefs& fieldDefs, int32_t memoSize) {
  // Step 1.
  const bool d7 = FDbfVersion == TXBaseVersion::BaseVII;
  if (FFileLangId == 0) {
    FFileLangId = IsFoxProFamily(FDbfVersion) ? ConstructLangId(LangId_To_CodePage(0), 0x409, true)
                                              : DbfGlobals().DefaultCreateLangId;
  }
  FFileCodePage = LangId_To_CodePage(FFileLangId);
  FFileLocale = LangId_To_Locale(FFileLangId);
  FUseCodePage = FFileCodePage != 0 ? FFileCodePage : DbfGlobals().DefaultOpenCodePage;

  const int32_t h = d7 ? 68 : 32;
  const int32_t d = d7 ? 48 : 32;
  std::vector<uint8_t> header(static_cast<size_t>(h), 0);
  uint8_t version;
  if (d7) {
    version = 4;
    std::string name = ConstructLangName(FFileCodePage, FFileLocale, false);
    std::memcpy(header.data() + 32, name.data(), std::min<size_t>(name.size(), 31));
  } else {
    version = FDbfVersion == TXBaseVersion::VisualFoxPro ? 0x30 : 0x03;
    header[29] = FDbfVersion == TXBaseVersion::BaseIII ? 0 : FFileLangId;
  }

  // Step 3: descriptors.
  FFieldDefs.Clear();
  std::vector<uint8_t> descs;
  int32_t running = 1;
  bool hasBlob = false;
  int32_t bits = 0;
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
  const bool vfp = FDbfVersion == TXBaseVersion::VisualFoxPro;
  int32_t fieldCount = fieldDefs.Count();
  if (vfp && bits > 0) {
    std::vector<uint8_t> desc(32, 0);
    std::memcpy(desc.data(), "_NULLFLAGS", 10);
    desc[11] = '0';
    int32_t w = (bits - 1) / 8 + 1;
    desc[16] = static_cast<uint8_t>(w);
    desc[18] = 0x05;
    PutLE32(desc.data() + 12, static_cast<uint32_t>(running));
    TDbfFieldDef& nf = FFieldDefs.AddFieldDef();
    nf.SetFieldName("_NULLFLAGS");
    nf.SetOffset(running);
    nf.SetRawSizePrecision(w, 0);
    nf.SetNativeFieldType('0');
    nf.SetIsSystemField(true);
    FNullField = &nf;
    running += w;
    ++fieldCount;
    descs.insert(descs.end(), desc.begin(), desc.end());
  }
  // Step 5/6.
  descs.push_back(0x0D);
  if (vfp) {
    FBackLinkOffset = h + static_cast<int64_t>(descs.size());
    std::vector<uint8_t> link(kBackLinkSize, 0);
    std::memcpy(link.data(), FBackLink.data(), std::min<size_t>(FBackLink.size(), kBackLinkSize));
    descs.insert(descs.end(), link.begin(), link.end());
  }
  if (hasBlob) {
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
  // Step 7.
  int64_t headerSize = static_cast<int64_t>(fieldCount) * d + h + 1 + (vfp ? kBackLinkSize : 0);
  if (headerSize > 65535) throw EDbfError(STRING_INVALID_FIELD_COUNT, fieldCount);
  PutLE16(header.data() + 8, static_cast<uint16_t>(headerSize));
  PutLE16(header.data() + 10, static_cast<uint16_t>(running));
  int y, m, dd;
  TodayLocal(y, m, dd);
  header[1] = static_cast<uint8_t>(y - 1900);
  header[2] = static_cast<uint8_t>(m);
  header[3] = static_cast<uint8_t>(dd);

  ResetError();
  WriteBlock(header.data(), h, 0);
  WriteBlock(descs.data(), static_cast<int64_t>(descs.size()), h);
  uint8_t eof = 0x1A;
  WriteBlock(&eof, 1, headerSize);
  if (WriteError()) throw EDbfWriteError(STRING_WRITE_ERROR);

  SetHeaderSize(0);
  SetHeaderSize(static_cast<int32_t>(headerSize));
  SetRecordSize(running);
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

  // Step 8: the memo file.
  if (hasBlob && !FMemoFile) {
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
}

}  // namespace lum::dbf
