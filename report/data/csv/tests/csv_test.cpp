// The CSV reader against Python's csv module on tricky files, its errors with
// their lines and offsets, the source's type inference, and the linked
// detail read through its key index.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "report/data/csv/lumcsvreader.h"
#include "report/data/csv/lumreportcsvdata.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

using lum::platform::TVariant;
using namespace lum::report;
namespace fs = std::filesystem;

class Scratch {
 public:
  // The path depends on the directory and the name alone, so writing "t.csv" twice in one test
  // gives the same path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = FDir / name;
    lum::testsupport::WriteFile(path, bytes);
    return path;
  }

 private:
  lum::testsupport::TempDir FDir{"csv"};
};

// The rows kept are separate strings from Fields(), so filling rec again does not change them. The
// fixed label keeps the temporary path out of error messages, which can then be compared whole.
std::vector<std::vector<std::string>> ReadAll(const std::string& path, char delimiter) {
  TLumCsvReader reader(path, delimiter, "t.csv");
  std::vector<std::vector<std::string>> rows;
  TLumCsvRecord rec;
  while (reader.Read(rec)) rows.push_back(rec.Fields());
  return rows;
}

// Python's csv module as the oracle, in one run for all the files (blank
// lines, which it gives as empty rows, are skipped like the reader skips
// them).
std::vector<std::vector<std::vector<std::string>>> PythonRows(
    const std::vector<std::pair<std::string, char>>& files) {
  // The script takes its arguments in pairs of path and delimiter and prints one list of rows per
  // file as JSON. newline='' keeps line breaks inside quotes as written, utf-8-sig drops a byte
  // order mark, and strict makes bad quoting an error. The field limit is raised because Python's
  // default of 131072 is below the 300000 characters of the longest case.
  std::vector<std::string> argv = {
      "python3", "-c",
      "import csv,json,sys; csv.field_size_limit(1 << 24); a = sys.argv[1:]; "
      "print(json.dumps([[r for r in csv.reader(open(a[i], newline='', encoding='utf-8-sig'), "
      "delimiter=a[i + 1], strict=True) if r] for i in range(0, len(a), 2)]))"};
  for (const auto& [path, delimiter] : files) {
    argv.push_back(path);
    argv.push_back(std::string(1, delimiter));
  }
  const std::string out = lum::testsupport::RunProgram(argv).out;
  return nlohmann::json::parse(out).get<std::vector<std::vector<std::vector<std::string>>>>();
}

// Only the fields' texts are compared. Whether an empty cell was quoted does not show here; the
// CsvData tests check that through null values.
TEST(CsvReader, AgreesWithPythonCsvOnTrickyFiles) {
  Scratch dir;
  struct Case {
    const char* name;
    std::string bytes;
    char delimiter;
  } cases[] = {
      {"plain LF", "a,b,c\n1,2,3\n", ','},
      {"CRLF, no final break", "a,b\r\n1,2\r\n3,4", ','},
      {"quoted delimiter and quotes", "a,b\n\"x,y\",\"say \"\"hi\"\"\"\n", ','},
      {"line breaks inside quotes", "a,b\n\"one\ntwo\",\"three\r\nfour\"\nz,w\n", ','},
      {"byte order mark", "\xEF\xBB\xBFid,name\n1,\xC3\xA9t\xC3\xA9\n", ','},
      {"semicolons", "a;b\n\"1;5\";2,5\n", ';'},
      {"tabs", "a\tb\n1\t\"x\ty\"\n", '\t'},
      {"empty cells", "a,b,c\n,,\n\"\",x,\n", ','},
      {"blank lines between", "a,b\n\n1,2\n\r\n3,4\n", ','},
      {"quote inside an unquoted field", "a,b\nab\"c,d\n", ','},
      {"long field across chunks", "a\n\"" + std::string(300000, 'x') + "\"\n", ','},
      {"lone CR ends records", "a,b\r1,2\r", ','},
      {"long fields with UTF-8",
       "a,b\n\"x\xC3\xA9" + std::string(40, 'y') + "\",\xE2\x82\xAC" + std::string(40, 'z') + "\n",
       ','},
  };
  // Each file gets its own name, t0.csv, t1.csv and so on, as all must exist when Python runs.
  // Index i then ties case, file and expected rows together.
  std::vector<std::pair<std::string, char>> files;
  for (const Case& c : cases)
    files.emplace_back(dir.Write("t" + std::to_string(files.size()) + ".csv", c.bytes),
                       c.delimiter);
  const auto expected = PythonRows(files);
  ASSERT_EQ(expected.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(ReadAll(files[i].first, files[i].second), expected[i]);
  }
}

TEST(CsvReader, ErrorsNameTheLineAndOffset) {
  Scratch dir;
  // Offsets count bytes of the file, not of the decoded field. In the doubled quote case the bytes
  // are a, LF, three quotes, then the bad byte at 5, although it is the second byte of the field's
  // text. In the long field it is 4 for the header line, 2 for "1," and 20 for the x's, so 26.
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"unterminated quote", "a,b\n1,2\n3,\"x\ny\n", "t.csv:3: unterminated quoted field"},
      {"text after closing quote", "a,b\n\"x\"y,2\n",
       "t.csv:2: text after the closing quote of field 1"},
      {"invalid UTF-8 unquoted", "a,b\n1,x\xFFy\n", "t.csv:2: invalid UTF-8 at byte offset 7"},
      {"invalid UTF-8 after a doubled quote", "a\n\"\"\"\xC3(\"\n",
       "t.csv:2: invalid UTF-8 at byte offset 5"},
      {"invalid UTF-8 deep in a long field", "a,b\n1," + std::string(20, 'x') + "\xFFy\n",
       "t.csv:2: invalid UTF-8 at byte offset 26"},
      {"overlong form", "a\n\xC0\xAF\n", "t.csv:2: invalid UTF-8 at byte offset 2"},
      {"surrogate", "a\n\xED\xA0\x80\n", "t.csv:2: invalid UTF-8 at byte offset 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("t.csv", c.bytes);
    try {
      ReadAll(path, ',');
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const EReportDataError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

// Opens a CSV source over `bytes` and reads every record as text cells.
struct Opened {
  std::vector<TLumReportColumn> columns;
  std::vector<std::vector<TVariant>> rows;
};

// Columns and values are copied out because the source lives only inside this function. The name
// "T" is what error messages begin with. Errors from opening and from walking the records both
// pass to the caller.
Opened OpenCsv(const Scratch& dir, const std::string& bytes, char delimiter = ',') {
  TLumReportCsvData data(nullptr);
  data.SetName("T");
  data.SetFileName(dir.Write("t.csv", bytes));
  data.SetDelimiter(delimiter);
  data.Open();
  Opened o;
  o.columns = data.Columns();
  for (data.First(); !data.Eof(); data.Next()) {
    std::vector<TVariant> row;
    for (int i = 0; i < data.DataFields()->Count(); ++i)
      row.push_back(data.DataFields()->Fields(i)->Value());
    o.rows.push_back(row);
  }
  data.Close();
  return o;
}

// One column per outcome of the inference. Code is text because of "007", though its last value is
// a plain 1; a single "x" does the same to Late. Nothing has no values, and in Mixed the date
// rules out a number and the 5 rules out a date.
TEST(CsvData, InfersEachColumnsTypeOverTheWholeFile) {
  Scratch dir;
  Opened o = OpenCsv(dir,
                     "Id,Price,Day,Paid,Code,Late,Nothing,Mixed\n"
                     "1,2.5,2024-01-31,true,007,1,,2024-01-01\n"
                     "-2,3,2024-02-29T13:45:10,FALSE,008,x,,5\n"
                     ",1e3,,,,,,\n"
                     "9223372036854775807,-0.5,2024-03-01 00:00,false,1,2,,\n");
  ASSERT_EQ(o.columns.size(), 8u);
  const TLumReportFieldKind kinds[] = {rfkInteger, rfkFloat,  rfkDateTime, rfkBoolean,
                                       rfkString,  rfkString, rfkString,   rfkString};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(o.columns[i].Kind, kinds[i]) << o.columns[i].Name;
  ASSERT_EQ(o.rows.size(), 4u);
  EXPECT_EQ(o.rows[0][0].VarType(), lum::platform::varInt64);
  // The largest 64-bit integer; a detour through a double would round it, so this also shows the
  // value stayed an integer.
  EXPECT_EQ(o.rows[3][0].AsInt64(), INT64_C(9223372036854775807));
  EXPECT_TRUE(o.rows[2][0].IsNull());  // an empty unquoted cell
  EXPECT_DOUBLE_EQ(o.rows[2][1].AsDouble(), 1000.0);
  EXPECT_EQ(o.rows[1][2].VarType(), lum::platform::varDate);
  // Date-times are compared as days: 29 from 31 January to 29 February, plus 13:45:10 as a
  // fraction, where 2710 is 45 * 60 + 10 seconds.
  EXPECT_NEAR(o.rows[1][2].AsDateTime() - o.rows[0][2].AsDateTime(),
              29 + (13 * 3600 + 2710) / 86400.0, 1e-9);
  EXPECT_FALSE(o.rows[1][3].AsBoolean());
  EXPECT_EQ(o.rows[0][4].AsString(), "007");  // leading zeros keep the text
  EXPECT_TRUE(o.rows[0][6].IsNull());
}

// A declared type is read more loosely than an inferred one: "007" gives 7 under Code:integer,
// where inference would have kept it as text. The spaces around the colon in "Amount : float" do
// not reach the name.
TEST(CsvData, HeaderTypesAndEmptyQuotedCells) {
  Scratch dir;
  Opened o = OpenCsv(dir, "Code:integer;Name:text;Amount : float\n007;\"\";5\n;x;\n", ';');
  ASSERT_EQ(o.columns.size(), 3u);
  EXPECT_EQ(o.columns[0].Name, "Code");
  EXPECT_EQ(o.columns[0].Kind, rfkInteger);
  EXPECT_EQ(o.columns[2].Name, "Amount");
  EXPECT_EQ(o.columns[2].Kind, rfkFloat);
  ASSERT_EQ(o.rows.size(), 2u);
  EXPECT_EQ(o.rows[0][0].AsInt64(), 7);
  EXPECT_FALSE(o.rows[0][1].IsNull());  // quoted empty: an empty text
  EXPECT_EQ(o.rows[0][1].AsString(), "");
  EXPECT_TRUE(o.rows[1][2].IsNull());

  // A header with no records is a source with no records.
  Opened empty = OpenCsv(dir, "a,b\r\n");
  EXPECT_EQ(empty.columns.size(), 2u);
  EXPECT_TRUE(empty.rows.empty());
}

TEST(CsvData, BadFilesFailWithOneLineNamingFileAndLine) {
  Scratch dir;
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // after the file's path
  } cases[] = {
      {"empty file", "", ": empty file, no header record"},
      {"ragged row after a multi-line record", "a,b\n\"x\ny\",1\n2\n",
       ":4: record has 1 fields, the header has 2"},
      {"duplicate column names", "id,ID\n1,2\n", ":1: duplicate column name \"ID\""},
      {"empty column name", "a,,c\n1,2,3\n", ":1: column 2 has no name"},
      {"unknown type", "a:money\n1\n", ":1: column 1: unknown type \"money\""},
      {"conversion", "n:integer\n1\n\"2\nx\"\n", ":3: column n: cannot read \"2\nx\" as integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("t.csv", c.bytes);
    try {
      OpenCsv(dir, c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const EReportDataError& e) {
      EXPECT_EQ(std::string(e.what()), "T: " + path + c.message);
    }
  }
}

// The detail is opened and closed again under each master record, so its key follows the master's
// current ID. The link gives its field names in lower case, the files in upper case.
TEST(CsvData, LinkedDetailReadsOnlyItsMastersRecordsInFileOrder) {
  Scratch dir;
  TLumReportCsvData master(nullptr);
  master.SetName("Customers");
  master.SetFileName(dir.Write("c.csv", "ID,NAME\n1,Alpha\n2,Bravo\n,Nobody\n3,Charlie\n"));
  TLumReportCsvData detail(nullptr);
  detail.SetName("Orders");
  detail.SetFileName(
      dir.Write("o.csv", "CUSTID,ITEM\n3,Dates\n1,Apples\n2,Bread\n1,Cherries\n3,Eggs\n,Lost\n"));
  detail.SetLink({&master, {"custid"}, {"id"}});
  std::vector<std::string> seen;
  master.Open();
  for (master.First(); !master.Eof(); master.Next()) {
    std::string line = master.DataFields()->FieldByName("NAME")->Value().AsString() + ":";
    if (!detail.IsOpened()) detail.Open();
    for (detail.First(); !detail.Eof(); detail.Next())
      line += " " + detail.DataFields()->FieldByName("ITEM")->Value().AsString();
    detail.Close();
    seen.push_back(line);
  }
  // Customer 1 has the second and fourth orders and gets them in that order. An empty ID does not
  // match an empty CUSTID, so "Lost" appears under nobody.
  EXPECT_EQ(seen, (std::vector<std::string>{"Alpha: Apples Cherries", "Bravo: Bread",
                                            "Nobody:", "Charlie: Dates Eggs"}));
}

}  // namespace
