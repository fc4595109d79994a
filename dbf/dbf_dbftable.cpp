/*
 * Presents a table file as a data set with a cursor, record buffers, typed field access, memos,
 * filters and indexes. InternalOpen builds the TDbfFile, derives the platform's field definitions
 * from it, then opens the indexes and parses the filter; InternalClose takes this down in the
 * reverse direction. Reading runs from GetRecord through CursorNext or CursorPrev to
 * ReadCurrentRecord and FilterAccepts, and the field methods then decode from the buffer. Editing
 * locks the record first, keeps memo texts in FMemoSlots, and writes memos, index keys and the
 * record in that order at InternalPost, undoing earlier steps when the record write fails.
 * FCursorRecNo, FIndexFile and FEditingRecNo are the state that these paths share.
 */
#include "dbf/dbf_dbftable.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "dbf/dbf_idxdump.h"
#include "dbf/dbf_idxfile.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_memo.h"
#include "dbf/dbf_parser.h"
#include "platform/format.h"
#include "platform/streams.h"

namespace lum::dbf {

using platform::TBookmark;
using platform::TBookmarkFlag;
using platform::TField;
using platform::TGetMode;
using platform::TGetResult;
using platform::TRecordBuffer;

namespace {

// A record buffer starts with three int32 values: the bookmark's record number at 0, the bookmark
// flag at 4 and the physical record number at 8. The record image follows at 12, so
// buffer[kPrefix] is the deletion flag.
constexpr int kPrefix = 12;

// Yields 0 when the buffer is too short, which callers testing for rec > 0 take as no record. The
// copy by memcpy makes no demand on alignment.
int32_t GetInt32(const TRecordBuffer& b, size_t at) {
  int32_t v = 0;
  if (b.size() >= at + 4) std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A buffer too short for the value is left as it is, without an error.
void PutInt32(TRecordBuffer& b, size_t at, int32_t v) {
  if (b.size() >= at + 4) std::memcpy(b.data() + at, &v, 4);
}

// Room for a string field's decoded text (Size + 1 bytes and a margin),
// zeroed: on the stack for the widths of ordinary character fields, on the
// heap for the wide ones of the FoxPro family. One per call, so that a
// translation callback reading other fields cannot disturb it.
class TFieldTextBuffer {
 public:
  // A negative size counts as 0. Size 257 needs 260 bytes and still fits FSmall; 258 needs 261 and
  // goes to the heap. Just the needed bytes are zeroed, so the rest of FSmall holds no defined
  // value.
  explicit TFieldTextBuffer(int32_t size) {
    const size_t need = static_cast<size_t>(std::max(size, 0)) + 3;
    if (need <= sizeof FSmall) {
      std::memset(FSmall, 0, need);
      FData = FSmall;
    } else {
      FLarge.assign(need, 0);
      FData = FLarge.data();
    }
  }
  // A copy would keep FData pointing into the buffer of the object it was copied from.
  TFieldTextBuffer(const TFieldTextBuffer&) = delete;
  TFieldTextBuffer& operator=(const TFieldTextBuffer&) = delete;
  char* Data() { return FData; }

 private:
  char FSmall[260];
  std::vector<char> FLarge;
  char* FData;
};

// Level 4 has no case of its own: it takes the default, as does a level not listed here.
TXBaseVersion LevelToVersion(int level) {
  switch (level) {
    case 3:
      return TXBaseVersion::BaseIII;
    case 7:
      return TXBaseVersion::BaseVII;
    case 25:
      return TXBaseVersion::FoxPro;
    case 30:
      return TXBaseVersion::VisualFoxPro;
    default:
      return TXBaseVersion::BaseIV;
  }
}

// The result ends in a slash so that a path can be appended directly. When getcwd fails the
// relative "./" stands in.
std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  if (getcwd(buf.data(), buf.size()) == nullptr) return "./";
  std::string s(buf.data());
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Longest prefix of UTF-8 text that fits max bytes, cut between characters.
std::string CutUtf8(const std::string& s, size_t max) {
  if (s.size() <= max) return s;
  // s[n] is the first byte to be dropped; while it is a continuation byte (binary 10xxxxxx) the
  // cut lies inside a character and moves back. For the bytes 61 C3 A9 and max 2, s[2] is A9, so n
  // becomes 1, and C3 stops the loop: the result is the single byte 61.
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

// A write stream for a memo field: its content becomes the field's pending
// value when the stream is released (written to the memo file at Post).
class TDbfBlobWriteStream : public platform::TMemoryStream {
 public:
  // The initial content is written first and the position set back to the start, so that the user
  // of the stream meets the old text from its beginning.
  TDbfBlobWriteStream(TDbfTable* table, int fieldNo, const std::string& initial)
      : FTable(table), FFieldNo(fieldNo) {
    if (!initial.empty()) {
      Write(initial.data(), static_cast<int64_t>(initial.size()));
      Seek(0, platform::soBeginning);
    }
  }
  // Releasing the stream marks the memo as changed even when nothing was written to it. The table
  // must outlive the stream, and the stream must be released before Post for its content to be
  // part of that record.
  ~TDbfBlobWriteStream() override { FTable->StorePendingMemo(FFieldNo, std::string(View())); }

 private:
  TDbfTable* FTable;
  int FFieldNo;
};

// Names are compared exactly, case included. The pointer belongs to this list and is valid as long
// as the definition stays in it.
TDbfIndexDef* TDbfIndexDefs::GetIndexByName(const std::string& name) const {
  for (const auto& d : FItems) {
    if (d->IndexFile == name) return d.get();
  }
  return nullptr;
}

// Compares without regard to case and outer blanks, and the first match wins. " lastname " finds
// "LASTNAME", but blanks inside an expression count: "A + B" does not find "A+B".
TDbfIndexDef* TDbfIndexDefs::GetIndexByField(const std::string& fields) const {
  auto norm = [](std::string s) {
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    return platform::UpperCase(s);
  };
  std::string want = norm(fields);
  for (const auto& d : FItems) {
    if (norm(d->SortField) == want) return d.get();
  }
  return nullptr;
}

TDbfTable::TDbfTable(platform::TComponent* owner) : platform::TDataSet(owner) {
  // A bookmark is one int32 record number, which the methods below copy as 4 bytes.
  SetBookmarkSize(4);
  DbfGlobals();
}

// Closing has to happen here, while the object is still a TDbfTable: from the base class
// destructor a virtual call would no longer reach the overrides of this class. An exception must
// not leave a destructor, so errors of the close are swallowed.
TDbfTable::~TDbfTable() {
  Destroying();
  try {
    Close();
  } catch (...) {
  }
}

// InternalOpen reads this setting once to pick the file mode, hence the demand for a closed table.
void TDbfTable::SetExclusive(bool v) {
  CheckInactive();
  FExclusive = v;
}

void TDbfTable::SetReadOnly(bool v) {
  CheckInactive();
  FReadOnly = v;
}

void TDbfTable::SetStorage(TDbfStorage v) {
  CheckInactive();
  FStorage = v;
}

// May change while the table is open, since ReadCurrentRecord consults the flag on each read; the
// refresh fetches the visible records anew.
void TDbfTable::SetShowDeleted(bool v) {
  if (FShowDeleted == v) return;
  FShowDeleted = v;
  if (Active()) Refresh();
}

// Backslashes become slashes and a closing slash is added: "data\sub" is kept as "data/sub/". An
// empty path stays empty and stands for the current directory.
void TDbfTable::SetFilePath(const std::string& v) {
  CheckInactive();
  std::string p = v;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (!p.empty() && p.back() != '/') p += '/';
  FFilePath = p;
}

// A path counts as absolute when it begins with a slash. A relative one is resolved at each call,
// so it follows a change of the working directory.
std::string TDbfTable::FilePathFull() const {
  if (!FFilePath.empty() && FFilePath[0] == '/') return FFilePath;
  return CurrentDirectory() + FFilePath;
}

// A directory in the name moves to the file path: "sub\cust.dbf" sets the path "sub/" and the name
// "cust.dbf". A bare name leaves the path set earlier in force.
void TDbfTable::SetTableName(const std::string& v) {
  CheckInactive();
  std::string name = v;
  std::replace(name.begin(), name.end(), '\\', '/');
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    SetFilePath(name.substr(0, slash + 1));
    name = name.substr(slash + 1);
  }
  FTableName = name;
}

void TDbfTable::SetTableLevel(int v) {
  // Other levels are ignored without an error, even while the table is open, because this test
  // precedes CheckInactive.
  if (v != 3 && v != 4 && v != 7 && v != 25 && v != 30) return;
  CheckInactive();
  FTableLevel = v;
}

std::string TDbfTable::Version() const {
  return platform::Format("%d.%02d", 7, 0);
}

std::string TDbfTable::IndexFieldNames() const {
  TDbfIndexDef* d = FIndexDefs.GetIndexByName(FIndexName);
  return d ? d->SortField : std::string();
}

// An expression without a matching definition gives an empty index name, and thereby the natural
// record order.
void TDbfTable::SetIndexFieldNames(const std::string& v) {
  TDbfIndexDef* d = FIndexDefs.GetIndexByField(v);
  SetIndexName(d ? d->IndexFile : std::string());
}

// On a closed table the name is just remembered, and InternalOpen applies it through SelectIndex.
// On an open one SelectIndex drops any range of the chosen index, so the master's range is set
// again at the end.
void TDbfTable::SetIndexName(const std::string& v) {
  FIndexName = v;
  if (Active() && FCursorOpen) {
    SelectIndex();
    if (State() == platform::dsBrowse) First();
    UpdateRange();
  }
}

// The table keeps bare pointers, which InitDbfFile passes on to the TDbfFile; the caller keeps the
// streams alive while the table uses them.
void TDbfTable::SetUserStreams(TDbfMemoryStream* table, TDbfMemoryStream* memo) {
  CheckInactive();
  FUserTableStream = table;
  FUserMemoStream = memo;
}

std::string TDbfTable::TableFileName() const {
  return FilePathFull() + FTableName;
}

// This is the place of the cursor; GetRecNo instead reports the number stored in the current
// record buffer, and the two can differ.
int TDbfTable::PhysicalRecNo() const {
  return FCursorRecNo;
}

// --- opening and closing ---------------------------------------------------

void TDbfTable::InitDbfFile(TPagedFileMode mode) {
  // Replaces an earlier file object. Streams, name, mode, code page default and callbacks are set
  // before Open, because opening reads the header and may already raise warnings or ask about a
  // missing index.
  FDbfFile = std::make_unique<TDbfFile>();
  FDbfFile->SetFileSystem(FFileSystem);
  if (FStorage == stoMemory) {
    FDbfFile->SetStream(FUserTableStream);
    FDbfFile->SetMemoStream(FUserMemoStream);
    FDbfFile->SetFileName(FTableName);
  } else {
    FDbfFile->SetFileName(TableFileName());
  }
  FDbfFile->SetMode(mode);
  FDbfFile->SetAutoCreate(false);
  FDbfFile->SetDateTimeHandling(FDateTimeHandling);
  FDbfFile->SetDefaultCodePage(FDefaultCodePage);
  FDbfFile->OnIndexMissing = OnIndexMissing;
  FDbfFile->OnWarning = [this](const std::string& message) { AddWarning(message); };
  FDbfFile->Open();
}

// Collects warnings of the table file and of the index files alike. The list is emptied at the
// start of InternalOpen, so it covers the last opening.
void TDbfTable::AddWarning(const std::string& message) {
  FWarnings.push_back(message);
  if (OnWarning) OnWarning(message);
}

// Raises when the table is open without a memo file. Writers call it before they take in a value,
// so that the error comes at the assignment and not first at Post.
void TDbfTable::CheckMemoWritable(const TField* field) const {
  if (FDbfFile && FDbfFile->MemoFile() == nullptr) {
    throw EDbfError(
        "The memo file of table \"%s\" is missing: memo field \"%s\" cannot be written.",
        FTableName, field->FieldName());
  }
}

void TDbfTable::InternalOpen() {
  FDbfFile.reset();
  FWarnings.clear();
  FCursorOpen = false;
  FEditingRecNo = -1;
  FMemoSlots.clear();
  TDbfFileSystem& fs = FFileSystem ? *FFileSystem : DefaultFileSystem();
  // A file that does not exist counts as missing here just in the two creating modes; otherwise
  // the opening goes on and TDbfFile deals with the name. A memory table is missing when no stream
  // has been set or created yet.
  bool missing = (FStorage == stoFile && !fs.Exists(TableFileName()) &&
                  (FOpenMode == omAutoCreate || FOpenMode == omTemporary)) ||
                 (FStorage == stoMemory && FUserTableStream == nullptr);
  if (missing) {
    bool doCreate = true;
    if (BeforeAutoCreate) BeforeAutoCreate(this, doCreate);
    if (!doCreate) return;  // stays closed, no error
    CreateTable();
  }
  // Read-only takes precedence over exclusive, and memory storage overrides both.
  TPagedFileMode mode = FReadOnly ? pmReadOnly : (FExclusive ? pmExclusiveOpen : pmSharedOpen);
  if (FStorage == stoMemory) mode = pmMemoryOpen;
  InitDbfFile(mode);
  try {
    // The version found in the file replaces the level set by the user; an unlisted version leaves
    // that level unchanged.
    switch (FDbfFile->DbfVersion()) {
      case TXBaseVersion::BaseIII:
        FTableLevel = 3;
        break;
      case TXBaseVersion::BaseIV:
        FTableLevel = 4;
        break;
      case TXBaseVersion::BaseVII:
        FTableLevel = 7;
        break;
      case TXBaseVersion::FoxPro:
        FTableLevel = 25;
        break;
      case TXBaseVersion::VisualFoxPro:
        FTableLevel = 30;
        break;
      default:
        break;
    }
    // Kept in the table so that a later CreateTableEx writes the same link into the new file.
    FBackLink = FDbfFile->BackLink();
    FLanguageId = FDbfFile->FileLangId();
    GetFieldDefsFromDbfFieldDefs();
    DetermineTranslationMode();
    FCursorRecNo = 0;
    // Has to come after DetermineTranslationMode, which resets FForceReadOnly to false: a damaged
    // index file sets that flag, and the opposite order would lose it.
    OpenIndexes();
    // A filter text that does not parse is dropped when the table opens.
    if (!Filter().empty()) {
      try {
        ParseFilter(Filter());
      } catch (const EDbfError&) {
        FFilterParser.reset();
        platform::TDataSet::SetFilterText(std::string());
      }
    }
    SelectIndex();
    FCursorOpen = true;
    UpdateRange();
  } catch (...) {
    FDbfFile.reset();
    throw;
  }
}

void TDbfTable::InternalClose() {
  // A record still being edited holds a lock; it is released while the file is open, without
  // writing the buffer.
  if (FDbfFile && FEditingRecNo > 0) FDbfFile->UnlockPage(FEditingRecNo);
  FEditingRecNo = -1;
  FMemoSlots.clear();
  FCursorOpen = false;
  FCursorRecNo = 0;
  // The index files and the filter parser hold a pointer to FDbfFile, so they go before it does.
  CloseIndexes();
  if (FDbfFile) {
    FDbfFile->Close();
    FDbfFile.reset();
  }
}

// An open table supplies the definitions directly. A closed one is opened for this purpose alone,
// read-only unless it lives in memory, and closed again, so no cursor or index comes into being.
void TDbfTable::InternalInitFieldDefs() {
  if (FDbfFile) {
    GetFieldDefsFromDbfFieldDefs();
    return;
  }
  InitDbfFile(FStorage == stoMemory ? pmMemoryOpen : pmReadOnly);
  try {
    GetFieldDefsFromDbfFieldDefs();
  } catch (...) {
    FDbfFile.reset();
    throw;
  }
  FDbfFile->Close();
  FDbfFile.reset();
}

// Fills the platform's field definitions and FFieldMap side by side. The map has one entry per
// visible field, giving its column in the file: with a system field at column 0 and two others
// behind it the map is {1, 2}, so FieldNo 1 leads to column 1.
void TDbfTable::GetFieldDefsFromDbfFieldDefs() {
  FieldDefs().Clear();
  FFieldMap.clear();
  std::set<std::string> used;
  TDbfFieldDefs& defs = FDbfFile->FieldDefs();
  if (FDbfFile->ForceClose()) return;  // no fields and no records
  for (int i = 0; i < defs.Count(); ++i) {
    TDbfFieldDef& d = defs.Items(i);
    std::string base = d.FieldName();
    std::string name = base;
    // Makes duplicate names unique, ignoring case, by counting up from 2: three fields "A" become
    // "A", "A2" and "A3". The new name also goes into the file's definitions in memory, so both
    // lists agree.
    for (int n = 2; used.count(platform::UpperCase(name)); ++n) name = base + std::to_string(n);
    used.insert(platform::UpperCase(name));
    d.SetFieldName(name);
    // A system field takes part in the naming above but gets no platform field and no entry in the
    // map.
    if (d.IsSystemField()) continue;
    TFieldType t = d.FieldType();
    // The size is passed on just for the types whose length varies; the others get 0.
    int size = (t == ftString || t == ftBytes || t == ftVarBytes) ? d.Size() : 0;
    auto& fd = FieldDefs().Add(name, t, size, false);
    fd.SetPrecision(d.Precision());
    FFieldMap.push_back(i);
  }
}

// Fields already present are kept. String fields get a class of their own because their text is
// read through GetFieldText, which does not cut it to the field size as GetFieldData must.
void TDbfTable::CreateFields() {
  if (Fields().Count() > 0) return;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const platform::TFieldDef& def = FieldDefs()[i];
    if (def.DataType() == ftString) {
      Fields().Add(std::make_unique<TDbfStringField>(this, def));
    } else {
      Fields().Add(platform::CreateFieldForDef(this, def));
    }
  }
}

// Decides how texts are converted and whether the table may be modified. tmNoneAvailable makes
// GetCanModify refuse; laReadOnly does so through FForceReadOnly as well.
void TDbfTable::DetermineTranslationMode() {
  FForceReadOnly = false;
  // The second round exists for laDefault, which sets another code page and tests again. If that
  // one is not installed either and the answer is laDefault once more, the loop ends and the table
  // becomes read-only.
  for (int round = 0; round < 2; ++round) {
    int cp = FDbfFile->UseCodePage();
    if (cp == kCodePageUtf8) {
      FTranslationMode = tmNoneNeeded;
    } else if (cp == kCodePageOem && CodePageInstalled(cp)) {
      FTranslationMode = tmSimple;
    } else if (CodePageInstalled(cp)) {
      FTranslationMode = tmAdvanced;
    } else {
      FTranslationMode = tmNoneAvailable;
    }
    if (FTranslationMode != tmNoneAvailable) return;
    // Without a handler, or with one that leaves the action alone, the table opens read-only.
    TDbfLanguageAction action = laReadOnly;
    if (OnLanguageWarning) OnLanguageWarning(this, action);
    switch (action) {
      case laReadOnly:
        // Texts still read: bytes the code page would decide show as U+FFFD.
        FForceReadOnly = true;
        return;
      case laForceOEM:
        FDbfFile->SetUseCodePage(kCodePageOem);
        FTranslationMode = tmSimple;
        return;
      case laForceANSI:
        FDbfFile->SetUseCodePage(kCodePageUtf8);
        FTranslationMode = tmNoneNeeded;
        return;
      case laDefault:
        FDbfFile->SetUseCodePage(DbfGlobals().DefaultOpenCodePage);
        break;  // determine again
    }
  }
  FForceReadOnly = true;
}

// The callback has the first say; when it returns false the code page conversion applies. The flag
// toOem means from UTF-8 to the file's code page. With no file open the code page is taken as
// UTF-8.
std::string TDbfTable::Translate(std::string_view src, bool toOem) {
  if (OnTranslate) {
    std::string dest;
    if (OnTranslate(this, src, dest, toOem)) return dest;
  }
  int cp = FDbfFile ? FDbfFile->UseCodePage() : kCodePageUtf8;
  return toOem ? FromUtf8(cp, src) : ToUtf8(cp, src);
}

// --- the cursor --------------------------------------------------------------

void TDbfTable::InternalFirst() {
  // Position 0 lies before the first record, so the next CursorNext arrives at record 1.
  FCursorRecNo = 0;
  if (FIndexFile) FIndexFile->First();
}

void TDbfTable::InternalLast() {
  if (FIndexFile) {
    FIndexFile->Last();
    // With an index the position lives in the index file, and the number is fetched again by the
    // next move.
    FCursorRecNo = 0;
    return;
  }
  int32_t count = FDbfFile ? FDbfFile->GetRecordCount() : 0;
  // The position lies behind the last record: with 3 records it is 4, and CursorPrev then steps to
  // 3. An empty table gives 0.
  FCursorRecNo = count == 0 ? 0 : count + 1;
}

// Returns false at the end and leaves the cursor one behind the last record, so that a following
// CursorPrev finds that record. With 3 records, moving on from 3 tries 4, fails and stays at 4.
// Deleted and filtered records are not skipped here; GetRecord does that.
bool TDbfTable::CursorNext() {
  if (FIndexFile) {
    if (!FIndexFile->Next()) return false;
    FCursorRecNo = FIndexFile->GetPhysicalRecNo();
    return true;
  }
  if (!FDbfFile->IsRecordPresent(FCursorRecNo)) {
    FCursorRecNo = FDbfFile->GetRecordCount() + 1;
    return false;
  }
  ++FCursorRecNo;
  if (FDbfFile->IsRecordPresent(FCursorRecNo)) return true;
  FCursorRecNo = FDbfFile->GetRecordCount() + 1;
  return false;
}

bool TDbfTable::CursorPrev() {
  if (FIndexFile) {
    if (!FIndexFile->Prev()) return false;
    FCursorRecNo = FIndexFile->GetPhysicalRecNo();
    return true;
  }
  int32_t count = FDbfFile->GetRecordCount();
  // A cursor far beyond the end is first brought back to one behind the last record, so the step
  // below lands on an existing one.
  if (FCursorRecNo > count + 1) FCursorRecNo = count + 1;
  --FCursorRecNo;
  if (FCursorRecNo > 0) return true;
  FCursorRecNo = 0;
  return false;
}

TRecordBuffer TDbfTable::AllocRecordBuffer() {
  int rs = FDbfFile ? FDbfFile->RecordSize() : 0;
  // Prefix, record and one spare byte, zeroed: a record of 100 bytes gives a buffer of 113.
  return TRecordBuffer(static_cast<size_t>(kPrefix + rs + 1), 0);
}

// The result tells whether a record was read, while acceptable tells whether it may be shown. A
// deleted record thus returns true with acceptable false, and GetRecord moves on instead of
// reporting an error.
bool TDbfTable::ReadCurrentRecord(TRecordBuffer& buffer, bool& acceptable) {
  acceptable = false;
  if (FCursorRecNo <= 0 || !FDbfFile->IsRecordPresent(FCursorRecNo)) return false;
  int rs = FDbfFile->RecordSize();
  // The buffer may have been allocated for a smaller record, or before the file was open.
  if (buffer.size() < static_cast<size_t>(kPrefix + rs)) buffer.resize(kPrefix + rs + 1, 0);
  FDbfFile->ReadRecord(FCursorRecNo, buffer.data() + kPrefix);
  acceptable = FShowDeleted || buffer[kPrefix] != '*';
  return true;
}

bool TDbfTable::FilterAccepts(TRecordBuffer& buffer) {
  // The filter text decides first, then OnFilterRecord.
  if (!Filter().empty() && FFilterParser && FFilterParser->HasExpression()) {
    // The logical member can be read without a type test because ParseFilter rejects expressions
    // of another type.
    if (!FFilterParser->ExtractFromBuffer(buffer.data() + kPrefix).b) return false;
  }
  return RecordAccepted(buffer);
}

// For gmNext and gmPrior the loop moves until a record passes the deletion flag and the filter, or
// an end is reached. For gmCurrent the cursor stays, so a hidden record is an error at once, not a
// reason to search. Failures after the opening test for a usable table write -1 as the bookmark
// number.
TGetResult TDbfTable::GetRecord(TRecordBuffer& buffer, TGetMode mode, bool /*doCheck*/) {
  if (!FCursorOpen || !FDbfFile) return platform::grError;
  // A table without usable records answers as an empty one: end for next, beginning for prior.
  if (FDbfFile->ForceClose() || FDbfFile->RecordSize() <= 0) {
    return mode == platform::gmNext    ? platform::grEOF
           : mode == platform::gmPrior ? platform::grBOF
                                       : platform::grError;
  }
  for (;;) {
    if (mode == platform::gmNext) {
      if (!CursorNext()) {
        PutInt32(buffer, 0, -1);
        return platform::grEOF;
      }
    } else if (mode == platform::gmPrior) {
      if (!CursorPrev()) {
        PutInt32(buffer, 0, -1);
        return platform::grBOF;
      }
    }
    bool acceptable = false;
    if (!ReadCurrentRecord(buffer, acceptable)) {
      PutInt32(buffer, 0, -1);
      return platform::grError;
    }
    if (acceptable) {
      // The prefix is filled before the filter runs, so that a filter handler already finds the
      // record's number in the buffer.
      PutInt32(buffer, 0, FCursorRecNo);
      PutInt32(buffer, 4, platform::bfCurrent);
      PutInt32(buffer, 8, FCursorRecNo);
      if (Filtered()) acceptable = FilterAccepts(buffer);
    }
    if (acceptable) return platform::grOK;
    if (mode == platform::gmCurrent) {
      PutInt32(buffer, 0, -1);
      return platform::grError;
    }
  }
}

void TDbfTable::InternalSetToRecord(TRecordBuffer& buffer) {
  // A newly inserted buffer has no record in the file yet, so the cursor stays where it is.
  if (GetBookmarkFlag(buffer) == platform::bfInserted) return;
  int32_t rec = GetInt32(buffer, 8);
  if (rec > 0) FCursorRecNo = rec;
  if (rec > 0 && FIndexFile) FIndexFile->SetPhysicalRecNo(rec);
}

// Two numbers are special: 0 goes to the first record and 0x7FFFFFFF to the last. Other numbers
// are taken without testing that the record exists; BookmarkValid does that.
void TDbfTable::InternalGotoBookmark(const TBookmark& bookmark) {
  if (bookmark.size() < 4 || !FDbfFile) return;
  int32_t rec;
  std::memcpy(&rec, bookmark.data(), 4);
  if (rec == 0) {
    FCursorRecNo = 1;
  } else if (rec == 0x7FFFFFFF) {
    FCursorRecNo = FDbfFile->GetRecordCount();
  } else if (rec != FCursorRecNo) {
    FCursorRecNo = rec;
  }
  // The index follows, so that the next move continues from this record in key order.
  if (FIndexFile && FCursorRecNo > 0) FIndexFile->SetPhysicalRecNo(FCursorRecNo);
}

void TDbfTable::GetBookmarkData(const TRecordBuffer& buffer, TBookmark& data) {
  data.assign(4, 0);
  int32_t rec = GetInt32(buffer, 0);
  std::memcpy(data.data(), &rec, 4);
}

void TDbfTable::SetBookmarkData(TRecordBuffer& buffer, const TBookmark& data) {
  if (data.size() < 4) return;
  int32_t rec;
  std::memcpy(&rec, data.data(), 4);
  PutInt32(buffer, 0, rec);
}

TBookmarkFlag TDbfTable::GetBookmarkFlag(const TRecordBuffer& buffer) {
  return static_cast<TBookmarkFlag>(GetInt32(buffer, 4));
}

void TDbfTable::SetBookmarkFlag(TRecordBuffer& buffer, TBookmarkFlag flag) {
  PutInt32(buffer, 4, flag);
}

// Compares physical record numbers, not positions in the active index. A bookmark shorter than 4
// bytes counts as absent and sorts behind a present one; two absent ones are equal.
int TDbfTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  bool ha = a.size() >= 4, hb = b.size() >= 4;
  if (ha && hb) {
    int32_t x, y;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (ha) return -1;
  if (hb) return 1;
  return 0;
}

bool TDbfTable::BookmarkValid(const TBookmark& bookmark) {
  if (bookmark.size() < 4 || !FDbfFile) return false;
  int32_t rec;
  std::memcpy(&rec, bookmark.data(), 4);
  return rec > 0 && FDbfFile->IsRecordPresent(rec);
}

// In natural order the count includes deleted and filtered records. With an active index the index
// file supplies the number.
int TDbfTable::GetRecordCount() {
  if (FCursorOpen && FIndexFile) return FIndexFile->GetSequentialRecordCount();
  return FCursorOpen && FDbfFile ? FDbfFile->GetRecordCount() : 0;
}

// Gives 0 for a closed table and for a record not yet posted, whose prefix InternalInitRecord has
// zeroed.
int TDbfTable::GetRecNo() {
  if (!FCursorOpen) return 0;
  TRecordBuffer* b = GetCurrentRecordBuffer();
  return b ? GetInt32(*b, 8) : 0;
}

void TDbfTable::DoSetRecNo(int n) {
  CheckBrowseMode();
  if (n == GetRecNo()) return;
  FCursorRecNo = n;
  Resync(platform::rmExact);
}

// Besides the read-only settings, a table whose production index must be kept current is
// modifiable just when that index was opened for editing; otherwise a write would leave its keys
// stale. FDbfFile is tested before the parts that use it.
bool TDbfTable::GetCanModify() {
  return !FReadOnly && !FForceReadOnly && FTranslationMode != tmNoneAvailable && FDbfFile &&
         !FDbfFile->ForceClose() && FDbfFile->Mode() != pmReadOnly &&
         (!FDbfFile->IndexUnmaintained() || FProductionIndexOpen);
}

// --- field values --------------------------------------------------------

int TDbfTable::ColumnOf(const TField* field) const {
  int no = field->FieldNo();
  if (no < 1 || no > static_cast<int>(FFieldMap.size())) {
    throw EDbfError("Field \"%s\" does not belong to this table.", field->FieldName());
  }
  return FFieldMap[static_cast<size_t>(no - 1)];
}

const TDbfFieldDef& TDbfTable::DbfDefOf(const TField* field) const {
  return FDbfFile->FieldDefs().Items(ColumnOf(field));
}

bool TDbfTable::IsTextMemo(const TField* field) const {
  return field->DataType() == ftMemo || field->DataType() == ftFmtMemo;
}

// Gives the whole decoded text in UTF-8, without the cut to the field size that GetFieldData makes
// for its caller's buffer.
std::string TDbfTable::GetFieldText(const TField* field) {
  TRecordBuffer* b = GetCurrentRecordBuffer();
  if (!b || !FDbfFile) return std::string();
  const TDbfFieldDef& def = DbfDefOf(field);
  TFieldTextBuffer text(def.Size());
  if (!FDbfFile->GetFieldDataFromDef(def, ftString, b->data() + kPrefix, text.Data(), false)) {
    return std::string();
  }
  return Translate(text.Data(), false);
}

platform::TVariant TDbfTable::GetStringFieldValue(const TField* field) {
  // The null test of GetFieldData for a string field ...
  TRecordBuffer* b = GetCurrentRecordBuffer();
  if (!b || !FDbfFile || b->size() < static_cast<size_t>(kPrefix + FDbfFile->RecordSize())) {
    return platform::TVariant::Null();
  }
  const uint8_t* rec = b->data() + kPrefix;
  const TDbfFieldDef& def = DbfDefOf(field);
  // ... and the text of GetFieldText, from one decode. A value that decodes
  // to no text is null unless the null test alone calls it present (binary
  // text is never null): then it is the empty text, as AsString gives it.
  TFieldTextBuffer text(def.Size());
  if (!FDbfFile->GetFieldDataFromDef(def, ftString, rec, text.Data(), false)) {
    if (!FDbfFile->GetFieldDataFromDef(def, ftString, rec, nullptr, false)) {
      return platform::TVariant::Null();
    }
    return platform::TVariant(std::string());
  }
  return platform::TVariant(Translate(text.Data(), false));
}

// Encodes UTF-8 text into the record buffer; the file is not touched until Post.
void TDbfTable::SetFieldText(TField* field, const std::string& text) {
  TRecordBuffer* b = GetCurrentRecordBuffer();
  if (!b || !FDbfFile) DatabaseError(platform::SNotEditing, this);
  const int col = ColumnOf(field);
  const TDbfFieldDef& def = FDbfFile->FieldDefs().Items(col);
  std::string stored;
  if (OnTranslate) {
    stored = Translate(text, true);
    // The result of the callback is cut at the field width in bytes, since the encoding it
    // produced is not known here.
    if (stored.size() > static_cast<size_t>(def.Size())) stored.resize(def.Size());
  } else {
    // Converted as a whole value and cut only between characters.
    stored = FromUtf8(FDbfFile->UseCodePage(), text, static_cast<size_t>(def.Size()));
  }
  FDbfFile->SetFieldData(col, ftString, stored.c_str(), b->data() + kPrefix, false);
}

bool TDbfTable::GetFieldData(const TField* field, void* buffer, bool nativeFormat) {
  TRecordBuffer* b = GetCurrentRecordBuffer();
  if (!b || !FDbfFile || b->size() < static_cast<size_t>(kPrefix + FDbfFile->RecordSize())) {
    return false;
  }
  const uint8_t* rec = b->data() + kPrefix;
  const TDbfFieldDef& def = DbfDefOf(field);
  TFieldType t = field->DataType();
  // For memo fields the answer is just whether there is a value; the buffer is not filled and the
  // text comes from CreateBlobStream. A pending change decides before the stored block number, and
  // pending empty content reads as null.
  if (platform::IsBlobFieldType(t)) {
    auto it = FMemoSlots.find(field->FieldNo());
    if (it != FMemoSlots.end() && it->second.dirty) return !it->second.content.empty();
    if (!FDbfFile->MemoFile()) return false;  // the memo file is missing: null
    int32_t block = 0;
    return FDbfFile->GetFieldDataFromDef(def, ftInteger, rec, &block, false) && block > 0;
  }
  // Without a buffer this is a pure null test. Otherwise the buffer must hold field Size + 1
  // bytes, and it receives an empty string when the value is absent.
  if (t == ftString) {
    if (!buffer) return FDbfFile->GetFieldDataFromDef(def, ftString, rec, nullptr, false);
    TFieldTextBuffer raw(def.Size());
    bool present = FDbfFile->GetFieldDataFromDef(def, ftString, rec, raw.Data(), false);
    std::string text = present ? Translate(raw.Data(), false) : std::string();
    // Conversion can lengthen the text: an accented letter of one byte in code page 1252 takes two
    // in UTF-8, so a full field may exceed its size. The cut keeps the copy within the caller's
    // buffer without splitting a character.
    text = CutUtf8(text, static_cast<size_t>(std::max(field->Size(), 0)));
    auto* out = static_cast<char*>(buffer);
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
    return present;
  }
  return FDbfFile->GetFieldDataFromDef(def, t, rec, buffer, nativeFormat);
}

void TDbfTable::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  TRecordBuffer* b = GetCurrentRecordBuffer();
  if (!b || !FDbfFile) DatabaseError(platform::SNotEditing, this);
  TFieldType t = field->DataType();
  // For a memo field just clearing is done here, by a null buffer; content is written through a
  // stream of CreateBlobStream.
  if (platform::IsBlobFieldType(t)) {
    CheckMemoWritable(field);
    if (!buffer) StorePendingMemo(field->FieldNo(), std::string());
    return;
  }
  if (t == ftString) {
    if (!buffer) {
      FDbfFile->SetFieldData(ColumnOf(field), ftString, nullptr, b->data() + kPrefix, false);
    } else {
      SetFieldText(field, static_cast<const char*>(buffer));
    }
    return;
  }
  FDbfFile->SetFieldData(ColumnOf(field), t, buffer, b->data() + kPrefix, nativeFormat);
}

// --- memo streams -----------------------------------------------------------

void TDbfTable::StorePendingMemo(int fieldNo, std::string content) {
  // A later value for the same field replaces the pending one. CommitMemos writes the slot to the
  // memo file, and CancelMemos is called when the edit is given up.
  TMemoSlot& slot = FMemoSlots[fieldNo];
  slot.dirty = true;
  slot.content = std::move(content);
}

// Writing streams need an edit or insert in progress and a memo file. bmWrite starts empty without
// reading the old memo; the remaining writing mode starts with the present content. A read stream
// gets its own copy of the content.
std::unique_ptr<platform::TStream> TDbfTable::CreateBlobStream(TField* field,
                                                               platform::TBlobStreamMode mode) {
  if (mode != platform::bmRead && State() != platform::dsEdit && State() != platform::dsInsert) {
    DatabaseError(platform::SNotEditing, this);
  }
  if (mode != platform::bmRead) CheckMemoWritable(field);
  if (mode == platform::bmWrite) {
    return std::make_unique<TDbfBlobWriteStream>(this, field->FieldNo(), std::string());
  }
  std::string content;
  auto it = FMemoSlots.find(field->FieldNo());
  // A change not yet posted takes precedence over the memo file, so a field reads back what was
  // last written to it.
  if (it != FMemoSlots.end() && it->second.dirty) {
    content = it->second.content;
  } else {
    TRecordBuffer* b = GetCurrentRecordBuffer();
    if (b && FDbfFile && FDbfFile->MemoFile()) {
      const TDbfFieldDef& def = DbfDefOf(field);
      int32_t block = 0;
      if (FDbfFile->GetFieldDataFromDef(def, ftInteger, b->data() + kPrefix, &block, false) &&
          block > 0) {
        std::string raw;
        FDbfFile->MemoFile()->ReadMemo(block, raw);
        // Text memos are converted from the file's code page; binary ones must pass unchanged.
        content = IsTextMemo(field) ? Translate(raw, false) : raw;
      }
    }
  }
  if (mode == platform::bmRead) return std::make_unique<platform::TStringStream>(content);
  return std::make_unique<TDbfBlobWriteStream>(this, field->FieldNo(), content);
}

// Writes the pending memos and puts the resulting block numbers into the record, which is why it
// runs before the record is written. Old contents of blocks rewritten in place are collected in
// undo for InternalPost.
void TDbfTable::CommitMemos(uint8_t* record, std::vector<std::pair<int32_t, std::string>>& undo) {
  for (auto& [fieldNo, slot] : FMemoSlots) {
    if (!slot.dirty) continue;
    TField* field = nullptr;
    for (int i = 0; i < Fields().Count(); ++i) {
      if (Fields()[i].FieldNo() == fieldNo) field = &Fields()[i];
    }
    if (!field) continue;
    const int col = ColumnOf(field);
    const TDbfFieldDef& def = FDbfFile->FieldDefs().Items(col);
    TMemoFile* memo = FDbfFile->MemoFile();
    if (!memo) CheckMemoWritable(field);
    int32_t block = 0;
    FDbfFile->GetFieldDataFromDef(def, ftInteger, record, &block, false);
    if (block < 0) block = 0;
    std::string data = IsTextMemo(field) ? Translate(slot.content, true) : slot.content;
    std::string old;
    // Read before writing, because a rewrite in place destroys the old text. Its length is also
    // passed to WriteMemo.
    if (block > 0) memo->ReadMemo(block, old);
    const int32_t oldBlock = block;
    memo->ResetError();
    memo->WriteMemo(block, static_cast<int32_t>(old.size()), data);
    if (memo->WriteError()) {
      // An in-place rewrite that failed half-way: put the old text back.
      if (block == oldBlock && oldBlock > 0) {
        memo->ResetError();
        int32_t again = oldBlock;
        memo->WriteMemo(again, static_cast<int32_t>(old.size()), old);
      }
      memo->ResetError();
      throw EDbfWriteError(STRING_WRITE_ERROR);
    }
    // Just a rewrite under the same number needs an undo entry. When the memo went to a new block,
    // the record on disk still names the old one until it is written itself.
    if (block == oldBlock && oldBlock > 0) undo.emplace_back(oldBlock, std::move(old));
    // A field of 4 bytes stores the number 0 for no memo; a wider one is cleared instead.
    if (block > 0 || def.Size() == 4) {
      FDbfFile->SetFieldData(col, ftInteger, &block, record, false);
    } else {
      FDbfFile->SetFieldData(col, ftInteger, nullptr, record, false);
    }
    // Where the table has null flags, the field's flag must agree with the block number just
    // stored.
    if (FDbfFile->NullField() && def.NullPosition() >= 0) {
      FDbfFile->UpdateNullField(record, def, block > 0 ? unfClear : unfSet, nfNullFlag);
    }
    slot.dirty = false;
  }
  FMemoSlots.clear();
}

// --- editing ---------------------------------------------------------------

void TDbfTable::InternalInitRecord(TRecordBuffer& buffer) {
  // Zeroing also clears the prefix, so the new record has number 0 until InternalPost enters the
  // real one. InitRecord then lays out the record part.
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  if (FDbfFile && buffer.size() >= static_cast<size_t>(kPrefix + FDbfFile->RecordSize())) {
    FDbfFile->InitRecord(buffer.data() + kPrefix);
  }
}

// Locks the record before the user changes it. LockRecord also reads it into the active buffer, so
// the edit starts from what the file holds at that moment and not from an older copy.
void TDbfTable::InternalEdit() {
  CancelMemos();
  TRecordBuffer* b = ActiveBuffer();
  if (!b) DatabaseError(platform::SDatasetEmpty, this);
  int32_t rec = GetInt32(*b, 0);
  if (rec <= 0) rec = FCursorRecNo;
  FDbfFile->LockRecord(rec, b->data() + kPrefix);
  // Set after the lock succeeded: a number above 0 means a lock is held, which Post, Cancel or
  // Close has to release.
  FEditingRecNo = rec;
}

void TDbfTable::InternalInsert() {
  // Nothing is locked or reserved at this point; the record gets its number in InternalPost.
  CancelMemos();
}

// Both error flags are read before they are reset, so a failure is reported once and does not
// spoil the next operation.
void TDbfTable::CheckWriteErrors() {
  bool failed =
      FDbfFile->WriteError() || (FDbfFile->MemoFile() && FDbfFile->MemoFile()->WriteError());
  FDbfFile->ResetError();
  if (FDbfFile->MemoFile()) FDbfFile->MemoFile()->ResetError();
  if (failed) throw EDbfWriteError(STRING_WRITE_ERROR);
}

// Memos go first because the record must contain their block numbers, then the index keys, which
// can refuse the record, and the record last. If a step after the memos fails, the blocks
// rewritten in place get their old contents back and the exception goes on.
void TDbfTable::InternalPost() {
  platform::TDataSet::InternalPost();
  TRecordBuffer* b = ActiveBuffer();
  if (!b) DatabaseError(platform::SNotEditing, this);
  uint8_t* rec = b->data() + kPrefix;
  // An error flag left by an earlier operation would otherwise make CheckWriteErrors reject this
  // post.
  FDbfFile->ResetError();
  // Memos rewritten in place, with their old contents, to put back when the
  // record itself cannot be written.
  std::vector<std::pair<int32_t, std::string>> undo;
  CommitMemos(rec, undo);
  try {
    if (State() == platform::dsEdit) {
      // Keys move from the record as stored to the new one first; a refusal
      // leaves every index as it was and raises the key violation.
      std::vector<uint8_t> old(static_cast<size_t>(FDbfFile->RecordSize()));
      // The stored record supplies the old key values, since the active buffer already contains
      // the changes.
      FDbfFile->ReadRecordDirect(FEditingRecNo, old.data());
      UpdateKeys(FEditingRecNo, old.data(), rec);
      try {
        FDbfFile->UnlockRecord(FEditingRecNo, rec);
      } catch (...) {
        // Moves the keys back with the two records exchanged. FEditingRecNo stays set, as
        // UnlockRecord keeps the lock on a failed write, so the user can post again or cancel.
        UpdateKeys(FEditingRecNo, rec, old.data());
        throw;
      }
      FCursorRecNo = FEditingRecNo;
      FEditingRecNo = -1;
    } else {
      // Keys go in under the number the record will get; when another
      // process appended first, or autoincrement changed the record, they
      // are moved to the number and contents actually written.
      const int32_t predicted = FDbfFile->GetRecordCount() + 1;
      // A copy is needed because Insert may change rec: the keys must be removed with the values
      // under which they were entered.
      std::vector<uint8_t> keyed(rec, rec + FDbfFile->RecordSize());
      InsertKeys(predicted, rec);
      int32_t newRec = 0;
      try {
        newRec = FDbfFile->Insert(rec);
      } catch (...) {
        DeleteKeys(predicted, keyed.data());
        throw;
      }
      if (newRec != predicted || !std::equal(keyed.begin(), keyed.end(), rec)) {
        DeleteKeys(predicted, keyed.data());
        InsertKeys(newRec, rec);
      }
      FCursorRecNo = newRec;
      // The buffer now describes a stored record, so its prefix gets the final number and the flag
      // of an existing one.
      PutInt32(*b, 0, newRec);
      PutInt32(*b, 4, platform::bfCurrent);
      PutInt32(*b, 8, newRec);
    }
    CheckWriteErrors();
  } catch (...) {
    if (TMemoFile* memo = FDbfFile->MemoFile()) {
      for (auto& [block, content] : undo) {
        int32_t at = block;
        memo->WriteMemo(at, static_cast<int32_t>(content.size()), content);
      }
      memo->ResetError();
    }
    throw;
  }
}

void TDbfTable::InternalCancel() {
  CancelMemos();
  // The record on disk was not changed during the edit, so giving up the lock is enough.
  if (FDbfFile && FEditingRecNo > 0) FDbfFile->UnlockPage(FEditingRecNo);
  FEditingRecNo = -1;
}

// Deleting marks the record and leaves it in the file, so record numbers do not change. It is
// locked and read afresh first, so that the mark goes onto its present contents.
void TDbfTable::InternalDelete() {
  TRecordBuffer* b = ActiveBuffer();
  if (!b) DatabaseError(platform::SDatasetEmpty, this);
  int32_t recNo = GetInt32(*b, 0);
  if (recNo <= 0) recNo = FCursorRecNo;
  std::vector<uint8_t> rec(static_cast<size_t>(FDbfFile->RecordSize()));
  FDbfFile->LockRecord(recNo, rec.data());
  rec[0] = '*';
  try {
    FDbfFile->UnlockRecord(recNo, rec.data());
  } catch (...) {
    // UnlockRecord keeps the lock when its write fails; here no edit remains that would release it
    // later.
    FDbfFile->UnlockPage(recNo);
    throw;
  }
  // The indexes are told after the mark has been written, so a failed write leaves them untouched.
  for (auto& idx : FIndexFiles) idx->RecordDeleted(recNo, rec.data());
  CheckIndexWrites();
  FCursorRecNo = recNo;
}

// --- filters -----------------------------------------------------------------

void TDbfTable::SetFilterText(const std::string& text) {
  // Parsing comes first, so that a faulty text raises and the previous filter text stays. On a
  // closed table the text is taken unparsed, and InternalOpen parses it.
  if (Active() && !text.empty()) ParseFilter(text);  // raises EParserException
  platform::TDataSet::SetFilterText(text);
}

// The parser is created on first use and kept until the indexes are closed. The comparison options
// are taken from FilterOptions as they are at this moment.
void TDbfTable::ParseFilter(const std::string& text) {
  if (!FDbfFile) return;
  if (!FFilterParser) FFilterParser = std::make_unique<TDbfParser>(FDbfFile.get());
  FFilterParser->SetStringFieldMode(smAnsiTrim);
  FFilterParser->SetPartialMatch(!FilterOptions().Contains(platform::foNoPartialCompare));
  FFilterParser->SetCaseInsensitive(FilterOptions().Contains(platform::foCaseInsensitive));
  FFilterParser->ParseExpression(text);
  // A numeric or text result would have no meaning for FilterAccepts, which reads the logical
  // member; the expression is therefore removed before the error is raised.
  if (FFilterParser->GetResultType() != etBoolean) {
    FFilterParser->ClearExpressions();
    throw EParserException("The filter \"%s\" does not give a logical value.", text);
  }
}

// --- indexes -------------------------------------------------------------------

void TDbfTable::OpenIndexes() {
  FIndexFiles.clear();
  FIndexFile = nullptr;
  FProductionIndexOpen = false;
  FAddedTagDefs.clear();
  if (FStorage != stoFile || FDbfFile->ForceClose()) return;
  TDbfFileSystem& fs = FFileSystem ? *FFileSystem : DefaultFileSystem();
  // Index files are opened in the same kind of mode as the table; a mode other than read-only or
  // exclusive becomes shared.
  TPagedFileMode mode = FDbfFile->Mode() == pmReadOnly        ? pmReadOnly
                        : FDbfFile->Mode() == pmExclusiveOpen ? pmExclusiveOpen
                                                              : pmSharedOpen;
  auto open = [&](const std::string& path) -> std::unique_ptr<TIndexFile> {
    auto idx = std::make_unique<TIndexFile>(FDbfFile.get());
    idx->SetFileSystem(&fs);
    idx->SetFileName(path);
    idx->SetMode(mode);
    idx->OnLocaleError = OnLocaleError;
    idx->Open();
    // An index that asks to be closed is left out without a warning.
    if (idx->ForceClose()) return nullptr;
    return idx;
  };
  // The production index named by the header. A damaged one leaves the
  // table readable but not modifiable (its keys could not be kept current).
  if (!IsFoxProFamily(FDbfFile->DbfVersion()) && FDbfFile->Header()[28] != 0) {
    std::string mdx = ProductionIndexName(TableFileName());
    if (fs.Exists(mdx)) {
      try {
        if (auto idx = open(mdx)) {
          for (const std::string& tag : idx->GetIndexNames()) {
            // A definition the user already has under this name is kept. Just those added here are
            // noted in FAddedTagDefs, and CloseIndexes removes them again.
            if (FIndexDefs.GetIndexByName(tag)) continue;
            TDbfIndexDef& d = FIndexDefs.Add();
            d.IndexFile = tag;
            int i = idx->IndexOf(tag);
            d.SortField = idx->GetExpression(i);
            uint8_t f = idx->GetFlags(i);
            if (f & kIndexDescending) d.Options.Include(platform::ixDescending);
            if (f & (kIndexUnique | kIndexDistinct)) d.Options.Include(platform::ixUnique);
            FAddedTagDefs.push_back(tag);
          }
          // A production index that cannot be edited still serves for reading, but leaves the flag
          // false, and GetCanModify depends on it.
          if (!idx->NoEdit()) FProductionIndexOpen = true;
          FIndexFiles.push_back(std::move(idx));
        }
      } catch (const EDbfError& e) {
        FProductionIndexOpen = false;
        AddWarning(platform::Format(
            "The index \"%s\" is not used (the table reads in natural order): %s", mdx, e.what()));
      }
    }
  }
  // Single-key files listed in IndexDefs (names with an extension). One
  // that is missing was asked for in vain; a damaged one is dropped.
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    const std::string& name = FIndexDefs.Items(i).IndexFile;
    // A name without a dot is a tag of the production index, dealt with above.
    if (name.find('.') == std::string::npos) continue;
    std::string path = IndexPathNear(TableFileName(), name);
    if (!fs.Exists(path)) throw EDbfError(STRING_CANNOT_OPEN_INDEX, path);
    try {
      if (auto idx = open(path)) FIndexFiles.push_back(std::move(idx));
    } catch (const EDbfError& e) {
      // Its keys could not be kept current: the table is not modifiable.
      FForceReadOnly = true;
      AddWarning(platform::Format("The index \"%s\" is not used: %s", path, e.what()));
    }
  }
}

// Drops the selected index and the parser before the files they belong to. An error in closing one
// file must not keep the others open.
void TDbfTable::CloseIndexes() {
  FIndexFile = nullptr;
  FFilterParser.reset();
  for (auto& idx : FIndexFiles) {
    try {
      idx->Close();
    } catch (...) {
    }
  }
  FIndexFiles.clear();
  FProductionIndexOpen = false;
  // Tag definitions taken from the production index go with it.
  for (const std::string& tag : FAddedTagDefs) {
    // Rebuilds the list without this tag by copying the remaining definitions out and back, which
    // keeps their order.
    TDbfIndexDefs kept;
    for (int i = 0; i < FIndexDefs.Count(); ++i) {
      if (FIndexDefs.Items(i).IndexFile == tag) continue;
      TDbfIndexDef& d = kept.Add();
      d = FIndexDefs.Items(i);
    }
    FIndexDefs.Clear();
    for (int i = 0; i < kept.Count(); ++i) FIndexDefs.Add() = kept.Items(i);
  }
  FAddedTagDefs.clear();
}

// Looks for the wanted index among the open files and makes it current. If none matches,
// FIndexName is emptied and the table runs in natural order.
void TDbfTable::SelectIndex() {
  std::string name = FIndexName;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(name.begin());
  FIndexFile = nullptr;
  if (!name.empty()) {
    for (auto& idx : FIndexFiles) {
      bool match = idx->IndexOf(name) >= 0;
      // A single-key file may also be named by its file name; directory and case do not count, so
      // "idx/NAME.NDX" finds "name.ndx".
      if (!match && !idx->IsMdx()) {
        std::string base = idx->FileName();
        size_t slash = base.find_last_of('/');
        if (slash != std::string::npos) base = base.substr(slash + 1);
        std::string want = name;
        slash = want.find_last_of('/');
        if (slash != std::string::npos) want = want.substr(slash + 1);
        match = platform::SameText(base, want);
      }
      if (match) {
        if (idx->IsMdx()) idx->SetIndexName(name);
        FIndexFile = idx.get();
        break;
      }
    }
  }
  if (!FIndexFile) {
    FIndexName.clear();
    return;
  }
  // A range left from an earlier use of this index would hide records. After it is lifted the
  // index is placed on the current record, so changing the order keeps the position.
  FIndexFile->CancelRange();
  if (FCursorRecNo > 0) {
    FIndexFile->SetPhysicalRecNo(FCursorRecNo);
  } else {
    FIndexFile->First();
  }
}

// The limits must already be in the form of the index's keys, as UpdateRange prepares them.
// Without an active index the call does nothing. Moving to the first record brings the cursor
// inside the range.
void TDbfTable::SetRangeBuffer(const std::string& low, const std::string& high) {
  if (!FIndexFile) return;
  FIndexFile->SetRange(low, high);
  if (Active()) First();
}

void TDbfTable::CancelRange() {
  if (!FIndexFile) return;
  FIndexFile->CancelRange();
  if (Active()) First();
}

// Every index definition of a new table becomes a tag of the production
// index (a name without extension) or a .ndx file of its own.
void TDbfTable::CreateIndexFiles(TDbfFile& file) {
  std::unique_ptr<TIndexFile> mdx;
  for (int i = 0; i < FIndexDefs.Count(); ++i) {
    const TDbfIndexDef& d = FIndexDefs.Items(i);
    uint8_t flags = 0;
    if (d.Options.Contains(platform::ixDescending)) flags |= kIndexDescending;
    if (d.Options.Contains(platform::ixUnique)) flags |= kIndexUnique;
    auto create = [&](const std::string& path) {
      auto idx = std::make_unique<TIndexFile>(&file);
      idx->SetFileSystem(FFileSystem);
      idx->SetFileName(path);
      idx->SetMode(pmExclusiveCreate);
      idx->Open();
      return idx;
    };
    if (d.IndexFile.find('.') != std::string::npos) {
      auto ndx = create(IndexPathNear(TableFileName(), d.IndexFile));
      ndx->CreateIndex(d.SortField, d.IndexFile, flags);
      ndx->Close();
      continue;
    }
    // Created with the first tag, so a table with single-key files alone gets no production index.
    if (!mdx) mdx = create(ProductionIndexName(TableFileName()));
    mdx->CreateIndex(d.SortField, d.IndexFile, flags);
  }
  if (mdx) {
    mdx->Close();
    // OpenIndexes looks for the production index only when this byte is not 0, so the header is
    // written again once the index is complete.
    file.Header()[28] = 1;
    file.WriteHeader();
  }
}

// Restricts this table to the records belonging to the master's current one. The master's key
// expression is evaluated on its record buffer, and the result serves as both limits of the range:
// a master value "C01" leaves the records with key "C01". Without an open master, key fields or an
// active index nothing changes.
void TDbfTable::UpdateRange() {
  auto* master = dynamic_cast<TDbfTable*>(FMasterSource);
  if (!master || master == this || !master->Active() || !master->DbfFile() ||
      FMasterFields.empty() || !FIndexFile || !Active())
    return;
  TRecordBuffer* b = master->GetCurrentRecordBuffer();
  if (!b || b->size() < static_cast<size_t>(kPrefix + master->DbfFile()->RecordSize())) return;
  TDbfParser parser(master->DbfFile());
  parser.SetStringFieldMode(smRaw);
  parser.ParseExpression(FMasterFields);
  TExprValue v = parser.ExtractFromBuffer(b->data() + kPrefix);
  std::string key;
  if (v.type == etString) {
    // Text moves between the two tables' code pages when they differ.
    int from = master->DbfFile()->UseCodePage(), to = FDbfFile->UseCodePage();
    key = from == to ? v.s : FromUtf8(to, ToUtf8(from, v.s));
    // The range limit must not be longer than a key of the index.
    if (static_cast<int>(key.size()) > FIndexFile->GetKeyLen()) key.resize(FIndexFile->GetKeyLen());
  } else {
    key = FIndexFile->PrepareKey(v);
  }
  SetRangeBuffer(key, key);
}

// Goes through the whole list even after finding an error, so that no file carries its flag into
// the next operation.
void TDbfTable::CheckIndexWrites() {
  bool failed = false;
  for (auto& idx : FIndexFiles) {
    failed = failed || idx->WriteError();
    idx->ResetError();
  }
  if (failed) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR);
}

// Either each index file accepts the key or the ones done so far give it up: when the third file
// refuses, the key is deleted from the first two.
void TDbfTable::InsertKeys(int32_t recNo, const uint8_t* rec) {
  for (size_t i = 0; i < FIndexFiles.size(); ++i) {
    bool ok = false;
    try {
      ok = FIndexFiles[i]->Insert(recNo, rec);
    } catch (...) {
      // A key expression that raises: the files done so far give the key up.
      for (size_t j = 0; j < i; ++j) FIndexFiles[j]->Delete(recNo, rec);
      throw;
    }
    if (!ok) {
      for (size_t j = 0; j < i; ++j) FIndexFiles[j]->Delete(recNo, rec);
      // A failed write is reported as such; if there was none, the refusal is a key violation and
      // InsertError reports it.
      CheckIndexWrites();
      FIndexFiles[i]->InsertError();
    }
  }
  CheckIndexWrites();
}

void TDbfTable::DeleteKeys(int32_t recNo, const uint8_t* rec) {
  for (auto& idx : FIndexFiles) idx->Delete(recNo, rec);
  CheckIndexWrites();
}

// Works as InsertKeys does, except that files already changed are restored by an update with old
// and new record exchanged.
void TDbfTable::UpdateKeys(int32_t recNo, const uint8_t* oldRec, const uint8_t* newRec) {
  for (size_t i = 0; i < FIndexFiles.size(); ++i) {
    bool ok = false;
    try {
      ok = FIndexFiles[i]->Update(recNo, oldRec, newRec);
    } catch (...) {
      for (size_t j = 0; j < i; ++j) FIndexFiles[j]->Update(recNo, newRec, oldRec);
      throw;
    }
    if (!ok) {
      for (size_t j = 0; j < i; ++j) FIndexFiles[j]->Update(recNo, newRec, oldRec);
      CheckIndexWrites();
      FIndexFiles[i]->InsertError();
    }
  }
  CheckIndexWrites();
}

void TDbfTable::SetFiltered(bool v) {
  platform::TDataSet::SetFiltered(v);
}

// --- creating ---------------------------------------------------------------

void TDbfTable::CreateTable() {
  TDbfFieldDefs defs(LevelToVersion(FTableLevel));
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const platform::TFieldDef& fd = FieldDefs()[i];
    TDbfFieldDef& d = defs.AddFieldDef();
    d.SetFieldName(fd.Name());
    d.SetFieldType(fd.DataType());
    // A type without a native letter cannot be stored at this table level.
    if (d.NativeFieldType() == 0) {
      throw EDbfError(STRING_FIELD_NOT_SUPPORTED, fd.Name(), static_cast<int>(fd.DataType()));
    }
    // Currency and BCD fields keep the width that their type has set, whatever size the definition
    // names.
    if (fd.Size() > 0 && fd.DataType() != ftCurrency && fd.DataType() != ftBCD) {
      d.SetRawSizePrecision(fd.Size(), fd.Precision());
      d.CheckSizePrecision();
    } else if (fd.Precision() > 0) {
      d.SetPrecision(fd.Precision());
    }
    d.SetRequired(fd.Required());
  }
  CreateTableEx(defs);
}

void TDbfTable::CreateTableEx(const TDbfFieldDefs& defs) {
  // InternalOpen creates a missing table while the data set is opening; that state must not be
  // rejected as active.
  if (Active() && State() != platform::dsOpening) CheckInactive();
  TXBaseVersion version = LevelToVersion(FTableLevel);
  auto file = std::make_unique<TDbfFile>();
  file->SetFileSystem(FFileSystem);
  if (FStorage == stoMemory) {
    // The streams made here are owned by the table and stay set as its streams, so the contents
    // remain after the creating file object is closed and the following open finds them.
    if (!FUserTableStream) {
      FOwnedStreams.push_back(std::make_unique<TDbfMemoryStream>());
      FUserTableStream = FOwnedStreams.back().get();
    }
    if (!FUserMemoStream) {
      FOwnedStreams.push_back(std::make_unique<TDbfMemoryStream>());
      FUserMemoStream = FOwnedStreams.back().get();
    }
    file->SetStream(FUserTableStream);
    file->SetMemoStream(FUserMemoStream);
    file->SetFileName(FTableName);
    file->SetMode(pmMemoryCreate);
  } else {
    file->SetFileName(TableFileName());
    file->SetMode(pmExclusiveCreate);
  }
  file->SetDbfVersion(version);
  file->SetBackLink(FBackLink);
  try {
    file->Open();
    file->FinishCreate(defs, IsFoxProFamily(version) ? 64 : 512);
    // Needs the finished table, since the index files are built on its TDbfFile. Memory tables get
    // no index files.
    if (FStorage == stoFile) CreateIndexFiles(*file);
    file->Close();
  } catch (...) {
    std::string memoName;
    // Closed before removal, so that a half-made table and its companions do not remain on disk.
    // The memo file may carry either extension in either case, so the four names are tried.
    file->Close();
    if (FStorage == stoFile) {
      TDbfFileSystem& fs = FFileSystem ? *FFileSystem : DefaultFileSystem();
      fs.Remove(TableFileName());
      fs.Remove(ProductionIndexName(TableFileName()));
      std::string base = TableFileName();
      size_t dot = base.find_last_of('.');
      if (dot != std::string::npos) base.resize(dot);
      fs.Remove(base + ".dbt");
      fs.Remove(base + ".fpt");
      fs.Remove(base + ".DBT");
      fs.Remove(base + ".FPT");
    }
    throw;
  }
}

// --- string fields ---------------------------------------------------------------

std::string TDbfStringField::AsString() const {
  auto* t = dynamic_cast<TDbfTable*>(DataSet());
  if (!t || !t->Active()) return std::string();
  return t->GetFieldText(this);
}

platform::TVariant TDbfStringField::Value() const {
  auto* t = dynamic_cast<TDbfTable*>(DataSet());
  // Outside an open table (and for a field not of the string type) the
  // general null test and text answer.
  if (!t || !t->Active() || DataType() != ftString) return platform::TStringField::Value();
  return t->GetStringFieldValue(this);
}

void TDbfStringField::SetAsString(const std::string& v) {
  // TDbfTable::SetFieldData takes a string buffer as NUL-terminated text, hence the C string.
  SetData(v.c_str());
}

}  // namespace lum::dbf
