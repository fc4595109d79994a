#include "report/data/rows/lumreportrowdata.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/datetime.h"
#include "platform/strutils.h"

namespace lum::report {

using platform::TVariant;

namespace {

std::string NumberKey(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.2e18)
    return "n" + std::to_string(static_cast<int64_t>(v));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return "n" + std::string(buf, r.ptr);
}

bool Digits(std::string_view s, size_t at, size_t count, int& out) {
  if (at + count > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<std::string> LinkKeyText(const TVariant& v) {
  switch (v.VarType()) {
    case platform::varEmpty:
    case platform::varNull:
      return std::nullopt;
    case platform::varBoolean:
      return std::string(v.AsBoolean() ? "b1" : "b0");
    case platform::varInteger:
    case platform::varInt64:
      return "n" + std::to_string(v.AsInt64());
    case platform::varCurrency: {
      const int64_t raw = v.AsCurrency().value;
      if (raw % 10000 == 0) return "n" + std::to_string(raw / 10000);
      return NumberKey(v.AsDouble());
    }
    case platform::varDouble:
      return NumberKey(v.AsDouble());
    case platform::varDate: {
      char buf[64];
      auto r = std::to_chars(buf, buf + sizeof buf, v.AsDateTime());
      return "d" + std::string(buf, r.ptr);
    }
    default: {
      std::string s = v.AsString();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return "s" + s;
    }
  }
}

std::optional<std::string> LinkKeyOf(const std::vector<TVariant>& values) {
  std::string key;
  for (const TVariant& v : values) {
    std::optional<std::string> part = LinkKeyText(v);
    if (!part) return std::nullopt;
    // Parts are separated by a byte no text key holds in practice and
    // prefixed by their length, so no two keys join to the same text.
    key += std::to_string(part->size());
    key += '\x1f';
    key += *part;
  }
  return key;
}

std::vector<TVariant> LinkMasterValues(const TLumReportLink& link, const std::string& detailName) {
  std::vector<TVariant> values;
  values.reserve(link.MasterFields.size());
  for (const std::string& name : link.MasterFields) {
    TLumReportDataField* f = link.Master->DataFields()->FindField(name);
    if (f == nullptr)
      throw EReportDataError("%s: link: master %s has no field \"%s\"", detailName,
                             link.Master->Name(), name);
    values.push_back(f->Value());
  }
  return values;
}

bool TryParseIsoDateTime(std::string_view s, platform::TDateTime& out) {
  int y, mo, d;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !Digits(s, 0, 4, y) || !Digits(s, 5, 2, mo) ||
      !Digits(s, 8, 2, d))
    return false;
  platform::TDateTime date;
  if (!platform::TryEncodeDate(y, mo, d, date)) return false;
  if (s.size() == 10) {
    out = date;
    return true;
  }
  if (s[10] != 'T' && s[10] != ' ') return false;
  int h, mi, sec = 0, ms = 0;
  if (s.size() < 16 || s[13] != ':' || !Digits(s, 11, 2, h) || !Digits(s, 14, 2, mi)) return false;
  size_t at = 16;
  if (at < s.size()) {
    if (s[at] != ':' || !Digits(s, at + 1, 2, sec)) return false;
    at += 3;
    if (at < s.size()) {
      if (s[at] != '.' || at + 1 == s.size()) return false;
      int scale = 100;
      for (size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        ms += (s[i] - '0') * scale;
        scale /= 10;
      }
    }
  }
  platform::TDateTime time;
  if (!platform::TryEncodeTime(h, mi, sec, ms, time)) return false;
  // Days before the epoch count backwards while the time of day still runs
  // forwards.
  out = date < 0 ? date - time : date + time;
  return true;
}

std::string RedactLocation(const std::string& location) {
  std::string s = location;
  // URI: scheme://user:password@host...
  const size_t scheme = s.find("://");
  if (scheme != std::string::npos) {
    const size_t start = scheme + 3;
    const size_t end = s.find_first_of("/?#", start);
    const size_t at = s.rfind('@', end == std::string::npos ? s.size() : end);
    if (at != std::string::npos && at >= start) {
      const size_t colon = s.find(':', start);
      if (colon != std::string::npos && colon < at) s.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // Key/value forms: password=... (in a query string or a connection string).
  for (size_t at = 0; (at = platform::LowerCase(s).find("password", at)) != std::string::npos;) {
    size_t p = at + 8;
    while (p < s.size() && s[p] == ' ') ++p;
    if (p >= s.size() || s[p] != '=') {
      at = p;
      continue;
    }
    ++p;
    while (p < s.size() && s[p] == ' ') ++p;
    size_t e = p;
    if (e < s.size() && s[e] == '\'') {
      ++e;
      while (e < s.size() && s[e] != '\'') e += s[e] == '\\' ? 2 : 1;
      e = std::min(s.size(), e + 1);
    } else {
      while (e < s.size() && s[e] != ' ' && s[e] != '&') ++e;
    }
    s.replace(p, e - p, "***");
    at = p + 3;
  }
  return s;
}

// ---- TLumReportRowData ------------------------------------------------------------

TLumReportRowData::TLumReportRowData(platform::TComponent* owner) : TLumReportData(owner) {}

TLumReportRowData::~TLumReportRowData() = default;

void TLumReportRowData::Fail(const std::string& message) const {
  throw EReportDataError(Name() + ": " + message);
}

void TLumReportRowData::SetLink(TLumReportLink link) {
  if (link.DetailFields.size() != link.MasterFields.size())
    Fail("link: the key needs as many master fields as detail fields");
  FLink = std::move(link);
}

int TLumReportRowData::ColumnIndex(std::string_view name) const {
  for (size_t i = FColumns.size(); i-- > 0;)
    if (platform::SameText(FColumns[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void TLumReportRowData::DoOpen() {
  TLumReportData::DoOpen();
  std::vector<TLumReportColumn> columns;
  DescribeColumns(columns);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].Name.empty()) Fail("column " + std::to_string(i + 1) + " has no name");
    for (size_t j = 0; j < i; ++j)
      if (platform::SameText(columns[i].Name, columns[j].Name))
        Fail("duplicate column name \"" + columns[i].Name + "\"");
  }
  FColumns = std::move(columns);
  FKeyColumns.clear();
  if (FLink.Active()) {
    for (const std::string& name : FLink.DetailFields) {
      int index = ColumnIndex(name);
      if (index < 0) Fail("link: no column \"" + name + "\"");
      FKeyColumns.push_back(index);
    }
  }
  FFresh = false;
  Start();
}

void TLumReportRowData::Start() {
  if (FLink.Active()) {
    std::vector<TVariant> key = LinkMasterValues(FLink, Name());
    std::optional<std::string> text = LinkKeyOf(key);
    if (FFresh && FFreshKey == text) return;
    FFreshKey = text;
    if (!text) {
      StopRows();
      FRow.assign(FColumns.size(), TVariant::Null());
      FAtEnd = true;
      FFresh = true;
      return;
    }
    StartRows(&key);
  } else {
    if (FFresh) return;
    StartRows(nullptr);
  }
  FAtEnd = !FetchRow(FRow);
  FFresh = true;
}

void TLumReportRowData::DoFirst() {
  TLumReportData::DoFirst();
  Start();
}

void TLumReportRowData::DoNext() {
  TLumReportData::DoNext();
  FFresh = false;
  if (!FAtEnd) FAtEnd = !FetchRow(FRow);
}

void TLumReportRowData::DoClose() {
  TLumReportData::DoClose();
  FFresh = false;
  FAtEnd = true;
  StopRows();
}

bool TLumReportRowData::DoEOF() {
  return FAtEnd;
}

void TLumReportRowData::DoGetValue(const std::string& fieldName, TVariant& value) {
  int index = ColumnIndex(fieldName);
  if (index < 0 || FAtEnd || static_cast<size_t>(index) >= FRow.size())
    value = TVariant::Null();
  else
    value = FRow[static_cast<size_t>(index)];
}

void TLumReportRowData::DoGetFieldValue(const TLumReportDataField& field, TVariant& value) {
  // The fields are made from the columns in their order and column names
  // are unique: the field's own position finds its column unless the list
  // was changed since.
  const int index = field.Index();
  if (!FAtEnd && index >= 0 && static_cast<size_t>(index) < FRow.size() &&
      FColumns[static_cast<size_t>(index)].Name == field.FieldName()) {
    value = FRow[static_cast<size_t>(index)];
    return;
  }
  DoGetValue(field.FieldName(), value);
}

void TLumReportRowData::DoInitDataFields() {
  TLumReportData::DoInitDataFields();
  TLumReportDataFields* fields = DataFields();
  if (fields->Count() != 0 && fields->Count() != static_cast<int>(FColumns.size())) fields->Clear();
  const bool wasEmpty = fields->Count() == 0;
  for (const TLumReportColumn& c : FColumns) {
    TLumReportDataField* f = fields->FindField(c.Name);
    if (f != nullptr) {
      if (f->FieldKind() != c.Kind)
        Fail("field \"" + c.Name + "\" changed its type from " +
             ReportFieldKindNames(f->FieldKind()) + " to " + ReportFieldKindNames(c.Kind));
    } else if (!wasEmpty) {
      Fail("unexpected field \"" + c.Name + "\"");
    } else {
      fields->AddField(c.Name, c.Kind);
    }
  }
}

}  // namespace lum::report
