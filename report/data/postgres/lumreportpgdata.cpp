/*
 * Runs a PostgreSQL query through libpq and turns its text results into typed report values.
 * DescribeColumns comes first: it connects, prepares the plain query and learns column names and
 * types without running it. StartRows then sends that statement, or a second one filtered on the
 * key columns, and FetchRow converts one row per call until the results end or StopRows cuts them
 * short. Both statements share one connection, so earlier results must be drained before another
 * send; FBusy tracks this. Changing the connection or the SQL closes the session and drops the
 * described columns.
 */
#include "report/data/postgres/lumreportpgdata.h"

#include <libpq-fe.h>

#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/base64.h"
#include "platform/strutils.h"

namespace lum::report {

using platform::TVariant;

namespace {

// Type OIDs of the built-in types (pg_type.h).
enum : Oid {
  kBool = 16,
  kBytea = 17,
  kChar = 18,
  kName = 19,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kOid = 26,
  kFloat4 = 700,
  kFloat8 = 701,
  kBpchar = 1042,
  kVarchar = 1043,
  kDate = 1082,
  kTimestamp = 1114,
  kTimestamptz = 1184,
  kNumeric = 1700,
};

// StartRows appends the key's index to this prefix (":lum_key_0"), and Send reads the index back
// to pick the key value.
constexpr const char* kKeyParam = "lum_key_";

// The result also selects the parser in FetchRow, so a type moved to another kind needs text that
// kind's parser accepts. An oid is unsigned 32-bit and fits the int64 used for integers.
TLumReportFieldKind KindOf(Oid type) {
  switch (type) {
    case kBool:
      return rfkBoolean;
    case kInt2:
    case kInt4:
    case kInt8:
    case kOid:
      return rfkInteger;
    case kFloat4:
    case kFloat8:
      return rfkFloat;
    case kNumeric:
      return rfkCurrency;
    case kDate:
    case kTimestamp:
    case kTimestamptz:
      return rfkDateTime;
    case kBytea:
      return rfkStream;
    default:
      return rfkString;
  }
}

// Completes FetchRow's message "cannot read ... as ...", which is why the currency text carries
// the advice on casting.
const char* KindWord(TLumReportFieldKind kind) {
  switch (kind) {
    case rfkInteger:
      return "integer";
    case rfkFloat:
      return "float";
    case rfkCurrency:
      return "an exact currency (cast it to float8 or text in the query)";
    case rfkDateTime:
      return "date-time";
    case rfkBoolean:
      return "boolean";
    default:
      return "text";
  }
}

bool IdentStart(char c) {
  // The cast matters: passing a negative char to the <cctype> functions is undefined behaviour.
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IdentChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// A numeric's text as a currency, only when exact.
bool ExactCurrency(const char* s, platform::Currency& out) {
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  if (!std::isdigit(static_cast<unsigned char>(*s)) && *s != '.') return false;
  // Holds the value in ten-thousandths once the padding below is done: "1.25" gives 1, then 125
  // with two decimals, then 12500. The 128-bit type leaves room to go past the int64 range before
  // the checks reject the number.
  __int128 raw = 0;
  const __int128 limit = static_cast<__int128>(INT64_MAX);
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
    raw = raw * 10 + (*s - '0');
    // Stops long digit strings before raw itself could overflow. The + 1 lets the most negative
    // int64 through, as the sign is applied later; the exact range test follows at the end.
    if (raw * 10000 > limit + 1) return false;
  }
  int decimals = 0;
  if (*s == '.') {
    for (++s; std::isdigit(static_cast<unsigned char>(*s)); ++s) {
      if (decimals == 4) {
        if (*s != '0') return false;  // a fifth decimal would be rounded away
        continue;
      }
      raw = raw * 10 + (*s - '0');
      ++decimals;
    }
  }
  if (*s != 0) return false;  // NaN, Infinity, exponents
  for (; decimals < 4; ++decimals) raw *= 10;
  if (negative) raw = -raw;
  if (raw > limit || raw < -limit - 1) return false;
  out = platform::Currency::FromRaw(static_cast<int64_t>(raw));
  return true;
}

// Text form of a master key, bound as a parameter for the server to parse as the type it inferred.
std::string KeyText(const TVariant& v) {
  switch (v.VarType()) {
    case platform::varBoolean:
      return v.AsBoolean() ? "true" : "false";
    case platform::varInteger:
    case platform::varInt64:
      return std::to_string(v.AsInt64());
    case platform::varCurrency:
    case platform::varDouble: {
      const double d = v.AsDouble();
      // Whole numbers go out without a fraction or exponent, so 3.0 becomes "3" and can be
      // compared with an integer column. The 9.2e18 bound keeps the cast inside int64.
      if (d == std::floor(d) && std::fabs(d) < 9.2e18)
        return std::to_string(static_cast<int64_t>(d));
      char buf[64];
      // Without a precision argument, to_chars writes the shortest text that reads back as the
      // same double.
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      return std::string(buf, r.ptr);
    }
    case platform::varDate: {
      int y, mo, d, h, mi, s, ms;
      platform::DecodeDateTime(v.AsDateTime(), y, mo, d, h, mi, s, ms);
      char buf[48];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
      return buf;
    }
    default: {
      std::string s = v.AsString();
      while (!s.empty() && s.back() == ' ') s.pop_back();
      return s;
    }
  }
}

// libpq messages may span lines and end in a newline; this keeps an error on one line.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Walks the SQL once, with a branch for each construct that can hide a colon. Numbering continues
// from what `names` already holds, so a caller wanting $1 first passes it empty, as Prepare does.
std::string TranslatePgParameters(const std::string& sql, std::vector<std::string>& names) {
  std::string out;
  out.reserve(sql.size());
  const size_t n = sql.size();
  size_t i = 0;
  // Copies the text from i up to `end` unchanged and moves i there; `end` must not exceed n, hence
  // the std::min calls after scans that step by two.
  auto copyUntil = [&](size_t end) {
    out.append(sql, i, end - i);
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'') {
      // A string literal; E'...' takes backslash escapes.
      const bool escapes =
          i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') && (i < 2 || !IdentChar(sql[i - 2]));
      size_t j = i + 1;
      while (j < n) {
        if (escapes && sql[j] == '\\') {
          j += 2;
        } else if (sql[j] == '\'') {
          // A doubled quote stands for a quote inside the literal, so scanning goes on past both
          // characters.
          if (j + 1 < n && sql[j + 1] == '\'') {
            j += 2;
          } else {
            ++j;
            break;
          }
        } else {
          ++j;
        }
      }
      copyUntil(std::min(j, n));
    } else if (c == '"') {
      size_t j = i + 1;
      while (j < n && !(sql[j] == '"' && (j + 1 >= n || sql[j + 1] != '"')))
        j += sql[j] == '"' ? 2 : 1;
      copyUntil(std::min(j + 1, n));
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const size_t e = sql.find('\n', i);
      // Stops before the newline, which the next round copies, so text after the comment is
      // scanned again.
      copyUntil(e == std::string::npos ? n : e);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      int depth = 0;
      size_t j = i;
      while (j < n) {
        if (sql.compare(j, 2, "/*") == 0) {
          ++depth;
          j += 2;
        } else if (sql.compare(j, 2, "*/") == 0) {
          j += 2;
          if (--depth == 0) break;
        } else {
          ++j;
        }
      }
      copyUntil(std::min(j, n));
    } else if (c == '$' && (i == 0 || !IdentChar(sql[i - 1])) && i + 1 < n &&
               (sql[i + 1] == '$' || IdentStart(sql[i + 1]))) {
      // A dollar-quoted string: $tag$ ... $tag$.
      size_t j = i + 1;
      while (j < n && IdentChar(sql[j])) ++j;
      // Without a closing '$' this is no opening tag and just the characters read so far are
      // copied. With one, the whole tag including both '$' must appear again to end the string.
      if (j < n && sql[j] == '$') {
        const std::string tag = sql.substr(i, j - i + 1);
        const size_t e = sql.find(tag, j + 1);
        copyUntil(e == std::string::npos ? n : e + tag.size());
      } else {
        copyUntil(j);
      }
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // Takes both colons at once; otherwise the second one in "x::int" would start a parameter
      // named "int".
      copyUntil(i + 2);
    } else if (c == ':' && i + 1 < n && IdentStart(sql[i + 1])) {
      size_t j = i + 1;
      while (j < n && IdentChar(sql[j])) ++j;
      const std::string name = sql.substr(i + 1, j - i - 1);
      // A known name reuses its position: "a = :x AND b = :y OR c = :x" becomes $1, $2, $1, with
      // `names` holding x and y.
      size_t number = 0;
      while (number < names.size() && names[number] != name) ++number;
      if (number == names.size()) names.push_back(name);
      out += "$" + std::to_string(number + 1);
      i = j;
    } else if (IdentChar(c)) {
      // Whole words, so that a '$' inside one (a$b) is not taken as a quote.
      size_t j = i;
      while (j < n && (IdentChar(sql[j]) || sql[j] == '$')) ++j;
      copyUntil(j);
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

TLumReportPgData::TLumReportPgData(platform::TComponent* owner) : TLumReportRowData(owner) {
  // These are the server-side statement names. Both statements can exist in one session, so they
  // must differ.
  FAll.Name = "lum_all";
  FLinked.Name = "lum_linked";
}

TLumReportPgData::~TLumReportPgData() {
  Disconnect();
}

void TLumReportPgData::SetConnection(const std::string& conninfo) {
  Disconnect();
  FConnection = conninfo;
  FLabel = RedactLocation(conninfo);
  FPassword.clear();
  char* error = nullptr;
  // Letting libpq parse the string finds the password in URIs and in key=value pairs alike. An
  // unparsable string leaves FPassword empty here, and Connect reports the error later.
  if (PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error)) {
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
      if (std::string(o->keyword) == "password" && o->val != nullptr) FPassword = o->val;
    PQconninfoFree(options);
  }
  if (error != nullptr) PQfreemem(error);
}

void TLumReportPgData::SetSQL(const std::string& sql) {
  Disconnect();
  FSQL = sql;
  // StartRows wraps the query in parentheses, where a trailing semicolon would be a syntax error.
  while (!FSQL.empty() &&
         (FSQL.back() == ';' || std::isspace(static_cast<unsigned char>(FSQL.back()))))
    FSQL.pop_back();
}

void TLumReportPgData::PgFail(const std::string& what, const char* server) const {
  std::string message = FLabel + ": " + what;
  if (server != nullptr && *server != 0) message += ": " + OneLine(server);
  if (!FPassword.empty())
    message = platform::StringReplace(message, FPassword, "***", platform::rfReplaceAll);
  Fail(message);
}

void TLumReportPgData::Connect() {
  // An open session is reused, with its prepared statements.
  if (FConn != nullptr) return;
  if (FSQL.empty()) Fail(FLabel + ": no query");
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(FConnection.c_str(), &error);
  if (options == nullptr) {
    std::string text = error != nullptr ? error : "";
    if (error != nullptr) PQfreemem(error);
    PgFail("bad connection string", text.c_str());
  }
  PQconninfoFree(options);
  FConn = PQconnectdb(FConnection.c_str());
  if (FConn == nullptr || PQstatus(FConn) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before Disconnect frees it.
    std::string text = FConn != nullptr ? PQerrorMessage(FConn) : "out of memory";
    Disconnect();
    PgFail("cannot connect", text.c_str());
  }
  PQsetClientEncoding(FConn, "UTF8");
  // FetchRow depends on these settings: its date parser expects ISO text, and it strips a "+00"
  // offset that the UTC setting produces. If one SET fails, the rest are skipped and the result is
  // that error.
  PGresult* r = PQexec(FConn,
                       "SET default_transaction_read_only = on; SET DateStyle = 'ISO, YMD'; "
                       "SET TimeZone = 'UTC'");
  const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  std::string text = ok ? "" : PQerrorMessage(FConn);
  PQclear(r);
  if (!ok) {
    Disconnect();
    PgFail("cannot set up the session", text.c_str());
  }
}

// Also serves to reset state: statements die with the session, so both Prepared flags go, and
// empty FColumns makes the next DescribeColumns connect and prepare again. A row result is
// separate from the connection and needs its own PQclear.
void TLumReportPgData::Disconnect() {
  if (FRow != nullptr) PQclear(FRow);
  FRow = nullptr;
  if (FConn != nullptr) PQfinish(FConn);
  FConn = nullptr;
  FBusy = false;
  FAll.Prepared = FLinked.Prepared = false;
  FColumns.clear();
}

void TLumReportPgData::Prepare(TStatement& st, const std::string& sql) {
  st.Params.clear();
  const std::string text = TranslatePgParameters(sql, st.Params);
  // Null parameter types leave the server to infer them from context, so ":k::int" is an int.
  PGresult* r =
      PQprepare(FConn, st.Name.c_str(), text.c_str(), static_cast<int>(st.Params.size()), nullptr);
  if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    // The field points into the result, hence the copy before PQclear.
    std::string message = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) != nullptr
                              ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)
                              : PQerrorMessage(FConn);
    PQclear(r);
    PgFail("bad query", message.c_str());
  }
  PQclear(r);
  st.Prepared = true;
}

void TLumReportPgData::DescribeColumns(std::vector<TLumReportColumn>& columns) {
  // FColumns is filled as the last step, so a failed description is not mistaken for a cached one.
  if (FColumns.empty()) {
    Connect();
    Prepare(FAll, FSQL);
    PGresult* r = PQdescribePrepared(FConn, FAll.Name.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      std::string message = PQerrorMessage(FConn);
      PQclear(r);
      PgFail("cannot describe the query", message.c_str());
    }
    const int n = PQnfields(r);
    std::vector<TLumReportColumn> found(static_cast<size_t>(n));
    // Kept parallel to FColumns, because FetchRow must tell timestamptz from the other date-time
    // types.
    FTypes.assign(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
      found[static_cast<size_t>(i)].Name = PQfname(r, i);
      FTypes[static_cast<size_t>(i)] = PQftype(r, i);
      found[static_cast<size_t>(i)].Kind = KindOf(PQftype(r, i));
    }
    PQclear(r);
    if (n == 0) PgFail("the query gives no columns");
    FColumns = std::move(found);
  }
  columns = FColumns;
}

void TLumReportPgData::Send(const TStatement& st, const std::vector<TVariant>* key) {
  std::vector<std::string> values;
  for (const std::string& name : st.Params) {
    // Key names count as such just in a linked run; the index after the prefix selects the value
    // in `key`.
    if (key != nullptr && name.rfind(kKeyParam, 0) == 0) {
      values.push_back(KeyText((*key)[std::stoul(name.substr(std::string(kKeyParam).size()))]));
      continue;
    }
    // An exact match on the name wins over one that differs in case.
    const std::string* value = nullptr;
    for (const auto& [n, v] : FParams)
      if (n == name) value = &v;
    if (value == nullptr)
      for (const auto& [n, v] : FParams)
        if (platform::SameText(n, name)) value = &v;
    if (value == nullptr)
      PgFail("the query uses :" + name + " but no value was given (--param " + name + "=VALUE)");
    values.push_back(*value);
  }
  // Pointers are taken after `values` has stopped growing, since a reallocation would move the
  // strings and leave earlier pointers dangling.
  std::vector<const char*> pointers;
  for (const std::string& v : values) pointers.push_back(v.c_str());
  if (PQsendQueryPrepared(FConn, st.Name.c_str(), static_cast<int>(pointers.size()),
                          pointers.data(), nullptr, nullptr, 0) == 0)
    PgFail("query failed", PQerrorMessage(FConn));
  // Set once the send succeeds, as from here PQgetResult must be called until it returns null
  // before the connection accepts another command.
  FBusy = true;
  // One row at a time: a large result never sits in memory.
  PQsetSingleRowMode(FConn);
}

void TLumReportPgData::Drain() {
  while (PGresult* r = PQgetResult(FConn)) PQclear(r);
  FBusy = false;
}

void TLumReportPgData::StartRows(const std::vector<TVariant>* key) {
  StopRows();
  FRowNo = 0;
  if (key == nullptr) {
    Send(FAll, nullptr);
    return;
  }
  if (!FLinked.Prepared) {
    // The newlines around the query keep a trailing "--" comment from swallowing the closing
    // parenthesis. The query's own :NAMEs are translated again with the keys: with :least and
    // :skip inside, :lum_key_0 becomes $3.
    std::string sql = "SELECT * FROM (\n" + FSQL + "\n) AS lum_detail WHERE ";
    for (size_t k = 0; k < KeyColumns().size(); ++k) {
      if (k > 0) sql += " AND ";
      sql += "\"" +
             platform::StringReplace(Columns()[static_cast<size_t>(KeyColumns()[k])].Name, "\"",
                                     "\"\"", platform::rfReplaceAll) +
             "\" = :" + kKeyParam + std::to_string(k);
    }
    Prepare(FLinked, sql);
  }
  Send(FLinked, key);
}

void TLumReportPgData::StopRows() {
  if (FRow != nullptr) PQclear(FRow);
  FRow = nullptr;
  if (!FBusy || FConn == nullptr) return;
  // Rows still to come are not wanted: ask the server to stop sending them.
  if (PGcancel* cancel = PQgetCancel(FConn)) {
    char error[256];
    PQcancel(cancel, error, sizeof error);
    PQfreeCancel(cancel);
  }
  Drain();
}

bool TLumReportPgData::FetchRow(std::vector<TVariant>& row) {
  if (FRow != nullptr) PQclear(FRow);
  FRow = nullptr;
  if (!FBusy) return false;
  PGresult* r = PQgetResult(FConn);
  if (r == nullptr) {
    FBusy = false;
    return false;
  }
  const ExecStatusType status = PQresultStatus(r);
  // In single-row mode each row comes as PGRES_SINGLE_TUPLE, and an empty PGRES_TUPLES_OK follows
  // the last one. Drain then fetches the closing null, leaving the connection ready for the next
  // send.
  if (status == PGRES_TUPLES_OK) {
    PQclear(r);
    Drain();
    return false;
  }
  // A query can still fail after delivering rows, for instance on a division by zero. Draining
  // before the throw leaves the connection usable.
  if (status != PGRES_SINGLE_TUPLE) {
    const char* primary = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    std::string message = primary != nullptr ? primary : PQresStatus(status);
    PQclear(r);
    Drain();
    PgFail("query failed", message.c_str());
  }
  // Owned by the object from here, so a conversion error thrown below does not leak the result,
  // and `text` stays valid for its message.
  FRow = r;
  ++FRowNo;
  // Relies on the described column order; the linked statement's SELECT * keeps it.
  row.resize(FColumns.size());
  for (size_t c = 0; c < FColumns.size(); ++c) {
    const int i = static_cast<int>(c);
    TVariant& v = row[c];
    if (PQgetisnull(r, 0, i)) {
      v = TVariant::Null();
      continue;
    }
    const char* text = PQgetvalue(r, 0, i);
    const int length = PQgetlength(r, 0, i);
    const TLumReportFieldKind kind = FColumns[c].Kind;
    bool ok = true;
    switch (kind) {
      case rfkInteger: {
        int64_t n;
        auto res = std::from_chars(text, text + length, n);
        // The whole text must be consumed; a number followed by other characters is refused.
        ok = res.ec == std::errc() && res.ptr == text + length;
        if (ok) v = TVariant(n);
        break;
      }
      case rfkFloat: {
        double d;
        auto res = std::from_chars(text, text + length, d);
        ok = res.ec == std::errc() && res.ptr == text + length;
        if (ok) v = TVariant(d);
        break;
      }
      case rfkCurrency: {
        platform::Currency cur;
        ok = ExactCurrency(text, cur);
        if (ok) v = TVariant(cur);
        break;
      }
      case rfkBoolean:
        ok = length == 1 && (text[0] == 't' || text[0] == 'f');
        if (ok) v = TVariant(text[0] == 't');
        break;
      case rfkDateTime: {
        std::string_view s(text, static_cast<size_t>(length));
        // The session runs in UTC: a timestamptz ends in "+00".
        if (FTypes[c] == kTimestamptz && s.size() > 3 && s.substr(s.size() - 3) == "+00")
          s.remove_suffix(3);
        platform::TDateTime dt;
        ok = TryParseIsoDateTime(s, dt);
        if (ok) v = TVariant::FromDateTime(dt);
        break;
      }
      case rfkStream: {
        size_t size = 0;
        // Decodes the text form of bytea into a buffer libpq allocates, which has to be released
        // with PQfreemem.
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        ok = bytes != nullptr;
        if (ok) v = TVariant(platform::EncodeBase64(bytes, size));
        if (bytes != nullptr) PQfreemem(bytes);
        break;
      }
      default:
        v = TVariant(std::string_view(text, static_cast<size_t>(length)));
        break;
    }
    if (!ok)
      PgFail("row " + std::to_string(FRowNo) + ", column " + FColumns[c].Name + ": cannot read \"" +
             std::string(text, static_cast<size_t>(length)) + "\" as " + KindWord(kind));
  }
  return true;
}

}  // namespace lum::report
