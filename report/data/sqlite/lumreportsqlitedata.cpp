#include "report/data/sqlite/lumreportsqlitedata.h"

#include <sqlite3.h>

#include <charconv>
#include <cmath>

#include "platform/base64.h"
#include "platform/strutils.h"

namespace lum::report {

using platform::TVariant;

namespace {

constexpr const char* kKeyParam = ":lum_link_";

bool Contains(const std::string& upper, const char* part) {
  return upper.find(part) != std::string::npos;
}

// The kind of a declared column type; false for none.
bool DeclaredKind(const char* decl, TLumReportFieldKind& kind) {
  if (decl == nullptr || *decl == 0) return false;
  const std::string t = platform::UpperCase(decl);
  if (Contains(t, "BOOL"))
    kind = rfkBoolean;
  else if (Contains(t, "DATE") || Contains(t, "TIME"))
    kind = rfkDateTime;
  else if (Contains(t, "INT"))
    kind = rfkInteger;
  else if (Contains(t, "CHAR") || Contains(t, "CLOB") || Contains(t, "TEXT"))
    kind = rfkString;
  else if (Contains(t, "BLOB"))
    kind = rfkStream;
  else if (Contains(t, "REAL") || Contains(t, "FLOA") || Contains(t, "DOUB") ||
           Contains(t, "NUM") || Contains(t, "DEC"))
    kind = rfkFloat;
  else
    kind = rfkString;
  return true;
}

TLumReportFieldKind StorageKind(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return rfkInteger;
    case SQLITE_FLOAT:
      return rfkFloat;
    case SQLITE_BLOB:
      return rfkStream;
    default:
      return rfkString;
  }
}

bool PlainInteger(const std::string& s, int64_t& out) {
  const size_t at = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() == at || (s[at] == '0' && s.size() > at + 1)) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool PlainFloat(const std::string& s, double& out) {
  if (s.empty() || s.find_first_not_of("-0123456789.eE+") != std::string::npos) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

bool TextBoolean(const std::string& s, bool& out) {
  for (const char* t : {"1", "t", "true", "y", "yes"})
    if (platform::SameText(s, t)) return out = true;
  for (const char* f : {"0", "f", "false", "n", "no"})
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
      return "date-time";
    case rfkBoolean:
      return "boolean";
    default:
      return "text";
  }
}

std::string QuoteName(const std::string& name) {
  return "\"" + platform::StringReplace(name, "\"", "\"\"", platform::rfReplaceAll) + "\"";
}

std::string DateText(platform::TDateTime dt) {
  int y, mo, d, h, mi, s, ms;
  platform::DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
  char buf[40];
  if (h == 0 && mi == 0 && s == 0 && ms == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
  return buf;
}

}  // namespace

TLumReportSqliteData::TLumReportSqliteData(platform::TComponent* owner)
    : TLumReportRowData(owner) {}

TLumReportSqliteData::~TLumReportSqliteData() {
  Disconnect();
}

void TLumReportSqliteData::SetDatabase(const std::string& path) {
  Disconnect();
  FDatabase = path;
}

void TLumReportSqliteData::SetSQL(const std::string& sql) {
  Disconnect();
  FSQL = sql;
  while (!FSQL.empty() &&
         (FSQL.back() == ';' || std::isspace(static_cast<unsigned char>(FSQL.back()))))
    FSQL.pop_back();
}

void TLumReportSqliteData::SqliteFail(const std::string& what) const {
  Fail(FDatabase + ": " + what + (FDb != nullptr ? std::string(": ") + sqlite3_errmsg(FDb) : ""));
}

void TLumReportSqliteData::Connect() {
  if (FDb != nullptr) return;
  if (FSQL.empty()) Fail("no query");
  const int rc = sqlite3_open_v2(FDatabase.c_str(), &FDb, SQLITE_OPEN_READONLY, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = FDb != nullptr ? sqlite3_errmsg(FDb) : sqlite3_errstr(rc);
    Disconnect();
    Fail(FDatabase + ": cannot open: " + message);
  }
  if (sqlite3_exec(FDb, "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(FDb);
    Disconnect();
    Fail(FDatabase + ": cannot open: " + message);
  }
}

void TLumReportSqliteData::Disconnect() {
  sqlite3_finalize(FAll);
  sqlite3_finalize(FLinked);
  FAll = FLinked = FCurrent = nullptr;
  if (FDb != nullptr) sqlite3_close(FDb);
  FDb = nullptr;
  FDescribed = false;
  FPending = false;
}

sqlite3_stmt* TLumReportSqliteData::Prepare(const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(FDb, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail) != SQLITE_OK)
    SqliteFail("bad query");
  if (stmt == nullptr) Fail(FDatabase + ": the query is empty");
  while (tail != nullptr && *tail != 0 && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
  if (tail != nullptr && *tail != 0) {
    sqlite3_finalize(stmt);
    Fail(FDatabase + ": the query holds more than one statement");
  }
  if (!sqlite3_stmt_readonly(stmt)) {
    sqlite3_finalize(stmt);
    Fail(FDatabase + ": the query would change the database; a report only reads");
  }
  return stmt;
}

void TLumReportSqliteData::BindParams(sqlite3_stmt* stmt, const std::vector<TVariant>* key) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const int count = sqlite3_bind_parameter_count(stmt);
  for (int i = 1; i <= count; ++i) {
    const char* raw = sqlite3_bind_parameter_name(stmt, i);
    if (raw == nullptr) Fail(FDatabase + ": write parameters as :NAME, not ?");
    const std::string name = raw;
    int rc = SQLITE_OK;
    if (key != nullptr && name.rfind(kKeyParam, 0) == 0) {
      const size_t k = std::stoul(name.substr(std::string(kKeyParam).size()));
      const TVariant& v = (*key)[k];
      switch (v.VarType()) {
        case platform::varBoolean:
          rc = sqlite3_bind_int(stmt, i, v.AsBoolean() ? 1 : 0);
          break;
        case platform::varInteger:
        case platform::varInt64:
          rc = sqlite3_bind_int64(stmt, i, v.AsInt64());
          break;
        case platform::varDouble:
        case platform::varCurrency: {
          const double d = v.AsDouble();
          if (d == std::floor(d) && std::fabs(d) < 9.2e18)
            rc = sqlite3_bind_int64(stmt, i, static_cast<int64_t>(d));
          else
            rc = sqlite3_bind_double(stmt, i, d);
          break;
        }
        case platform::varDate:
          rc = sqlite3_bind_text(stmt, i, DateText(v.AsDateTime()).c_str(), -1, SQLITE_TRANSIENT);
          break;
        default: {
          std::string s = v.AsString();
          while (!s.empty() && s.back() == ' ') s.pop_back();
          rc = sqlite3_bind_text(stmt, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
          break;
        }
      }
    } else {
      const std::string bare = name.substr(1);
      const std::string* value = nullptr;
      for (const auto& [n, v] : FParams)
        if (n == bare) value = &v;
      if (value == nullptr)
        for (const auto& [n, v] : FParams)
          if (platform::SameText(n, bare)) value = &v;
      if (value == nullptr)
        Fail(FDatabase + ": the query uses " + name + " but no value was given (--param " + bare +
             "=VALUE)");
      int64_t iv;
      double dv;
      if (PlainInteger(*value, iv))
        rc = sqlite3_bind_int64(stmt, i, iv);
      else if (PlainFloat(*value, dv))
        rc = sqlite3_bind_double(stmt, i, dv);
      else
        rc = sqlite3_bind_text(stmt, i, value->data(), static_cast<int>(value->size()),
                               SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) SqliteFail("cannot bind " + name);
  }
}

bool TLumReportSqliteData::Step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  SqliteFail("query failed");
}

void TLumReportSqliteData::DescribeColumns(std::vector<TLumReportColumn>& columns) {
  if (!FDescribed) {
    Connect();
    FAll = Prepare(FSQL);
    const int n = sqlite3_column_count(FAll);
    if (n == 0) Fail(FDatabase + ": the query gives no columns");
    FColumns.assign(static_cast<size_t>(n), TLumReportColumn{});
    std::vector<int> undeclared;
    for (int i = 0; i < n; ++i) {
      TLumReportColumn& c = FColumns[static_cast<size_t>(i)];
      const char* name = sqlite3_column_name(FAll, i);
      c.Name = name != nullptr ? name : "";
      if (!DeclaredKind(sqlite3_column_decltype(FAll, i), c.Kind)) undeclared.push_back(i);
    }
    if (!undeclared.empty()) {
      BindParams(FAll, nullptr);
      FPending = Step(FAll);
      for (int i : undeclared)
        FColumns[static_cast<size_t>(i)].Kind =
            FPending ? StorageKind(sqlite3_column_type(FAll, i)) : rfkString;
    }
    FDescribed = true;
  }
  columns = FColumns;
}

void TLumReportSqliteData::StartRows(const std::vector<TVariant>* key) {
  FRowNo = 0;
  if (key != nullptr) {
    FPending = false;
    if (FLinked == nullptr) {
      std::string sql = "SELECT * FROM (\n" + FSQL + "\n) WHERE ";
      for (size_t k = 0; k < KeyColumns().size(); ++k) {
        if (k > 0) sql += " AND ";
        sql += QuoteName(Columns()[static_cast<size_t>(KeyColumns()[k])].Name) + " = " + kKeyParam +
               std::to_string(k);
      }
      FLinked = Prepare(sql);
    }
    BindParams(FLinked, key);
    FCurrent = FLinked;
    return;
  }
  FCurrent = FAll;
  if (!FPending) BindParams(FAll, nullptr);
}

void TLumReportSqliteData::StopRows() {
  FPending = false;
  if (FAll != nullptr) sqlite3_reset(FAll);
  if (FLinked != nullptr) sqlite3_reset(FLinked);
}

bool TLumReportSqliteData::FetchRow(std::vector<TVariant>& row) {
  if (FCurrent == nullptr) return false;
  if (FPending)
    FPending = false;
  else if (!Step(FCurrent))
    return false;
  ++FRowNo;
  sqlite3_stmt* s = FCurrent;
  row.resize(FColumns.size());
  for (size_t c = 0; c < FColumns.size(); ++c) {
    const int i = static_cast<int>(c);
    const int type = sqlite3_column_type(s, i);
    TVariant& v = row[c];
    if (type == SQLITE_NULL) {
      v = TVariant::Null();
      continue;
    }
    const TLumReportFieldKind kind = FColumns[c].Kind;
    bool ok = true;
    switch (kind) {
      case rfkInteger:
        if (type == SQLITE_INTEGER) {
          v = TVariant(static_cast<int64_t>(sqlite3_column_int64(s, i)));
        } else if (type == SQLITE_FLOAT) {
          const double d = sqlite3_column_double(s, i);
          ok = d == std::floor(d) && std::fabs(d) < 9.2e18;
          if (ok) v = TVariant(static_cast<int64_t>(d));
        } else {
          int64_t n;
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          ok = type == SQLITE_TEXT && PlainInteger(t, n);
          if (ok) v = TVariant(n);
        }
        break;
      case rfkFloat:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
          v = TVariant(sqlite3_column_double(s, i));
        } else {
          double d;
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          ok = type == SQLITE_TEXT && PlainFloat(t, d);
          if (ok) v = TVariant(d);
        }
        break;
      case rfkBoolean:
        if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
          v = TVariant(sqlite3_column_double(s, i) != 0);
        } else {
          bool b;
          const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          ok = type == SQLITE_TEXT && TextBoolean(t, b);
          if (ok) v = TVariant(b);
        }
        break;
      case rfkDateTime: {
        platform::TDateTime dt;
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        ok = type == SQLITE_TEXT && TryParseIsoDateTime(t, dt);
        if (ok) v = TVariant::FromDateTime(dt);
        break;
      }
      case rfkStream: {
        const void* b = sqlite3_column_blob(s, i);
        const int n = sqlite3_column_bytes(s, i);
        v = TVariant(platform::EncodeBase64(
            std::string_view(static_cast<const char*>(b), static_cast<size_t>(n))));
        break;
      }
      default: {
        const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        const int n = sqlite3_column_bytes(s, i);
        v = TVariant(std::string_view(t, static_cast<size_t>(n)));
        break;
      }
    }
    if (!ok) {
      const char* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      Fail(FDatabase + ": row " + std::to_string(FRowNo) + ", column " + FColumns[c].Name +
           ": cannot read \"" + (type == SQLITE_BLOB ? std::string("(blob)") : std::string(t)) +
           "\" as " + KindWord(kind));
    }
  }
  return true;
}

}  // namespace lum::report
