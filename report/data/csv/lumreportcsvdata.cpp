/*
 * Serves the records of a delimited text file as typed report rows. Scan reads the file once to
 * settle the columns' names and types and then keeps the reader, whose presence tells the other
 * methods that the columns are known. StartRows goes back to the first data record or, given a
 * key, looks up the places BuildIndex noted for it; FetchRow reads one record at a time and
 * Convert turns its text into values. The setters drop reader, columns and index through Forget,
 * so the next start scans again.
 */
#include "report/data/csv/lumreportcsvdata.h"

#include <charconv>
#include <cmath>

#include "platform/strutils.h"

namespace lum::report {

using platform::TVariant;

namespace {

// from_chars accepts a minus but no plus, so a plus is stepped over first. It skips no spaces and
// stops at the first character it cannot use, hence the check for the end: "12x" and " 5" fail, as
// does a number beyond 64 bits.
bool ParseInteger(std::string_view s, int64_t& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && b != e;
}

// A whole number as the inference takes it: no leading zeros, so that codes
// such as "007" stay text.
bool LooksInteger(std::string_view s, int64_t& out) {
  size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (s.size() > at + 1 && s[at] == '0') return false;
  return ParseInteger(s, out);
}

bool ParseFloat(std::string_view s, double& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  if (b == e) return false;
  // Digits, sign, point and exponent only: no "inf", "nan" or hex forms.
  for (const char* p = b; p < e; ++p)
    if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '+' || *p == 'e' ||
          *p == 'E'))
      return false;
  auto r = std::from_chars(b, e, out, std::chars_format::general);
  return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

// A number as the inference takes it: no leading zeros either.
bool LooksFloat(std::string_view s, double& out) {
  size_t at = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  // A leading zero is refused only when a digit follows it, so "0.5" and "0e3" are numbers while
  // "00.5" stays text.
  if (s.size() > at + 1 && s[at] == '0' && s[at + 1] >= '0' && s[at + 1] <= '9') return false;
  return ParseFloat(s, out);
}

// Returns whether the text was understood; the value itself goes to out. Scan passes strict, so a
// column of "yes" and "no" is inferred as text, while Convert does not, so the same column
// declared boolean reads as true and false.
bool ParseBoolean(std::string_view s, bool strict, bool& out) {
  if (platform::SameText(s, "true")) return out = true;
  if (platform::SameText(s, "false")) return !(out = false);
  if (strict) return false;
  for (const char* t : {"1", "t", "y", "yes"})
    if (platform::SameText(s, t)) return out = true;
  for (const char* f : {"0", "f", "n", "no"})
    if (platform::SameText(s, f)) return !(out = false);
  return false;
}

const char* KindWord(TLumReportFieldKind kind) {
  switch (kind) {
    case rfkInteger:
      return "integer";
    case rfkFloat:
      return "float";
    case rfkDateTime:
      return "date";
    case rfkBoolean:
      return "boolean";
    default:
      return "text";
  }
}

}  // namespace

bool CsvTypeByName(std::string_view name, TLumReportFieldKind& kind) {
  struct {
    const char* name;
    TLumReportFieldKind kind;
  } const names[] = {{"integer", rfkInteger}, {"int", rfkInteger},   {"float", rfkFloat},
                     {"number", rfkFloat},    {"date", rfkDateTime}, {"datetime", rfkDateTime},
                     {"boolean", rfkBoolean}, {"bool", rfkBoolean},  {"text", rfkString},
                     {"string", rfkString}};
  for (const auto& n : names)
    if (platform::SameText(name, n.name)) {
      kind = n.kind;
      return true;
    }
  return false;
}

TLumReportCsvData::TLumReportCsvData(platform::TComponent* owner) : TLumReportRowData(owner) {}

TLumReportCsvData::~TLumReportCsvData() = default;

// FMatches points into FIndex, so the two have to be dropped together. FDelimiter and FTypes are
// settings and stay.
void TLumReportCsvData::Forget() {
  FReader.reset();
  FColumns.clear();
  FIndexed = false;
  FIndex.clear();
  FMatches = nullptr;
}

void TLumReportCsvData::SetFileName(const std::string& v) {
  FFileName = v;
  Forget();
}

void TLumReportCsvData::SetDelimiter(char v) {
  FDelimiter = v;
  Forget();
}

// Entries are added, not replaced. Scan applies them in order without stopping at a match, so the
// last call for a column wins.
void TLumReportCsvData::SetColumnType(const std::string& column, TLumReportFieldKind kind) {
  FTypes.emplace_back(column, kind);
  Forget();
}

void TLumReportCsvData::DescribeColumns(std::vector<TLumReportColumn>& columns) {
  if (!FReader) Scan();
  columns = FColumns;
}

void TLumReportCsvData::Scan() {
  if (FDelimiter == '"' || FDelimiter == '\n' || FDelimiter == '\r')
    Fail("a quote or line break cannot separate fields");
  std::vector<TLumReportColumn> columns;
  // Errors name the source and the file.
  const std::string label = Name().empty() ? FFileName : Name() + ": " + FFileName;
  FLabel = label;
  auto reader = std::make_unique<TLumCsvReader>(FFileName, FDelimiter, label);
  TLumCsvRecord header;
  if (!reader->Read(header)) throw EReportDataError(label + ": empty file, no header record");
  for (size_t i = 0; i < header.Count(); ++i) {
    std::string name(header.Field(i));
    TLumReportColumn c;
    // The value -1 marks a column without a declared type, to be inferred once the file is read.
    c.Kind = static_cast<TLumReportFieldKind>(-1);
    // The last colon counts, so "a:b:text" names a text column "a:b". Both sides are trimmed:
    // "Amount : float" gives "Amount".
    const size_t colon = name.rfind(':');
    if (colon != std::string::npos) {
      TLumReportFieldKind kind;
      if (!CsvTypeByName(platform::Trim(name.substr(colon + 1)), kind))
        throw EReportDataError("%s:%d: column %d: unknown type \"%s\"", label, header.Line,
                               static_cast<int>(i + 1), name.substr(colon + 1));
      c.Kind = kind;
      name.resize(colon);
    }
    c.Name = platform::Trim(name);
    if (c.Name.empty())
      throw EReportDataError("%s:%d: column %d has no name", label, header.Line,
                             static_cast<int>(i + 1));
    for (const TLumReportColumn& other : columns)
      if (platform::SameText(other.Name, c.Name))
        throw EReportDataError("%s:%d: duplicate column name \"%s\"", label, header.Line, c.Name);
    for (const auto& [column, kind] : FTypes)
      if (platform::SameText(column, c.Name)) c.Kind = kind;
    columns.push_back(std::move(c));
  }
  for (const auto& [column, kind] : FTypes) {
    bool found = false;
    for (const TLumReportColumn& c : columns) found = found || platform::SameText(c.Name, column);
    if (!found) throw EReportDataError("%s: no column \"%s\" to give a type", label, column);
  }
  FDataStart = {reader->Position(), reader->Line()};

  // What every value of a column could be read as.
  struct TGuess {
    // A flag stays true until some value rules that reading out. Any tells whether there was a
    // value at all; without it an empty column, its flags untouched, would come out as integer.
    bool Integer = true, Float = true, Date = true, Boolean = true, Any = false;
  };
  std::vector<TGuess> guesses(columns.size());
  TLumCsvRecord& rec = FRecord;
  while (reader->Read(rec)) {
    if (rec.Count() != columns.size())
      throw EReportDataError("%s:%d: record has %d fields, the header has %d", FLabel, rec.Line,
                             static_cast<int>(rec.Count()), static_cast<int>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      const std::string_view s = rec.Field(i);
      TGuess& g = guesses[i];
      if (s.empty()) {
        // Convert would make a quoted empty cell null under any kind but text, so one such cell
        // settles the column as text.
        if (rec.Quoted[i] != 0) g.Any = true, g.Integer = g.Float = g.Date = g.Boolean = false;
        continue;
      }
      g.Any = true;
      if (!(g.Integer || g.Float || g.Date || g.Boolean)) continue;
      int64_t iv;
      double fv;
      bool bv;
      platform::TDateTime dv;
      // Float is not tested while Integer holds, since each whole number is also a float. The
      // order matters: with "1" then "2.5", the second value clears Integer and is then tested as
      // a float itself.
      if (g.Integer && !LooksInteger(s, iv)) g.Integer = false;
      if (g.Float && !g.Integer && !LooksFloat(s, fv)) g.Float = false;
      if (g.Date && !TryParseIsoDateTime(s, dv)) g.Date = false;
      if (g.Boolean && !ParseBoolean(s, true, bv)) g.Boolean = false;
    }
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    TLumReportColumn& c = columns[i];
    if (c.Kind != static_cast<TLumReportFieldKind>(-1)) continue;
    const TGuess& g = guesses[i];
    c.Kind = !g.Any      ? rfkString
             : g.Integer ? rfkInteger
             : g.Float   ? rfkFloat
             : g.Date    ? rfkDateTime
             : g.Boolean ? rfkBoolean
                         : rfkString;
  }
  // Stored only after the whole file has passed. An error thrown earlier leaves FReader null, and
  // the next start scans again.
  FColumns = std::move(columns);
  FReader = std::move(reader);
}

// Notes where the records of each key start, keeping places instead of rows. FIndexed is set last,
// so a pass that fails is begun anew on the next keyed start.
void TLumReportCsvData::BuildIndex() {
  FIndex.clear();
  FReader->Seek(FDataStart.Offset, FDataStart.Line);
  std::vector<TVariant> row(FColumns.size());
  std::vector<TVariant> key(KeyColumns().size());
  while (FReader->Read(FRecord)) {
    Convert(FRecord, row);
    for (size_t k = 0; k < key.size(); ++k) key[k] = row[static_cast<size_t>(KeyColumns()[k])];
    // A record for which LinkKeyOf gives no key is left out, so no master reaches it. Places are
    // added in file order.
    if (std::optional<std::string> text = LinkKeyOf(key))
      FIndex[*text].push_back({FRecord.Offset, FRecord.Line});
  }
  FIndexed = true;
}

void TLumReportCsvData::StartRows(const std::vector<TVariant>* key) {
  if (!FReader) Scan();
  if (key == nullptr) {
    FSequential = true;
    FReader->Seek(FDataStart.Offset, FDataStart.Line);
    return;
  }
  FSequential = false;
  if (!FIndexed) BuildIndex();
  FMatches = nullptr;
  FMatchPos = 0;
  // Without a key text, or without an entry for it, FMatches stays null and FetchRow returns false
  // at once. The pointer holds because FIndex does not change again before Forget.
  if (std::optional<std::string> text = LinkKeyOf(*key)) {
    auto it = FIndex.find(*text);
    if (it != FIndex.end()) FMatches = &it->second;
  }
}

bool TLumReportCsvData::FetchRow(std::vector<TVariant>& row) {
  if (!FSequential) {
    if (FMatches == nullptr || FMatchPos >= FMatches->size()) return false;
    const TPlace& at = (*FMatches)[FMatchPos++];
    FReader->Seek(at.Offset, at.Line);
  }
  if (!FReader->Read(FRecord)) return false;
  Convert(FRecord, row);
  return true;
}

void TLumReportCsvData::Convert(const TLumCsvRecord& rec, std::vector<TVariant>& row) const {
  // Checked here too because this is a new read of the file, and Field(i) below needs an end for
  // each column.
  if (rec.Count() != FColumns.size())
    throw EReportDataError("%s:%d: record has %d fields, the header has %d", FLabel, rec.Line,
                           static_cast<int>(rec.Count()), static_cast<int>(FColumns.size()));
  row.resize(FColumns.size());
  for (size_t i = 0; i < FColumns.size(); ++i) {
    const std::string_view s = rec.Field(i);
    const TLumReportFieldKind kind = FColumns[i].Kind;
    // An unquoted empty cell is null in any column. A quoted one is null in an integer column,
    // say, but an empty string in a text column.
    if (s.empty() && (rec.Quoted[i] == 0 || kind != rfkString)) {
      row[i] = TVariant::Null();
      continue;
    }
    bool ok = true;
    switch (kind) {
      case rfkInteger: {
        int64_t v;
        ok = ParseInteger(s, v);
        if (ok) row[i] = TVariant(v);
        break;
      }
      case rfkFloat: {
        double v;
        ok = ParseFloat(s, v);
        if (ok) row[i] = TVariant(v);
        break;
      }
      case rfkDateTime: {
        platform::TDateTime v;
        ok = TryParseIsoDateTime(s, v);
        if (ok) row[i] = TVariant::FromDateTime(v);
        break;
      }
      case rfkBoolean: {
        bool v;
        ok = ParseBoolean(s, false, v);
        if (ok) row[i] = TVariant(v);
        break;
      }
      default:
        row[i] = TVariant(s);
        break;
    }
    if (!ok)
      throw EReportDataError("%s:%d: column %s: cannot read \"%s\" as %s", FLabel, rec.Line,
                             FColumns[i].Name, std::string(s), std::string(KindWord(kind)));
  }
}

}  // namespace lum::report
