/*
 * Splits one run of a report over sorted data into many documents, one for each run of
 * neighbouring records that give the same value of a burst expression. TLumReportBurst reads the
 * source once, copies the records of one burst into a TLumReportBurstData bound to the report in
 * the source's place, and hands the report to the caller's render function, which asks back for
 * the output stream. TLumBurstPattern turns value, number and page count into the file's path,
 * with the value first made fit for a file name by BurstSafeName. TManifest gets a line after each
 * committed file, and ReadManifest reads an earlier manifest back so that a resumed run can keep
 * files whose hash still matches. Source, parser and record number move together, so Run must
 * evaluate the expression after each step of the source.
 */
#include "report/burst/lumreportburst.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "expr/lumexprpars.h"
#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/outputfile.h"
#include "platform/sha256.h"
#include "platform/strutils.h"
#include "platform/textformat.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportpage.h"

namespace lum::report {

namespace {

constexpr size_t kMaxSafeNameBytes = 200;

// Length of the valid UTF-8 sequence at s[i], 0 when the bytes there are not one.
size_t Utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // C0 and C1 are left out because they could only start overlong forms. The lead byte gives its
  // low bits and each following byte six more: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as invalid, and the loop below can read its
  // bytes without checking the length again.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// The text with every byte outside valid UTF-8 replaced by U+FFFD (JSON
// texts must be UTF-8).
std::string ValidUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t n = Utf8Length(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Only one byte is passed over, so a valid character right after a bad byte survives. A
      // three-byte character cut after two bytes gives two replacement characters.
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string Errno(int err) {
  return std::strerror(err);
}

// Creates `dir` and the folders above it that are missing.
void ForceDirectories(const std::string& dir) {
  // An empty name comes from a path without a folder part, so there is nothing to create. The
  // recursion below ends there, at an existing folder, or at a name that is its own parent.
  if (dir.empty() || platform::DirectoryExists(dir)) return;
  const std::string parent = platform::ExtractFileDir(platform::ExcludeTrailingPathDelimiter(dir));
  if (!parent.empty() && parent != dir) ForceDirectories(parent);
  // EEXIST is no error: another process, such as a second shard, may create the folder between the
  // check above and this call. The name may also belong to a plain file, which the check below
  // tells apart.
  if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
    throw platform::EFCreateError("Cannot create the folder \"" + dir + "\": " + Errno(errno));
  if (!platform::DirectoryExists(dir))
    throw platform::EFCreateError("Cannot create the folder \"" + dir + "\": not a folder");
}

// The absolute path of a folder with symbolic links resolved; an empty name means the current
// folder. realpath needs the folder to exist, so callers create it or check for the file first.
std::string RealDir(const std::string& dir) {
  char buf[PATH_MAX];
  if (::realpath(dir.empty() ? "." : dir.c_str(), buf) == nullptr)
    throw platform::EFOpenError("Cannot resolve the folder \"" + dir + "\": " + Errno(errno));
  return buf;
}

// `path` relative to the folder `base` (both existing; symbolic links resolved).
std::string RelativePath(const std::string& base, const std::string& path) {
  const std::string from = RealDir(base);
  // Only the folder is resolved, not the file name: a file that is itself a symbolic link keeps
  // its own name in the result.
  const std::string to =
      platform::IncludeTrailingPathDelimiter(RealDir(platform::ExtractFileDir(path))) +
      platform::ExtractFileName(path);
  auto split = [](const std::string& p) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= p.size()) {
      size_t slash = p.find('/', start);
      if (slash == std::string::npos) slash = p.size();
      if (slash > start) parts.push_back(p.substr(start, slash - start));
      start = slash + 1;
    }
    return parts;
  };
  const std::vector<std::string> a = split(from), b = split(to);
  // The bound common + 1 < b.size() keeps the file name out of the common part, so the result is
  // never empty. From /a/out to /a/files/x.pdf one part is common, which gives "../" for out and
  // then "files/x.pdf".
  size_t common = 0;
  while (common < a.size() && common + 1 < b.size() && a[common] == b[common]) ++common;
  std::string rel;
  for (size_t k = common; k < a.size(); ++k) rel += "../";
  for (size_t k = common; k < b.size(); ++k) rel += b[k] + (k + 1 < b.size() ? "/" : "");
  return rel;
}

// The hash of a stream's bytes, read from its start.
std::string StreamSha256(platform::TStream& s) {
  // Moves the stream's position and does not restore it, so hash only after the document is
  // completely written.
  s.Seek(0, platform::soBeginning);
  platform::TSHA256 h;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const int64_t n = s.Read(buf.data(), static_cast<int64_t>(buf.size()));
    if (n <= 0) break;
    h.Update(buf.data(), static_cast<size_t>(n));
  }
  return h.FinalHex();
}

// The hash of a file, or "" when it cannot be read.
std::string FileSha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  platform::TSHA256 h;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    // A failed read gives "" and not the hash of the part read so far, which would look like a
    // real hash of other contents.
    if (n < 0) {
      ::close(fd);
      return {};
    }
    if (n == 0) break;
    h.Update(buf.data(), static_cast<size_t>(n));
  }
  ::close(fd);
  return h.FinalHex();
}

// A formula result as the text a group condition compares.
std::string ResultText(const expr::TLumExpressionResult& r) {
  // Run compares these texts to find where a burst ends, and the same text goes into the file name
  // and the manifest. Two results with the same text therefore belong to one burst.
  switch (r.ResultType) {
    case expr::rtBoolean:
      return r.ResBoolean ? "True" : "False";
    case expr::rtInteger:
      return platform::IntToStr(r.ResInteger);
    case expr::rtFloat:
      return platform::FloatToStr(r.ResFloat);
    case expr::rtDateTime:
      // The time of day is dropped, so 08:00 and 17:30 of one day both give, say, 2024-03-01 and
      // stay in one burst.
      return platform::FormatDateTime("yyyy-mm-dd", r.ResDateTime);
    case expr::rtString:
      return r.ResString;
    case expr::rtCurrency:
      return platform::CurrToStr(r.ResCurrency);
  }
  return {};
}

// Excerpt of a value for messages.
std::string Shown(const std::string& value) {
  const std::string v = ValidUtf8(value);
  return platform::JsonQuote(v.size() > 80 ? v.substr(0, 77) + "..." : v);
}

// The manifest: one line per finished file, written as it finishes.
class TManifest {
 public:
  // An empty path leaves the handle at -1: the manifest is then inactive, and Add and Sync do
  // nothing. Opening empties an existing file, so an earlier manifest must be read before this
  // object is made.
  explicit TManifest(const std::string& path) : FPath(path) {
    if (path.empty()) return;
    ForceDirectories(platform::ExtractFileDir(path));
    FHandle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0)
      throw platform::EFCreateError("Cannot write the manifest \"" + path + "\": " + Errno(errno));
  }
  ~TManifest() {
    if (FHandle >= 0) ::close(FHandle);
  }
  TManifest(const TManifest&) = delete;
  TManifest& operator=(const TManifest&) = delete;

  bool Active() const { return FHandle >= 0; }
  // Forces the lines written so far to disk.
  void Sync() {
    if (FHandle >= 0 && ::fsync(FHandle) != 0)
      throw platform::EWriteError("Cannot write the manifest \"" + FPath + "\": " + Errno(errno));
  }
  std::string Folder() const {
    const std::string dir = platform::ExtractFileDir(FPath);
    return dir.empty() ? "." : dir;
  }
  // Writes straight to the file without a buffer of its own, so a run that stops loses no lines of
  // earlier bursts still held in the process. The loop carries on after a short write, and a write
  // that takes nothing is reported as a full disk.
  void Add(const TLumBurstEntry& e) {
    if (FHandle < 0) return;
    const std::string line = BurstManifestLine(e) + "\n";
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(FHandle, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw platform::EWriteError("Cannot write the manifest \"" + FPath +
                                    "\": " + Errno(n < 0 ? errno : ENOSPC));
      done += static_cast<size_t>(n);
    }
  }

 private:
  std::string FPath;
  int FHandle = -1;
};

// The entries of an earlier manifest by burst number; lines that do not
// parse (the last one of an interrupted run) are passed over.
std::unordered_map<int64_t, TLumBurstEntry> ReadManifest(const std::string& path) {
  std::unordered_map<int64_t, TLumBurstEntry> entries;
  if (!platform::FileExists(path)) return entries;
  const std::string text = platform::ReadRegularFile(path, int64_t{1} << 30, "manifest", "");
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // With false as the last argument a bad line gives a discarded value instead of an exception.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) continue;
    try {
      TLumBurstEntry e;
      e.Index = j.at("index").get<int64_t>();
      e.Value = j.at("value").get<std::string>();
      e.File = j.at("file").get<std::string>();
      e.Pages = j.at("pages").get<int>();
      e.Records = j.at("records").get<int64_t>();
      e.Sha256 = j.at("sha256").get<std::string>();
      // When an index is listed twice, the later line wins.
      entries[e.Index] = std::move(e);
    } catch (const nlohmann::json::exception&) {
      // An entry with a key missing or of another type is not one to keep.
    }
  }
  return entries;
}

}  // namespace

// ---- names ----------------------------------------------------------------------

std::string BurstSafeName(std::string_view value) {
  // Works in one pass over the characters, then trims and shortens. "A/B: 1. " becomes "A_B_ 1. "
  // and then "A_B_ 1". Different values can end as one name ("a/b" and "a:b" both give "a_b"),
  // which Run has to catch.
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    const size_t n = Utf8Length(value, i);
    const unsigned char c = static_cast<unsigned char>(value[i]);
    // The control characters U+0080 to U+009F are C2 80 to C2 9F in UTF-8. Testing n == 2 first
    // guarantees that the second byte exists.
    const bool c1 = n == 2 && c == 0xC2 && static_cast<unsigned char>(value[i + 1]) < 0xA0;
    if (n == 0 || c1 || c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) {
      out += '_';
      // A bad byte is replaced singly, while a control character of two bytes gives one
      // underscore.
      i += n == 0 ? 1 : n;
    } else {
      out.append(value.substr(i, n));
      i += n;
    }
  }
  // Leading and trailing dots and spaces go, so "." and ".." cannot come out as names. An empty
  // value, or one of nothing but dots and spaces, becomes "_".
  const size_t first = out.find_first_not_of(". ");
  if (first == std::string::npos) return "_";
  const size_t last = out.find_last_not_of(". ");
  out = out.substr(first, last - first + 1);
  if (out.size() > kMaxSafeNameBytes) {
    // out[cut] is the first byte to be dropped; while it continues a character, the cut moves back
    // to that character's start. A two-byte character at bytes 199 and 200 is dropped whole,
    // leaving 199 bytes.
    size_t cut = kMaxSafeNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

// Checks the whole pattern before any data is read, and notes which placeholders occur so that Run
// knows what keeps the paths apart. An opening brace without a closing one is refused like an
// unknown name; a closing brace on its own is plain text.
TLumBurstPattern::TLumBurstPattern(std::string pattern) : FPattern(std::move(pattern)) {
  for (size_t i = 0; i < FPattern.size(); ++i) {
    if (FPattern[i] != '{') continue;
    const size_t close = FPattern.find('}', i);
    const std::string name =
        FPattern.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
    if (close != std::string::npos && name == "value")
      FHasValue = true;
    else if (close != std::string::npos && name == "index")
      FHasIndex = true;
    else if (close != std::string::npos && name == "page_count")
      FHasPageCount = true;
    else
      throw EReportBurstError("The output pattern \"" + FPattern +
                              "\" has an unknown placeholder at \"" + FPattern.substr(i) +
                              "\": it takes {value}, {index} and {page_count}");
    i = close;
  }
}

// Relies on the constructor's check: each opening brace has its closing one, and a name that is
// neither value nor index must be page_count. "out/{index}-{value}.pdf" with 7 and "Bonn" gives
// "out/000007-Bonn.pdf". Inserted text is not scanned again, so braces in a value stay as they
// are.
std::string TLumBurstPattern::Expand(const std::string& safeValue, int64_t index,
                                     int pageCount) const {
  std::string out;
  for (size_t i = 0; i < FPattern.size(); ++i) {
    if (FPattern[i] != '{') {
      out += FPattern[i];
      continue;
    }
    const size_t close = FPattern.find('}', i);
    const std::string name = FPattern.substr(i + 1, close - i - 1);
    if (name == "value") {
      out += safeValue;
    } else if (name == "index") {
      std::string digits = std::to_string(index);
      // Six digits make the names sort in burst order up to 999999; longer numbers are kept whole.
      if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
      out += digits;
    } else {
      out += std::to_string(pageCount);
    }
    i = close;
  }
  return out;
}

// The keys and their types must match what ReadManifest asks for, or a resumed run passes the line
// over and renders the burst again.
std::string BurstManifestLine(const TLumBurstEntry& e) {
  return "{\"index\":" + std::to_string(e.Index) +
         ",\"value\":" + platform::JsonQuote(ValidUtf8(e.Value)) +
         ",\"file\":" + platform::JsonQuote(ValidUtf8(e.File)) +
         ",\"pages\":" + std::to_string(e.Pages) + ",\"records\":" + std::to_string(e.Records) +
         ",\"sha256\":\"" + e.Sha256 + "\"}";
}

// ---- the stand-in ---------------------------------------------------------------------

TLumReportBurstData::TLumReportBurstData(TLumReportData& source)
    : TLumReportData(nullptr), FSource(source) {
  // Takes over the source's name and its fields in the same order. The name lets BindDataByName
  // put this object in the source's place, and the order lets one index serve for both field
  // lists.
  SetName(source.Name());
  TLumReportDataFields& from = *source.DataFields();
  for (int i = 0; i < from.Count(); ++i)
    DataFields()->AddField(from.Fields(i)->FieldName(), from.Fields(i)->FieldKind());
  FWidth = static_cast<size_t>(from.Count());
}

void TLumReportBurstData::ClearRecords() {
  FValues.clear();
  FPos = 0;
}

// Copies the record the source stands on to the end of FValues, which holds the records one after
// another, FWidth values each. A changed field count would shift every later value into a wrong
// column, hence the check.
void TLumReportBurstData::AppendSourceRecord() {
  TLumReportDataFields& from = *FSource.DataFields();
  if (static_cast<size_t>(from.Count()) != FWidth)
    throw EReportBurstError("%s: the fields changed while the data was read", Name());
  for (size_t i = 0; i < FWidth; ++i) FValues.push_back(from.Fields(static_cast<int>(i))->Value());
}

// Without fields there is no width to divide by, so the count is 0.
int64_t TLumReportBurstData::RecordCount() const {
  return FWidth == 0 ? 0 : static_cast<int64_t>(FValues.size() / FWidth);
}

// An unknown field, or a position past the last record, gives an empty value and no error.
void TLumReportBurstData::DoGetValue(const std::string& fieldName, platform::TVariant& value) {
  const int i = DataFields()->IndexOfField(fieldName);
  if (i < 0 || FPos >= RecordCount()) {
    value = platform::TVariant();
    return;
  }
  // The value's place is record times width plus field: with three fields, field 1 of record 2 is
  // at 2 * 3 + 1 = 7, all counted from 0.
  value = FValues[static_cast<size_t>(FPos) * FWidth + static_cast<size_t>(i)];
}

// Spares the search by name when the field belongs to this object, since its index is then the
// column. A field of another list, or one added after construction, goes through the lookup by
// name.
void TLumReportBurstData::DoGetFieldValue(const TLumReportDataField& field,
                                          platform::TVariant& value) {
  const int i = field.Index();
  if (field.Fields() != DataFields() || i < 0 || static_cast<size_t>(i) >= FWidth) {
    DoGetValue(field.FieldName(), value);
    return;
  }
  if (FPos >= RecordCount()) {
    value = platform::TVariant();
    return;
  }
  value = FValues[static_cast<size_t>(FPos) * FWidth + static_cast<size_t>(i)];
}

// ---- the burst run ----------------------------------------------------------------------

class TLumReportBurst::TImpl {
 public:
  TImpl(TLumCustomReport& report, TLumReportData& source, TLumBurstSettings settings)
      : Report(report), Source(source), S(std::move(settings)), Pattern(S.Pattern) {}

  TLumCustomReport& Report;
  TLumReportData& Source;
  // Must stay declared before Pattern: members are initialised in this order, and Pattern is built
  // from S.Pattern after the settings have been moved in.
  TLumBurstSettings S;
  TLumBurstPattern Pattern;
  expr::TLumExpressionParser Parser;

  // Makes each source field a variable named "Source.Field", or just "Field" when the source has
  // no name. The variables hold no values: the callback asks the field at each evaluation, so the
  // result follows the source's current record.
  void PrepareFormula() {
    Parser.SetBuiltIns(expr::AllBuiltInCategories());
    expr::TLumExprIdentifierDefs& ids = Parser.Identifiers();
    ids.AddStringVariable("AUTHOR", Report.Author());
    ids.AddStringVariable("TITLE", Report.Title());
    TLumReportDataFields& fields = *Source.DataFields();
    for (int f = 0; f < fields.Count(); ++f) {
      TLumReportDataField* field = fields.Fields(f);
      const std::string name =
          Source.Name().empty() ? field->FieldName() : Source.Name() + "." + field->FieldName();
      field->SetOnGetUsePrevValue(nullptr);
      // A kind without an entry in this list is treated as a string, and names are cut to 255
      // bytes.
      field->SetExprIdentifierDef(
          ids.AddVariable(name.size() > 255 ? name.substr(0, 255) : name,
                          field->FieldKind() == rfkBoolean    ? expr::rtBoolean
                          : field->FieldKind() == rfkInteger  ? expr::rtInteger
                          : field->FieldKind() == rfkFloat    ? expr::rtFloat
                          : field->FieldKind() == rfkDateTime ? expr::rtDateTime
                          : field->FieldKind() == rfkCurrency ? expr::rtCurrency
                                                              : expr::rtString,
                          [field](expr::TLumExpressionResult& r, const std::string& n) {
                            field->GetRTValue(r, n);
                          }));
    }
    try {
      Parser.SetExpression(S.Expression);
      if (Parser.ExprNode() == nullptr) throw EReportBurstError("empty expression");
    } catch (const platform::Exception& e) {
      throw EReportBurstError("The burst expression \"" + S.Expression + "\": " + e.Message());
    }
  }

  // Takes the parser's definitions out of the source's fields, which are not owned here and must
  // not keep them once the parser is gone. Repeating it does no harm, as it only sets null again.
  void ReleaseFormula() {
    TLumReportDataFields& fields = *Source.DataFields();
    for (int f = 0; f < fields.Count(); ++f) fields.Fields(f)->SetExprIdentifierDef(nullptr);
  }

  // Evaluates for the record the source stands on; `record` serves only the message, so the caller
  // must keep the two in step.
  std::string Evaluate(int64_t record) {
    try {
      expr::TLumExpressionResult r;
      Parser.EvaluateExpression(r);
      return ResultText(r);
    } catch (const platform::Exception& e) {
      throw EReportBurstError("The burst expression \"" + S.Expression + "\" failed on record " +
                              std::to_string(record) + ": " + e.Message());
    }
  }
};

TLumReportBurst::TLumReportBurst(TLumCustomReport& report, TLumReportData& source,
                                 TLumBurstSettings settings)
    : FImpl(std::make_unique<TImpl>(report, source, std::move(settings))) {
  // Checked before the source is opened or the report is rebound, so a refused shard leaves both
  // untouched.
  if (FImpl->S.ShardCount < 1 || FImpl->S.ShardIndex < 0 ||
      FImpl->S.ShardIndex >= FImpl->S.ShardCount)
    throw EReportBurstError("A shard is I/N with 0 <= I < N");
  // Opened first because the constructor of TLumReportBurstData copies the field list as it stands
  // at that moment.
  source.Open();
  FStandIn = std::make_unique<TLumReportBurstData>(source);
  report.BindDataByName(FStandIn.get());
}

// Covers a run that ended with an exception before its own release; the body runs while FImpl and
// its parser still exist.
TLumReportBurst::~TLumReportBurst() {
  FImpl->ReleaseFormula();
}

// Looks one record ahead: at the top of the outer loop the source stands on the first record of
// the next burst, `record` is its number counted from 1, and `current` is its value. Data without
// records gives no bursts and no files, only an empty manifest if one is asked for.
TLumBurstSummary TLumReportBurst::Run(const TLumBurstRender& render) {
  TImpl& m = *FImpl;
  TLumBurstSummary sum;
  m.PrepareFormula();

  // Must be read before the next object is built, which empties the same file.
  std::unordered_map<int64_t, TLumBurstEntry> old;
  if (m.S.Resume && !m.S.Manifest.empty()) old = ReadManifest(m.S.Manifest);
  TManifest manifest(m.S.Manifest);

  std::unordered_map<std::string, int64_t> firstRecord;      // value -> its first record
  std::unordered_map<std::string, std::string> valueOfSafe;  // safe name -> value
  // Folders that got files: synced once at the end rather than each file
  // on its own (most of a run's time went to one fsync per file).
  std::set<std::string> folders;

  TLumReportData& source = m.Source;
  source.First();
  int64_t record = 1;
  bool more = !source.Eof();
  std::string current = more ? m.Evaluate(record) : std::string();
  int64_t index = 0;
  while (more) {
    ++index;
    const std::string value = current;
    const int64_t first = record;
    // Each value may form one run only. With A, A, B, A the value A fails to enter a second time
    // at record 4, and the message names record 1 as its first.
    auto [it, isNew] = firstRecord.emplace(value, first);
    if (!isNew)
      throw EReportBurstError(
          "The burst value " + Shown(value) + " of record " + std::to_string(first) +
          " comes back after other values (first at record " + std::to_string(it->second) +
          "): sort the data by the burst expression");
    const std::string safe = BurstSafeName(value);
    // Without {value} the name is not part of the path, so equal names do no harm.
    if (m.Pattern.HasValue()) {
      auto [s, fresh] = valueOfSafe.emplace(safe, value);
      if (!fresh)
        throw EReportBurstError("The burst values " + Shown(s->second) + " and " + Shown(value) +
                                " give the same file name \"" + safe + "\"");
    }
    // Known only once a second burst turns up: a pattern without either placeholder is fine for
    // data that gives a single burst. This and the checks above come before the shard test, so
    // they apply to bursts of other shards too.
    if (index == 2 && !m.Pattern.HasValue() && !m.Pattern.HasIndex())
      throw EReportBurstError("The output pattern \"" + m.Pattern.Text() +
                              "\" has neither {value} nor {index}, but the data gives more than "
                              "one burst (the second, " +
                              Shown(value) + ", starts at record " + std::to_string(first) + ")");
    // Bursts are dealt out in turn: with 3 shards, shard 1 takes bursts 2, 5, 8 and so on. The
    // index counts the bursts of all shards, so {index} gives the same number however the run is
    // divided.
    const bool mine = (index - 1) % m.S.ShardCount == m.S.ShardIndex;
    TLumReportBurstData& view = *FStandIn;
    view.ClearRecords();
    int64_t records = 0;
    // Runs to the end of the burst even for another shard's burst, because its records must be
    // read to find the next value. It leaves `current` with the next burst's value, or `more`
    // false at the end of the data.
    for (;;) {
      if (mine) view.AppendSourceRecord();
      ++records;
      source.Next();
      ++record;
      if (source.Eof()) {
        more = false;
        break;
      }
      current = m.Evaluate(record);
      if (current != value) break;
    }
    // Records and Bursts in the summary cover the whole data, while Written and Kept count this
    // shard only.
    sum.Records += records;
    if (!mine) continue;

    TLumBurstEntry entry;
    entry.Index = index;
    entry.Value = value;
    entry.Records = records;
    // --resume: a file the old manifest lists for this burst, with its hash.
    auto o = old.find(index);
    if (o != old.end() && o->second.Value == value && o->second.Records == records &&
        manifest.Active()) {
      // The page count is known only after rendering, so the old entry's count stands in the path
      // instead.
      const std::string path = m.Pattern.Expand(safe, index, o->second.Pages);
      // The order matters: RelativePath throws when the folder does not exist, so the file is
      // checked first, and the hash, which reads the whole file, comes last.
      if (platform::FileExists(path) && RelativePath(manifest.Folder(), path) == o->second.File &&
          FileSha256(path) == o->second.Sha256) {
        folders.insert(platform::ExtractFileDir(path));
        // The manifest was emptied at the start, so a kept file needs its line written again.
        manifest.Add(o->second);
        ++sum.Kept;
        if (m.S.OnBurst) m.S.OnBurst(o->second, true);
        continue;
      }
    }

    std::unique_ptr<platform::TOutputFile> out;
    std::string path;
    // The renderer calls back with the page count when it is ready to save, since {page_count} may
    // be part of the path. The stream it gets is owned by `out` here, and a second call is refused
    // because it would replace a document already begun.
    render(m.Report, [&](int pages) -> platform::TStream& {
      if (out) throw EReportBurstError("A burst's document was saved twice");
      entry.Pages = pages;
      path = m.Pattern.Expand(safe, index, pages);
      // Comes before any folder or file is made, so a check that throws leaves nothing behind for
      // this burst.
      if (m.S.CheckOutput) m.S.CheckOutput(path);
      ForceDirectories(platform::ExtractFileDir(path));
      out = std::make_unique<platform::TOutputFile>(path);
      return *out;
    });
    if (!out) throw EReportBurstError("The burst %s wrote no document", std::to_string(index));
    // The hash is only for the manifest's line.
    if (manifest.Active()) entry.Sha256 = StreamSha256(*out);
    folders.insert(platform::ExtractFileDir(path));
    out->CommitUnsynced();
    out.reset();
    // Relative to the manifest's folder, so files and manifest can be moved together; without a
    // manifest it is the path as expanded. The line is added only after the commit, so the
    // manifest does not list a file whose commit failed.
    entry.File = manifest.Active() ? RelativePath(manifest.Folder(), path) : path;
    manifest.Add(entry);
    ++sum.Written;
    if (m.S.OnBurst) m.S.OnBurst(entry, false);
  }
  sum.Bursts = index;
  // Durable before the run reports success: the files and their names, then
  // the manifest that lists them.
  platform::SyncFolders(std::vector<std::string>(folders.begin(), folders.end()));
  manifest.Sync();
  if (manifest.Active()) platform::SyncFolders({platform::ExtractFileDir(m.S.Manifest)});
  FStandIn->ClearRecords();
  m.ReleaseFormula();
  return sum;
}

// ---- main data ----------------------------------------------------------------------

TLumReportData* FindMainReportData(TLumCustomReport& report) {
  // Goes through the pages in order and answers the first match. A page's own data comes before
  // that of its bands, and a band with a master is passed over because its data is detail of
  // another band. The result is null when nothing is bound, so callers must check it.
  for (int p = 0; p < report.PageCount(); ++p) {
    TLumReportCustomPage* page = report.Pages(p);
    if (auto* d = dynamic_cast<TLumReportData*>(page->Data())) return d;
    for (TLumReportCustomBand* b : page->BandList().List()) {
      auto* band = dynamic_cast<TLumReportCustomDataBand*>(b);
      if (band && band->MasterBand() == nullptr)
        if (auto* d = dynamic_cast<TLumReportData*>(band->Data())) return d;
    }
  }
  return nullptr;
}

}  // namespace lum::report
