#include "report/data/sources/lumreportsources.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include "dbf/dbf_dbftable.h"
#include "platform/strutils.h"
#include "report/data/csv/lumreportcsvdata.h"
#include "report/data/dbf/lumreportdbfdata.h"
#include "report/data/postgres/lumreportpgdata.h"
#include "report/data/sqlite/lumreportsqlitedata.h"

namespace lum::report {

namespace {

bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HasPrefix(const std::string& s, const char* prefix) {
  return platform::StartsText(prefix, s);
}

// "?a=1&b=2" after the location: the options, and the location without them.
std::vector<std::pair<std::string, std::string>> SplitOptions(std::string& location) {
  std::vector<std::pair<std::string, std::string>> options;
  if (IsFile(location)) return options;
  const size_t q = location.rfind('?');
  if (q == std::string::npos) return options;
  std::string rest = location.substr(q + 1);
  location.resize(q);
  std::stringstream in(rest);
  for (std::string part; std::getline(in, part, '&');) {
    if (part.empty()) continue;
    const size_t eq = part.find('=');
    if (eq == std::string::npos)
      options.emplace_back(part, "");
    else
      options.emplace_back(part.substr(0, eq), part.substr(eq + 1));
  }
  return options;
}

[[noreturn]] void SourceError(const std::string& name, const std::string& what) {
  throw platform::Exception(name + ": " + what);
}

void NeedFile(const std::string& file) {
  if (IsFile(file)) return;
  // Something that is there but no file (a FIFO, a device, a folder) is
  // refused by name rather than read.
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0)
    throw platform::Exception("The table file \"%s\" is not a regular file", file);
  throw platform::Exception("Table file not found: %s", file);
}

std::string QuoteName(const std::string& name) {
  return "\"" + platform::StringReplace(name, "\"", "\"\"", platform::rfReplaceAll) + "\"";
}

}  // namespace

std::string ReadQueryText(const std::string& text) {
  std::string sql = text;
  if (!sql.empty() && sql[0] == '@') {
    const std::string file = sql.substr(1);
    std::ifstream in(file, std::ios::binary);
    if (!in) throw platform::Exception("Query file not found: %s", file);
    std::ostringstream all;
    all << in.rdbuf();
    sql = all.str();
  }
  while (!sql.empty() &&
         (sql.back() == ';' || std::isspace(static_cast<unsigned char>(sql.back()))))
    sql.pop_back();
  return sql;
}

TLumReportSources::TLumReportSources() = default;

TLumReportSources::~TLumReportSources() {
  // Sources first: they forget their tables as they go.
  FSources.clear();
  FTables.clear();
}

TLumReportData& TLumReportSources::Add(std::unique_ptr<TLumReportData> source) {
  if (!source || source->Name().empty())
    throw platform::Exception("A data source needs a name to be bound");
  if (Find(source->Name()) != nullptr)
    throw platform::Exception("Data named \"%s\" is given twice", source->Name());
  FSources.push_back(std::move(source));
  return *FSources.back();
}

TLumReportData& TLumReportSources::Add(const std::string& name, const std::string& location,
                                       const std::string& sql) {
  const std::string query = ReadQueryText(sql);
  std::string where = location;
  if (HasPrefix(where, "sqlite:")) {
    where = where.substr(7);
    const auto options = SplitOptions(where);
    NeedFile(where);
    auto source = std::make_unique<TLumReportSqliteData>(nullptr);
    source->SetName(name);
    source->SetDatabase(where);
    std::string text = query;
    for (const auto& [key, value] : options) {
      if (key == "table" && text.empty())
        text = "SELECT * FROM " + QuoteName(value);
      else if (key != "table")
        SourceError(name, "unknown option \"" + key + "\" of an SQLite location");
    }
    if (text.empty())
      SourceError(name, "an SQLite source needs a query (--sql " + name + "=...) or ?table=NAME");
    source->SetSQL(text);
    return Add(std::move(source));
  }
  if (HasPrefix(where, "postgresql:") || HasPrefix(where, "postgres:")) {
    if (query.empty())
      SourceError(name, "a PostgreSQL source needs a query (--sql " + name + "=...)");
    auto source = std::make_unique<TLumReportPgData>(nullptr);
    source->SetName(name);
    // A URI goes to libpq whole; "postgresql:key=value ..." is a key/value
    // connection string.
    if (where.find("://") == std::string::npos) where = where.substr(where.find(':') + 1);
    source->SetConnection(where);
    source->SetSQL(query);
    return Add(std::move(source));
  }
  bool csv = false;
  char delimiter = ',';
  if (HasPrefix(where, "csv:")) {
    where = where.substr(4);
    csv = true;
  }
  std::vector<std::pair<std::string, std::string>> options;
  if (!IsFile(where)) {
    std::string bare = where;
    options = SplitOptions(bare);
    if (!options.empty()) where = bare;
  }
  if (platform::EndsText(".csv", where) || platform::EndsText(".txt", where)) csv = true;
  if (platform::EndsText(".tsv", where)) {
    csv = true;
    delimiter = '\t';
  }
  if (!csv) {
    if (!options.empty()) SourceError(name, "a DBF table takes no options");
    if (!query.empty()) SourceError(name, "--sql is for SQL sources");
    NeedFile(where);
    auto table = std::make_unique<dbf::TDbfTable>(nullptr);
    table->SetTableName(where);
    table->SetReadOnly(true);
    table->OnWarning = [where](const std::string& message) {
      std::cerr << "lumreport: " << where << ": warning: " << message << "\n";
    };
    // Opened here, so that a table that cannot be read is named.
    try {
      table->Open();
    } catch (platform::Exception& e) {
      if (e.Message().find(where) == std::string::npos) e.SetMessage(where + ": " + e.Message());
      throw;
    }
    auto source = std::make_unique<TLumReportDbfData>(nullptr);
    source->SetName(name);
    source->SetTable(table.get());
    FTables.push_back(std::move(table));
    return Add(std::move(source));
  }
  if (!query.empty()) SourceError(name, "--sql is for SQL sources");
  NeedFile(where);
  auto source = std::make_unique<TLumReportCsvData>(nullptr);
  source->SetName(name);
  source->SetFileName(where);
  for (const auto& [key, value] : options) {
    if (key == "delimiter") {
      if (platform::SameText(value, "tab") || value == "\\t")
        delimiter = '\t';
      else if (value.size() == 1)
        delimiter = value[0];
      else
        SourceError(name, "the delimiter is one character or \"tab\", not \"" + value + "\"");
    } else if (key == "types") {
      std::stringstream in(value);
      for (std::string item; std::getline(in, item, ',');) {
        const size_t colon = item.find(':');
        TLumReportFieldKind kind;
        if (colon == std::string::npos || !CsvTypeByName(item.substr(colon + 1), kind))
          SourceError(name, "types are COLUMN:TYPE (integer, float, date, boolean, text), not \"" +
                                item + "\"");
        source->SetColumnType(item.substr(0, colon), kind);
      }
    } else {
      SourceError(name, "unknown option \"" + key + "\" of a CSV location");
    }
  }
  source->SetDelimiter(delimiter);
  return Add(std::move(source));
}

TLumReportData* TLumReportSources::Find(const std::string& name) const {
  for (const auto& s : FSources)
    if (platform::SameText(s->Name(), name)) return s.get();
  return nullptr;
}

void TLumReportSources::Link(const std::string& detail, const std::string& detailField,
                             const std::string& master, const std::string& masterField) {
  FLinks.push_back({detail, detailField, master, masterField});
}

void TLumReportSources::Link(const std::string& spec) {
  const size_t eq = spec.find('=');
  auto split = [&](const std::string& side, std::string& source, std::string& field) {
    const size_t dot = side.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == side.size()) return false;
    source = platform::Trim(side.substr(0, dot));
    field = platform::Trim(side.substr(dot + 1));
    return !source.empty() && !field.empty();
  };
  TLinkSpec l;
  if (eq == std::string::npos || !split(spec.substr(0, eq), l.Detail, l.DetailField) ||
      !split(spec.substr(eq + 1), l.Master, l.MasterField))
    throw platform::Exception("A link is Detail.FIELD=Master.FIELD, not \"%s\"", spec);
  FLinks.push_back(l);
}

void TLumReportSources::RelinkMaster(TLumReportData& standIn) {
  std::vector<std::pair<TLumReportData*, TLumReportLink>> links;
  for (const TLinkSpec& l : FLinks) {
    if (!platform::SameText(l.Master, standIn.Name())) continue;
    TLumReportData* detail = Find(l.Detail);
    if (detail == nullptr) continue;  // Bind has refused it
    auto it = std::find_if(links.begin(), links.end(), [&](auto& p) { return p.first == detail; });
    if (it == links.end()) {
      links.push_back({detail, TLumReportLink{&standIn, {}, {}}});
      it = links.end() - 1;
    }
    it->second.DetailFields.push_back(l.DetailField);
    it->second.MasterFields.push_back(l.MasterField);
  }
  for (auto& [detail, link] : links)
    if (auto* linkable = dynamic_cast<ILumReportLinkable*>(detail))
      linkable->SetLink(std::move(link));
}

void TLumReportSources::Bind(TLumCustomReport& report) {
  for (const auto& s : FSources) {
    if (auto* sql = dynamic_cast<TLumReportSqliteData*>(s.get())) sql->SetParams(FParams);
    if (auto* pg = dynamic_cast<TLumReportPgData*>(s.get())) pg->SetParams(FParams);
  }
  // The links, one per detail, gathering the key fields of repeated ones.
  std::vector<std::pair<TLumReportData*, TLumReportLink>> links;
  for (const TLinkSpec& l : FLinks) {
    TLumReportData* detail = Find(l.Detail);
    TLumReportData* master = Find(l.Master);
    if (detail == nullptr)
      throw platform::Exception("Link %s.%s: no data named \"%s\"", l.Detail, l.DetailField,
                                l.Detail);
    if (master == nullptr)
      throw platform::Exception("Link %s.%s: no data named \"%s\"", l.Master, l.MasterField,
                                l.Master);
    if (detail == master) throw platform::Exception("Link: %s cannot be its own master", l.Detail);
    auto it = std::find_if(links.begin(), links.end(), [&](auto& p) { return p.first == detail; });
    if (it == links.end()) {
      links.push_back({detail, TLumReportLink{master, {}, {}}});
      it = links.end() - 1;
    } else if (it->second.Master != master) {
      throw platform::Exception("Link: %s has two masters", l.Detail);
    }
    it->second.DetailFields.push_back(l.DetailField);
    it->second.MasterFields.push_back(l.MasterField);
  }
  for (auto& [detail, link] : links) {
    auto* linkable = dynamic_cast<ILumReportLinkable*>(detail);
    if (linkable == nullptr)
      throw platform::Exception("Link: %s cannot be limited to a master's records", detail->Name());
    linkable->SetLink(std::move(link));
  }
  for (const auto& [name, value] : FParams) {
    TLumReportVariable* v = report.Variables()->FindVariable(name);
    if (v == nullptr) v = report.Variables()->AddVariable(name, expr::rtString);
    if (v->DataType() == expr::rtString)
      v->SetAsString(value);
    else
      v->SetValue(value);
  }
  for (const auto& s : FSources)
    if (report.BindDataByName(s.get()) == 0)
      throw platform::Exception("No page or band of the design takes data named \"%s\"", s->Name());
}

}  // namespace lum::report
