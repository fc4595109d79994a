/*
 * Turns an opened table into text or JSON lines on a stream, without going through the dataset.
 * DbfInfo and DbfDump each open their own TDbfFile through OpenTableForReading; the first prints
 * header values and the field list, the second reads record by record into one reused buffer.
 * FieldJson is the centre of the dump: it asks the file object for a typed value and hands it to
 * the small text helpers, which return finished JSON or plain text. Nothing is kept between calls,
 * so the helpers can be used on their own.
 */
#include "dbf/dbf_dump.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "dbf/dbf_lang.h"
#include "dbf/dbf_memo.h"
#include "platform/base64.h"
#include "platform/byteorder.h"
#include "platform/format.h"

namespace lum::dbf {

using platform::Format;

std::string Base64Encode(std::string_view data) {
  return platform::EncodeBase64(data);
}

std::string JsonQuote(std::string_view s) {
  return platform::JsonQuote(s);
}

// Zeros go in at the front up to the given width; a longer number is never cut, so Pad(7, 2) gives
// "07" and Pad(12345, 4) stays "12345".
static std::string Pad(int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

std::string DateText(double dt) {
  int64_t days, ms;
  DateTimeToDaysMSecs(dt, days, ms);
  int y, m, d;
  DaysToDate(days, y, m, d);
  return Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2);
}

// Milliseconds are dropped by the integer division, not rounded: 45296789 ms becomes 45296 s and
// prints as 12:34:56.
std::string DateTimeText(double dt) {
  int64_t days, ms;
  DateTimeToDaysMSecs(dt, days, ms);
  int y, m, d;
  DaysToDate(days, y, m, d);
  int64_t s = ms / 1000;
  return Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2) + "T" + Pad(s / 3600, 2) + ":" +
         Pad(s / 60 % 60, 2) + ":" + Pad(s % 60, 2);
}

std::string DoubleText(double v) {
  // JSON has no notation for NaN or infinity, so these become null to keep the output parseable.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Works on integers throughout, since a double could not hold all 64-bit values exactly. The sign
// is put back at the end because the whole part may be 0: -5000 splits into 0 and 5000 and gives
// "-0.5".
std::string Scaled4Text(int64_t raw) {
  bool neg = raw < 0;
  // Negating in unsigned arithmetic also covers the smallest int64 value, whose positive
  // counterpart does not fit in int64_t.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string s = std::to_string(u / 10000);
  uint64_t frac = u % 10000;
  if (frac) {
    // The fraction needs its leading zeros before the trailing ones are stripped: 10050 leaves 50,
    // padded to "0050", stripped to "005", giving "1.005".
    std::string f = Pad(static_cast<int64_t>(frac), 4);
    while (!f.empty() && f.back() == '0') f.pop_back();
    s += "." + f;
  }
  return neg ? "-" + s : s;
}

std::string VersionName(TXBaseVersion v) {
  switch (v) {
    case TXBaseVersion::BaseIII:
      return "dBase III";
    case TXBaseVersion::BaseIV:
      return "dBase IV";
    case TXBaseVersion::BaseV:
      return "dBase V";
    case TXBaseVersion::FoxPro:
      return "FoxPro";
    case TXBaseVersion::BaseVII:
      return "dBase 7";
    case TXBaseVersion::VisualFoxPro:
      return "Visual FoxPro";
    default:
      return "unknown";
  }
}

// Mode, code page and warning handler are set before Open, so that they already apply while the
// table is being opened and the handler hears the warnings of that step.
void OpenTableForReading(TDbfFile& file, const std::string& path, const TDbfOpenOptions& options) {
  file.SetFileName(path);
  file.SetMode(pmReadOnly);
  file.SetDefaultCodePage(options.defaultCodePage);
  file.OnWarning = options.onWarning;
  file.Open();
}

namespace {

// A type letter outside printable ASCII is shown as a hex escape, such as \x91. The cast through
// unsigned char keeps a negative char from being widened to FFFFFF91.
std::string Letter(char c) {
  if (c >= 0x20 && c < 0x7F) return std::string(1, c);
  return Format("\\x%.2X", static_cast<int>(static_cast<unsigned char>(c)));
}

// Unique output names, as the dataset builds its field definitions.
std::vector<std::string> UniqueNames(const TDbfFieldDefs& defs) {
  std::vector<std::string> names;
  std::map<std::string, int> seen;
  for (int i = 0; i < defs.Count(); ++i) {
    std::string base = defs.Items(i).FieldName();
    std::string name = base;
    int n = 1;
    while (seen.count(name)) name = base + std::to_string(++n);
    seen[name] = 1;
    names.push_back(name);
  }
  return names;
}

// Contents that are not text: Base64, marked as such.
std::string MarkedBase64(std::string_view bytes) {
  return "{\"base64\": \"" + Base64Encode(bytes) + "\"}";
}

// Character, varchar and memo fields flagged binary (Visual FoxPro's
// NOCPTRANS) hold text stored without code-page translation, as a rule: it
// is shown as text when its bytes are valid in the table's code page.
bool IsUntranslatedText(const TDbfFieldDef& def) {
  // Where char is signed, a plain comparison with 0x91 would never match, hence the unsigned
  // value.
  const auto letter = static_cast<unsigned char>(def.NativeFieldType());
  return def.IsBinary() && (letter == 'C' || letter == 0x91 || letter == 'V' || letter == 'M');
}

std::string UntranslatedJson(int codePage, std::string_view bytes) {
  std::string text;
  if (TryToUtf8(codePage, bytes, text)) return JsonQuote(text);
  return MarkedBase64(bytes);
}

// JSON text of one field value ("null" when empty).
std::string FieldJson(TDbfFile& file, const TDbfFieldDef& def, const uint8_t* rec) {
  int cp = file.UseCodePage();
  TFieldType t = def.FieldType();
  // Receives every fixed-size value; each case then copies out just the bytes of its type with
  // memcpy, which avoids aliasing the byte buffer as another type.
  alignas(8) uint8_t small[16] = {};
  switch (t) {
    case ftString: {
      // One byte more than the field size, all zero, so that the text is terminated even when it
      // fills the whole field.
      std::vector<char> buf(static_cast<size_t>(def.Size()) + 1, 0);
      if (!file.GetFieldDataFromDef(def, ftString, rec, buf.data(), false)) {
        // An empty text is "" unless the null flag says null.
        if (file.NullField() && def.NullPosition() >= 0 &&
            file.IsNullFlagSet(rec, def, nfNullFlag)) {
          return "null";
        }
        return "\"\"";
      }
      return JsonQuote(ToUtf8(cp, buf.data()));
    }
    case ftSmallint: {
      if (!file.GetFieldDataFromDef(def, t, rec, small, false)) return "null";
      int16_t v;
      std::memcpy(&v, small, 2);
      return std::to_string(v);
    }
    case ftInteger:
    case ftAutoInc: {
      if (!file.GetFieldDataFromDef(def, t, rec, small, false)) return "null";
      int32_t v;
      std::memcpy(&v, small, 4);
      return std::to_string(v);
    }
    case ftLargeint: {
      if (!file.GetFieldDataFromDef(def, t, rec, small, false)) return "null";
      int64_t v;
      std::memcpy(&v, small, 8);
      return std::to_string(v);
    }
    case ftFloat:
    case ftCurrency: {
      if (!file.GetFieldDataFromDef(def, t, rec, small, false)) return "null";
      double v;
      std::memcpy(&v, small, 8);
      return DoubleText(v);
    }
    case ftBCD: {
      if (!file.GetFieldDataFromDef(def, t, rec, small, false)) return "null";
      int64_t v;
      // The currency-like value arrives as an integer scaled by 10000, which Scaled4Text prints
      // without a detour through double.
      std::memcpy(&v, small, 8);
      return Scaled4Text(v);
    }
    case ftBoolean: {
      if (!file.GetFieldDataFromDef(def, t, rec, small, false)) return "null";
      int16_t v;
      std::memcpy(&v, small, 2);
      return v ? "true" : "false";
    }
    case ftDate:
    case ftDateTime: {
      if (!file.GetFieldDataFromDef(def, t, rec, small, false)) return "null";
      double v;
      std::memcpy(&v, small, 8);
      return "\"" + (t == ftDate ? DateText(v) : DateTimeText(v)) + "\"";
    }
    case ftBytes: {
      std::vector<uint8_t> buf(static_cast<size_t>(def.Size()), 0);
      if (!file.GetFieldDataFromDef(def, t, rec, buf.data(), false)) return "null";
      std::string_view bytes(reinterpret_cast<char*>(buf.data()), buf.size());
      // Real binary content keeps all its bytes, trailing zeros and blanks too; only content to be
      // shown as text is trimmed below.
      if (!IsUntranslatedText(def)) return MarkedBase64(bytes);
      // The padding of a character field, as for text fields.
      while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0'))
        bytes.remove_suffix(1);
      return UntranslatedJson(cp, bytes);
    }
    case ftVarBytes: {
      std::vector<uint8_t> buf(static_cast<size_t>(def.Size()) + 2, 0);
      if (!file.GetFieldDataFromDef(def, t, rec, buf.data(), false)) return "null";
      // The value starts with its length as two little-endian bytes, the content follows; hence
      // the two extra bytes in the buffer and the offset of 2.
      size_t len = platform::GetLE16(buf.data());
      std::string_view bytes(reinterpret_cast<char*>(buf.data() + 2), len);
      return IsUntranslatedText(def) ? UntranslatedJson(cp, bytes) : MarkedBase64(bytes);
    }
    case ftMemo:
    case ftBlob:
    case ftDBaseOle:
    case ftGraphic:
    case ftFmtMemo: {
      int32_t block = 0;
      // Asking for the field as ftInteger yields the block number in the memo file instead of the
      // content. Zero or a negative number means that no memo is attached.
      if (!file.GetFieldDataFromDef(def, ftInteger, rec, &block, false) || block <= 0) {
        return "null";
      }
      if (!file.MemoFile()) return "null";  // the memo file is missing
      std::string data;
      file.MemoFile()->ReadMemo(block, data);
      // Memo texts are always converted from the table's code page; the other kinds become text
      // only when flagged binary with a text field letter and valid in that code page, otherwise
      // Base64.
      if (t == ftMemo || t == ftFmtMemo) return JsonQuote(ToUtf8(cp, data));
      return IsUntranslatedText(def) ? UntranslatedJson(cp, data) : MarkedBase64(data);
    }
    default:
      return "null";
  }
}

}  // namespace

void DbfInfo(const std::string& path, bool json, std::ostream& out,
             const TDbfOpenOptions& options) {
  TDbfFile file;
  OpenTableForReading(file, path, options);
  const auto& defs = file.FieldDefs();
  const uint8_t* h = file.Header();
  // The version is the first header byte, read only when there is a header at all.
  int version = file.HeaderSize() > 0 ? h[0] : 0;
  int records = file.GetRecordCount();
  int lang = file.GetLanguageId();
  std::string langName = file.GetLanguageStr();
  if (json) {
    out << "{\"version\": " << version << ", \"recordCount\": " << records
        << ", \"headerSize\": " << file.HeaderSize() << ", \"recordSize\": " << file.RecordSize()
        << ", \"languageDriver\": " << lang << ", \"codePage\": " << file.UseCodePage()
        << ", \"fields\": [";
    bool first = true;
    for (int i = 0; i < defs.Count(); ++i) {
      const auto& d = defs.Items(i);
      if (!first) out << ", ";
      first = false;
      out << "{\"name\": " << JsonQuote(d.FieldName())
          << ", \"type\": " << JsonQuote(Letter(d.NativeFieldType())) << ", \"size\": " << d.Size()
          << ", \"decimals\": " << d.Precision() << "}";
    }
    out << "]}\n";
    return;
  }
  out << "File:            " << path << "\n";
  out << "Version:         " << Format("0x%.2X", version) << " (" << VersionName(file.DbfVersion())
      << ")\n";
  out << "Records:         " << records << "\n";
  out << "Header size:     " << file.HeaderSize() << "\n";
  out << "Record size:     " << file.RecordSize() << "\n";
  out << "Language driver: " << Format("0x%.2X", lang);
  if (!langName.empty()) out << " " << langName;
  // The code page belonging to the file is shown here and the one actually used for conversion on
  // the next line, as the two can differ.
  out << " (code page " << file.FileCodePage() << ")\n";
  out << "Code page:       " << file.UseCodePage() << "\n";
  if (file.ForceClose()) out << "The table has a zero header or record size: no fields.\n";
  out << "Fields:\n";
  for (int i = 0; i < defs.Count(); ++i) {
    const auto& d = defs.Items(i);
    out << Format("  %-11s %s %5d %3d", d.FieldName(), Letter(d.NativeFieldType()), d.Size(),
                  d.Precision());
    if (d.IsSystemField()) out << "  system";
    if (d.IsBinary()) out << "  binary";
    out << "\n";
  }
}

void DbfDump(const std::string& path, const TDbfDumpOptions& options, std::ostream& out) {
  TDbfFile file;
  OpenTableForReading(file, path, options.open);
  const auto& defs = file.FieldDefs();
  std::vector<std::string> names = UniqueNames(defs);
  int count = file.GetRecordCount();
  // At least one byte, so that reading the deletion flag in rec[0] stays within the buffer even
  // for a record size of 0.
  std::vector<uint8_t> rec(static_cast<size_t>(std::max(file.RecordSize(), 1)), 0);
  for (int n = 1; n <= count; ++n) {
    // A short read ends the dump, so a partly filled buffer is never printed as a record.
    if (file.ReadRecord(n, rec.data()) < file.RecordSize()) break;
    bool deleted = rec[0] == '*';
    // Skipped records still count, so the numbers in the text form are physical record numbers and
    // may have gaps.
    if (deleted && !options.showDeleted) continue;
    if (options.json) {
      out << "{";
      bool first = true;
      for (int i = 0; i < defs.Count(); ++i) {
        const auto& d = defs.Items(i);
        // System fields are left out of the output, yet i keeps counting them, which keeps
        // names[i] in step with defs.
        if (d.IsSystemField()) continue;
        if (!first) out << ", ";
        first = false;
        out << JsonQuote(names[static_cast<size_t>(i)]) << ": " << FieldJson(file, d, rec.data());
      }
      // The separator depends on whether a field was written: a table with only system fields
      // yields an object holding just "_deleted".
      if (!first) out << ", ";
      out << "\"_deleted\": " << (deleted ? "true" : "false") << "}\n";
    } else {
      out << "Record " << n << (deleted ? " (deleted)" : "") << "\n";
      for (int i = 0; i < defs.Count(); ++i) {
        const auto& d = defs.Items(i);
        if (d.IsSystemField()) continue;
        out << "  " << names[static_cast<size_t>(i)] << ": " << FieldJson(file, d, rec.data())
            << "\n";
      }
    }
  }
}

}  // namespace lum::dbf
