// TDbfTable as a dataset: opening tables written by other tools, walking
// them, typed values and memo texts, editing with memos of every kind, data
// safety on failed writes and between processes.
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>

#include "child_process.h"
#include "dbf/dbf_dbftable.h"
#include "dbf/dbf_dump.h"
#include "dbf/dbf_memo.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using platform::TDataSet;
using testsupport::TempDir;

// Copies a fixture into the temporary directory and returns the path of the .dbf there, so a test
// can open it for writing and leave the original alone. The extensions decide which files come
// along; leaving out the memo file is how its absence is tested. The list has to include ".dbf"
// for the returned path to exist.
std::string CopyFixture(const TempDir& dir, const std::string& base,
                        std::initializer_list<const char*> exts) {
  for (const char* e : exts) {
    std::filesystem::copy_file(test::DataDir() + "/" + base + e, dir / (base + e));
  }
  return dir / (base + ".dbf");
}

// Lists the field names in table order, as the dataset shows them.
std::vector<std::string> FieldNames(TDbfTable& t) {
  std::vector<std::string> names;
  for (int i = 0; i < t.FieldDefs().Count(); ++i) names.push_back(t.FieldDefs()[i].Name());
  return names;
}

TEST(Table, WalksAToolWrittenTableWithTypedValuesAndMemos) {
  TempDir dir;
  std::string path = CopyFixture(dir, "py_db3", {".dbf", ".dbt"});
  TDbfTable t;
  t.SetTableName(path);
  t.Open();
  EXPECT_EQ(FieldNames(t),
            (std::vector<std::string>{"NAME", "QTY", "PRICE", "BORN", "OK", "NOTES", "BIG"}));
  EXPECT_EQ(t.FieldDefs()[0].DataType(), ftString);
  EXPECT_EQ(t.FieldDefs()[0].Size(), 20);
  EXPECT_EQ(t.FieldDefs()[1].DataType(), ftInteger);
  EXPECT_EQ(t.FieldDefs()[2].DataType(), ftFloat);
  EXPECT_EQ(t.FieldDefs()[2].Precision(), 2);
  EXPECT_EQ(t.FieldDefs()[3].DataType(), ftDate);
  EXPECT_EQ(t.FieldDefs()[4].DataType(), ftBoolean);
  EXPECT_EQ(t.FieldDefs()[5].DataType(), ftMemo);
  EXPECT_EQ(t.FieldDefs()[6].DataType(), ftLargeint);
  EXPECT_EQ(t.TableLevel(), 3);  // 0x83 is dBase III with a memo file, language driver or not

  std::vector<std::string> names;
  t.First();
  while (!t.Eof()) {
    names.push_back(t.FieldByName("NAME").AsString());
    t.Next();
  }
  // Three names from four records: the deleted one is skipped. The text arrives as UTF-8.
  EXPECT_EQ(names, (std::vector<std::string>{"Müller", "Smith", "Zoë & Co \"quoted\""}));

  t.First();
  EXPECT_EQ(t.FieldByName("QTY").AsInteger(), 42);
  EXPECT_DOUBLE_EQ(t.FieldByName("PRICE").AsFloat(), 12.5);
  // Dates come back as a number of days, so the expected value is built with the same day count.
  EXPECT_DOUBLE_EQ(t.FieldByName("BORN").AsDateTime(),
                   static_cast<double>(DateToDays(1980, 5, 17)));
  EXPECT_TRUE(t.FieldByName("OK").AsBoolean());
  EXPECT_EQ(t.FieldByName("NOTES").AsString(), "hello memo");
  EXPECT_EQ(t.FieldByName("BIG").AsLargeInt(), 1234567890);
  EXPECT_EQ(t.RecNo(), 1);
  t.Next();
  EXPECT_EQ(t.FieldByName("NOTES").AsString().substr(0, 22), "line 000 of a long mem");
  // 60 lines of 25 characters make 1500, so this memo runs over more than one 512-byte block.
  EXPECT_EQ(t.FieldByName("NOTES").AsString().size(), 60u * 25u);
  t.Next();
  EXPECT_EQ(t.RecNo(), 4);  // record 3 is deleted
  // 510 characters and the two end markers fill a 512-byte block exactly.
  EXPECT_EQ(t.FieldByName("NOTES").AsString(), std::string(510, 'x'));
  t.Next();
  EXPECT_TRUE(t.Eof());
  t.Close();
}

TEST(Table, ShowDeletedShowsEveryRecord) {
  TempDir dir;
  std::string path = CopyFixture(dir, "py_db3", {".dbf", ".dbt"});
  TDbfTable t;
  t.SetTableName(path);
  t.SetShowDeleted(true);
  t.Open();
  int n = 0;
  for (t.First(); !t.Eof(); t.Next()) ++n;
  EXPECT_EQ(n, 4);
  // The setting may change while the table is open. The next walk from First already follows it,
  // without reopening.
  t.SetShowDeleted(false);
  n = 0;
  for (t.First(); !t.Eof(); t.Next()) ++n;
  EXPECT_EQ(n, 3);
  // RecordCount counts the records in the file, deleted ones included, so it stays 4 while the
  // walk finds 3.
  EXPECT_EQ(t.RecordCount(), 4);
}

TEST(Table, RelativeTableNameWithBackslashesMovesThePathIntoFilePath) {
  TDbfTable t;
  // Backslashes are accepted as separators and come back as slashes. The name is split at the last
  // one: the file name stays in TableName and the directory goes to FilePath. The path is
  // relative, so the test has to run from the directory that contains dbf/.
  t.SetTableName("dbf\\tests\\data\\py_fp.dbf");
  EXPECT_EQ(t.TableName(), "py_fp.dbf");
  EXPECT_EQ(t.FilePath(), "dbf/tests/data/");
  EXPECT_EQ(t.FilePathFull().back(), '/');
  // The fixture is opened where it lies and not as a copy, so the table is read-only.
  t.SetReadOnly(true);
  t.Open();
  EXPECT_EQ(t.FieldByName("CODE").AsString(), "A1");
  EXPECT_EQ(t.FieldByName("WIDE").AsString(), "wide text");
  t.Next();
  EXPECT_EQ(t.FieldByName("WIDE").AsString(), "ÄÖÜ äöü ß");  // code page 437 to UTF-8
  EXPECT_FALSE(t.CanModify());
}

TEST(Table, VisualFoxProSystemColumnsAreHidden) {
  TDbfTable t;
  t.SetTableName("dbf/tests/data/py_vfp.dbf");
  t.SetReadOnly(true);
  t.Open();
  auto names = FieldNames(t);
  // The column with the null bits belongs to the format and not to the user's data, so it must not
  // turn up among the fields.
  EXPECT_EQ(std::count(names.begin(), names.end(), "_NULLFLAGS"), 0);
  EXPECT_EQ(t.TableLevel(), 30);
  EXPECT_EQ(t.FieldByName("CUR").DataType(), ftBCD);
  EXPECT_EQ(t.FieldByName("CUR").AsCurrency().value, 125000);
  EXPECT_EQ(t.FieldByName("MEMO").AsString(), std::string(100, 'x'));
  t.Next();
  EXPECT_EQ(t.FieldByName("MEMO").AsString(), "välue");
  // An empty date has to be null both through IsNull and through the variant, and not some day
  // number.
  EXPECT_TRUE(t.FieldByName("DAY").IsNull());
  EXPECT_TRUE(t.FieldByName("DAY").Value().IsNull());
}

TEST(Table, PropertiesWithFixedAnswers) {
  TDbfTable t;
  EXPECT_EQ(t.Version(), "7.00");
  EXPECT_EQ(t.TableLevel(), 4);
  // Level 5 is not accepted and leaves the level at 4 without raising, while 25 is taken.
  t.SetTableLevel(5);
  EXPECT_EQ(t.TableLevel(), 4);
  t.SetTableLevel(25);
  EXPECT_EQ(t.TableLevel(), 25);
  EXPECT_EQ(t.DateTimeHandling(), dtBDETimeStamp);
  EXPECT_EQ(t.OpenMode(), omNormal);
  EXPECT_EQ(t.Storage(), stoFile);
}

// One table object goes through three attempts: a plain open that raises, an open with creation
// refused by the hook, and an open that creates the table. A failed attempt must leave the object
// fit for the next.
TEST(Table, MissingTableFailsUnlessAutoCreate) {
  TempDir dir;
  TDbfTable t;
  t.SetTableName(dir / "none.dbf");
  try {
    t.Open();
    FAIL();
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Open: file not found: \"" + (dir / "none.dbf") + "\".");
  }
  EXPECT_FALSE(t.Active());
  t.SetOpenMode(omAutoCreate);
  bool asked = false;
  // Setting doCreate to false makes Open return without an exception and with the table still
  // inactive.
  t.BeforeAutoCreate = [&](TDbfTable*, bool& doCreate) {
    asked = true;
    doCreate = false;
  };
  t.Open();
  EXPECT_TRUE(asked);
  EXPECT_FALSE(t.Active());
  t.BeforeAutoCreate = nullptr;
  // The new table takes its columns from FieldDefs, so they have to be filled before Open.
  t.FieldDefs().Add("NAME", ftString, 10);
  t.Open();
  EXPECT_TRUE(t.Active());
  // In a table without records, beginning and end are true at the same time.
  EXPECT_TRUE(t.Bof());
  EXPECT_TRUE(t.Eof());
  EXPECT_EQ(t.RecordCount(), 0);
}

TEST(Table, DuplicateNamesAreMadeUnique) {
  TempDir dir;
  test::TableImage img;
  img.fields = {{"NAME", 'C', 3}, {"NAME", 'C', 3}, {"NAME2", 'C', 1}};
  // One blank for the deletion flag, then "abc", "def" and "g" for the three columns.
  img.records = {" abcdefg"};
  testsupport::WriteBytes(dir / "dup.dbf", img.Build());
  TDbfTable t;
  t.SetTableName(dir / "dup.dbf");
  t.Open();
  // The second NAME becomes NAME2, which then collides with the real NAME2, so that one becomes
  // NAME22.
  EXPECT_EQ(FieldNames(t), (std::vector<std::string>{"NAME", "NAME2", "NAME22"}));
  // "def" shows that NAME2 now means the second column and not the third, which had that name in
  // the file.
  EXPECT_EQ(t.FieldByName("NAME2").AsString(), "def");
}

// Our own dBase III tables carry no language driver (byte 29 zero) and
// their text in Windows-1252: they read back as written.
TEST(Table, DbaseThreeTablesReadBackTheirText) {
  TempDir dir;
  {
    // The scope ends the first table before the file is looked at and opened again.
    TDbfTable t;
    t.SetTableName(dir / "three.dbf");
    t.SetTableLevel(3);
    t.SetOpenMode(omAutoCreate);
    t.FieldDefs().Add("NAME", ftString, 12);
    t.Open();
    t.Append();
    // The euro sign matters here: it exists in Windows-1252 but not in Latin-1 or code page 437,
    // so reading with one of those would show.
    t.FieldByName("NAME").SetAsString("M\u00fcller \u20ac");
    t.Post();
  }
  EXPECT_EQ(testsupport::ReadBytes(dir / "three.dbf")[29], 0);
  TDbfTable t;
  t.SetTableName(dir / "three.dbf");
  t.Open();
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "M\u00fcller \u20ac");
  EXPECT_TRUE(t.Warnings().empty());
}

// A missing memo file never makes the table fail to open and is never
// created: memo values read as null with a warning, and writing one raises.
TEST(Table, MissingMemoFileReadsNullMemosWithAWarning) {
  TempDir dir;
  for (const char* fixture : {"py_db3", "py_vfp"}) {
    std::string path = CopyFixture(dir, fixture, {".dbf"});
    std::vector<std::string> told;
    TDbfTable t;
    t.SetTableName(path);
    t.OnWarning = [&](const std::string& m) { told.push_back(m); };
    t.Open();
    // Stops the test if there is no warning, because the next line reads the first one.
    ASSERT_EQ(told.size(), 1u) << fixture;
    EXPECT_NE(told[0].find("memo file"), std::string::npos) << told[0];
    EXPECT_EQ(t.Warnings(), told);
    platform::TField& memo = t.FieldByName(std::string(fixture) == "py_db3" ? "NOTES" : "MEMO");
    EXPECT_TRUE(memo.IsNull()) << fixture;
    EXPECT_EQ(memo.AsString(), "");
    // The table is put into edit mode first, so that the exception below comes from the absent
    // memo file and not from a wrong state.
    t.Edit();
    EXPECT_THROW(memo.SetAsString("new text"), EDbfError) << fixture;
    t.Cancel();
    t.Close();
    // Neither opening nor the refused write may have created a memo file, under either extension.
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(fixture) + ".dbt")));
    EXPECT_FALSE(std::filesystem::exists(dir / (std::string(fixture) + ".fpt")));
  }
}

// Edit takes the record lock and Cancel gives it back. Both tables live in one process, where
// classic fcntl locks would not conflict, so the refusal must also work between handles of the
// same process. The refused table has to stay usable: its second Edit succeeds.
TEST(Table, TwoDatasetsCannotEditTheSameRecord) {
  TempDir dir;
  std::string path = CopyFixture(dir, "py_fp", {".dbf", ".fpt"});
  TDbfTable a, b;
  a.SetTableName(path);
  b.SetTableName(path);
  a.Open();
  b.Open();
  a.Edit();
  try {
    b.Edit();
    ADD_FAILURE();
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  a.Cancel();
  b.Edit();
  b.Cancel();
}

// --- Editing, one suite over every memo kind ------------------------------

struct LevelCase {
  const char* name;
  int level;
  int blockLen;
};

class EditTest : public ::testing::TestWithParam<LevelCase> {};

// Creates a table with a column of each common type and a memo, and leaves it open. The level and
// the field definitions have to be in place before Open, which creates the file.
void MakeCustomers(TDbfTable& t, const std::string& path, int level) {
  t.SetTableName(path);
  t.SetTableLevel(level);
  t.SetOpenMode(omAutoCreate);
  t.FieldDefs().Add("NAME", ftString, 20);
  t.FieldDefs().Add("QTY", ftInteger);
  auto& price = t.FieldDefs().Add("PRICE", ftFloat, 10);
  price.SetPrecision(2);
  t.FieldDefs().Add("DAY", ftDate);
  t.FieldDefs().Add("OK", ftBoolean);
  t.FieldDefs().Add("NOTES", ftMemo);
  t.Open();
}

// Returns the memo block number stored in the current record. It reads the record from the file
// and not from the dataset's buffer, so a change is seen only after Post. The memo column is
// decoded as an integer, which gives the block and not the text.
int32_t BlockOf(TDbfTable& t, const char* field) {
  auto* def = t.DbfFile()->GetFieldInfo(field);
  int32_t block = 0;
  std::vector<uint8_t> rec(static_cast<size_t>(t.DbfFile()->RecordSize()));
  t.DbfFile()->ReadRecord(t.PhysicalRecNo(), rec.data());
  t.DbfFile()->GetFieldDataFromDef(*def, ftInteger, rec.data(), &block, false);
  return block;
}

TEST_P(EditTest, AppendEditDeleteWithMemos) {
  const auto& c = GetParam();
  TempDir dir;
  std::string path = dir / "cust.dbf";
  // Three blocks and 17 bytes, so the text needs at least four blocks whatever the block length of
  // the kind.
  std::string longText(3 * c.blockLen + 17, 'L');
  {
    TDbfTable t;
    MakeCustomers(t, path, c.level);
    EXPECT_EQ(t.TableLevel(), c.level);
    for (int i = 0; i < 3; ++i) {
      t.Append();
      t.FieldByName("NAME").SetAsString("Cliënt " + std::to_string(i));
      // Gives -5, 5 and 15, so a negative number is stored too.
      t.FieldByName("QTY").SetAsInteger(i * 10 - 5);
      t.FieldByName("PRICE").SetAsFloat(i + 0.25);
      t.FieldByName("DAY").SetAsDateTime(static_cast<double>(DateToDays(2020, 1, 1 + i)));
      t.FieldByName("OK").SetAsBoolean(i % 2 == 0);
      t.FieldByName("NOTES").SetAsString(i == 1 ? longText : "memo " + std::to_string(i));
      t.Post();
    }
    EXPECT_EQ(t.RecordCount(), 3);
    // Edit to a shorter memo: same block; to a longer one: a new block at the end.
    t.First();
    // The second record holds the long memo, so there is plenty of room for the short text that
    // replaces it.
    t.Next();
    int32_t before = BlockOf(t, "NOTES");
    t.Edit();
    t.FieldByName("NOTES").SetAsString("short now");
    t.Post();
    EXPECT_EQ(BlockOf(t, "NOTES"), before);
    t.First();
    int32_t first = BlockOf(t, "NOTES");
    t.Edit();
    // The first record's memo, "memo 0", sits in one block with another memo behind it. The long
    // text cannot fit there and has to move.
    t.FieldByName("NOTES").SetAsString(longText + longText);
    t.FieldByName("QTY").SetAsInteger(77);
    t.Post();
    EXPECT_GT(BlockOf(t, "NOTES"), first);
    // The memo of the next record is untouched.
    t.Next();
    EXPECT_EQ(t.FieldByName("NOTES").AsString(), "short now");
    t.Next();
    t.Delete();
    t.Close();
  }
  TDbfTable t;
  t.SetTableName(path);
  // The results are checked through a fresh read-only table, so they come from the files.
  t.SetReadOnly(true);
  t.Open();
  t.First();
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "Cliënt 0");
  EXPECT_EQ(t.FieldByName("QTY").AsInteger(), 77);
  EXPECT_EQ(t.FieldByName("NOTES").AsString(), longText + longText);
  t.Next();
  EXPECT_EQ(t.FieldByName("QTY").AsInteger(), 5);
  EXPECT_DOUBLE_EQ(t.FieldByName("PRICE").AsFloat(), 1.25);
  EXPECT_DOUBLE_EQ(t.FieldByName("DAY").AsDateTime(), static_cast<double>(DateToDays(2020, 1, 2)));
  EXPECT_FALSE(t.FieldByName("OK").AsBoolean());
  EXPECT_EQ(t.FieldByName("NOTES").AsString(), "short now");
  t.Next();
  EXPECT_TRUE(t.Eof());  // the third record is deleted
  // Deleting marks the record and does not remove it, so the file still counts three.
  EXPECT_EQ(t.RecordCount(), 3);
  if (t.DbfFile()->MemoFile()) {
    // No block length was requested, so this is what the table level gives by itself: 512 for the
    // dBase levels and 64 for the FoxPro ones.
    EXPECT_EQ(t.DbfFile()->MemoFile()->GetBlockLen(), c.blockLen);
  }
}

INSTANTIATE_TEST_SUITE_P(Memos, EditTest,
                         ::testing::Values(LevelCase{"dBaseIII", 3, 512},
                                           LevelCase{"dBaseIV", 4, 512},
                                           LevelCase{"dBase7", 7, 512}, LevelCase{"FoxPro", 25, 64},
                                           LevelCase{"VisualFoxPro", 30, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Table, BlobStreamsNeedEditMode) {
  TempDir dir;
  TDbfTable t;
  MakeCustomers(t, dir / "b.dbf", 4);
  t.Append();
  t.FieldByName("NAME").SetAsString("x");
  t.Post();
  try {
    // After Post the table is no longer in an edit state, so a stream for writing is refused.
    t.CreateBlobStream(&t.FieldByName("NOTES"), platform::bmWrite);
    FAIL();
  } catch (const platform::EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("Dataset not in edit or insert mode"), std::string::npos);
  }
  // Reading needs no edit state. A memo that was never set gives an empty stream and counts as
  // null.
  auto s = t.CreateBlobStream(&t.FieldByName("NOTES"), platform::bmRead);
  EXPECT_EQ(s->Size(), 0);
  EXPECT_TRUE(t.FieldByName("NOTES").IsNull());
}

TEST(Table, BinaryBlobsRoundTrip) {
  TempDir dir;
  TDbfTable t;
  t.SetTableName(dir / "bin.dbf");
  t.SetTableLevel(25);
  t.SetOpenMode(omAutoCreate);
  t.FieldDefs().Add("PIC", ftBlob);
  t.Open();
  std::string bytes;
  // 7 and 256 have no common factor, so the sequence goes through all 256 byte values, zeros and
  // 0x1A included.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 % 256);
  t.Append();
  t.FieldByName("PIC").SetAsString(bytes);
  t.Post();
  // Closing and reopening makes the bytes come from the memo file.
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("PIC").AsString(), bytes);
  std::ostringstream out;
  TDbfDumpOptions o;
  o.json = true;
  DbfDump(dir / "bin.dbf", o, out);
  // The JSON dump writes binary values as Base64, so the encoded bytes have to appear in its
  // output.
  EXPECT_NE(out.str().find(Base64Encode(bytes)), std::string::npos);
}

// --- Data safety -------------------------------------------------------------

TEST(Table, AFailedEditLeavesTheRecordAsItWas) {
  TempDir dir;
  std::string path = dir / "s.dbf";
  {
    TDbfTable t;
    MakeCustomers(t, path, 4);
    t.Append();
    t.FieldByName("NAME").SetAsString("original");
    t.FieldByName("NOTES").SetAsString("original memo");
    t.Post();
  }
  auto before = testsupport::ReadBytes(path);
  auto memoBefore = testsupport::ReadBytes(dir / "s.dbt");
  for (int failAt : {1, 2}) {
    // Declared before the table, so that it is destroyed after it: the table keeps a pointer to
    // it.
    test::FaultFileSystem fs;
    TDbfTable t;
    t.SetFileSystem(&fs);
    t.SetTableName(path);
    t.Open();
    t.Edit();
    t.FieldByName("NAME").SetAsString("changed");
    t.FieldByName("NOTES").SetAsString("changed memo");
    // The counter is reset just before Post, so that writes are numbered from there, whatever Open
    // and Edit have done.
    fs.writes = 0;
    fs.failWriteNumber = failAt;  // 1: the memo, 2: the record
    EXPECT_THROW(t.Post(), EDbfWriteError);
    t.Cancel();
    t.Close();
    // The table file must be the same byte for byte, whichever write failed.
    EXPECT_EQ(testsupport::ReadBytes(path), before) << "failing write " << failAt;
    TDbfTable r;
    r.SetTableName(path);
    r.Open();
    EXPECT_EQ(r.FieldByName("NAME").AsString(), "original");
    // When write 2 fails, the memo has already been written, yet a fresh open still has to find
    // the old text.
    EXPECT_EQ(r.FieldByName("NOTES").AsString(), "original memo");
  }
}

TEST(Table, AFailedAppendAddsNothing) {
  TempDir dir;
  std::string path = dir / "a.dbf";
  {
    TDbfTable t;
    MakeCustomers(t, path, 3);
    t.Append();
    t.FieldByName("NAME").SetAsString("one");
    t.Post();
  }
  test::FaultFileSystem fs;
  TDbfTable t;
  t.SetFileSystem(&fs);
  t.SetTableName(path);
  t.Open();
  t.Append();
  t.FieldByName("NAME").SetAsString("two");
  fs.writes = 0;
  // Only NAME was set, so there is no memo text to write before the record.
  fs.failWriteNumber = 1;
  EXPECT_THROW(t.Post(), EDbfWriteError);
  t.Cancel();
  t.Close();
  TDbfTable r;
  r.SetTableName(path);
  r.Open();
  // The failed record must not be counted, and the one before it has to stay readable.
  EXPECT_EQ(r.RecordCount(), 1);
  EXPECT_EQ(r.FieldByName("NAME").AsString(), "one");
}

TEST(Table, ProcessesAppendingWithMemosLoseNothing) {
  TempDir dir;
  std::string path = dir / "c.dbf";
  {
    // Creates the empty table and closes it at the end of the scope, before the children open it.
    TDbfTable t;
    MakeCustomers(t, path, 25);
  }
  constexpr int kProcs = 3, kEach = 25;
  std::vector<std::unique_ptr<test::ChildProcess>> appenders;
  for (int p = 0; p < kProcs; ++p) {
    appenders.push_back(std::make_unique<test::ChildProcess>([&, p](test::ChildProcess&) {
      TDbfTable t;
      t.SetTableName(path);
      t.Open();
      for (int i = 0; i < kEach; ++i) {
        t.Append();
        std::string tag = "p" + std::to_string(p) + "-" + std::to_string(i);
        t.FieldByName("NAME").SetAsString(tag);
        // The memos grow from 50 to 362 letters plus the tag. With 64-byte FoxPro blocks and an
        // 8-byte header that is one block for the shortest and six for the longest, so appenders
        // ask for areas of different sizes. Each process uses its own letter.
        t.FieldByName("NOTES").SetAsString(std::string(50 + i * 13, 'a' + p) + tag);
        t.Post();
      }
      return 0;
    }));
  }
  for (size_t p = 0; p < appenders.size(); ++p)
    EXPECT_EQ(appenders[p]->Wait(), 0) << "appender " << p;
  TDbfTable t;
  t.SetTableName(path);
  t.Open();
  std::set<std::string> tags;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string tag = t.FieldByName("NAME").AsString();
    std::string memo = t.FieldByName("NOTES").AsString();
    // Stops before the subtraction below could wrap around when a memo came back too short.
    ASSERT_GE(memo.size(), tag.size());
    // The tag is the last thing in the memo. Finding it there shows that the record points to its
    // own memo and that no other memo covers the end.
    EXPECT_EQ(memo.substr(memo.size() - tag.size()), tag);
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), static_cast<size_t>(kProcs * kEach));
}

}  // namespace
}  // namespace lum::dbf

namespace lum::dbf {
namespace {

// The bundled sample opens the way the run driver opens it (relative name,
// shared mode) and walks first to last with typed values and memo texts.
TEST(Table, TheBundledSampleWalksFirstToLast) {
  TDbfTable t;
  t.SetTableName("data\\test.dbf");
  t.Open();
  EXPECT_EQ(FieldNames(t), (std::vector<std::string>{"ID", "NAME", "CITY", "COUNTRY", "BIRTHDATE",
                                                     "BALANCE", "ACTIVE", "NOTES"}));
  int n = 0, notes = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++n;
    // The IDs run from 1 without gaps, so this checks the order as well as the values.
    EXPECT_EQ(t.FieldByName("ID").AsInteger(), n);
    EXPECT_FALSE(t.FieldByName("NAME").AsString().empty());
    if (!t.FieldByName("NOTES").AsString().empty()) ++notes;
  }
  EXPECT_EQ(n, 30);
  EXPECT_GT(notes, 10);
  t.First();
  EXPECT_EQ(t.FieldByName("NAME").AsString(), "Anna Müller");
  EXPECT_EQ(t.FieldByName("NOTES").AsString(), "Prefers contact by e-mail.");
  t.Close();
}

}  // namespace
}  // namespace lum::dbf

namespace lum::dbf {
namespace {

TEST(Table, ProductionIndexFlag) {
  TempDir dir;
  test::TableImage img;
  img.fields = {{"A", 'C', 2}};
  img.records = {" ab"};
  auto bytes = img.Build();
  // Sets the header flag that says a production index belongs to the table, although there is no
  // .mdx file yet.
  bytes[28] = 1;
  testsupport::WriteBytes(dir / "i.dbf", bytes);
  {
    // Missing index: the hook is asked; opening does not write the header.
    TDbfTable t;
    t.SetTableName(dir / "i.dbf");
    int asked = 0;
    t.OnIndexMissing = [&](bool& deleteLink) {
      ++asked;
      // The hook is asked with the answer already set to true; leaving it alone means to go on
      // without the index.
      EXPECT_TRUE(deleteLink);
    };
    t.Open();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(t.CanModify());
    t.Close();
    // Agreeing to drop the link affects the open table and not the file: after closing, its flag
    // byte is still set.
    EXPECT_EQ(testsupport::ReadBytes(dir / "i.dbf"), bytes);
  }
  {
    TDbfTable t;
    t.SetTableName(dir / "i.dbf");
    // Answering false refuses the table without an exception, so a caller has to look at the
    // fields or at CanModify.
    t.OnIndexMissing = [](bool& deleteLink) { deleteLink = false; };
    t.Open();
    EXPECT_EQ(t.FieldDefs().Count(), 0);  // refused: no fields and no records
    EXPECT_TRUE(t.Eof());
    EXPECT_FALSE(t.CanModify());
  }
  {
    // An index file this engine cannot maintain: reading only.
    testsupport::WriteBytes(dir / "i.mdx", std::vector<uint8_t>(2048, 0));
    TDbfTable t;
    t.SetTableName(dir / "i.dbf");
    t.Open();
    EXPECT_EQ(t.FieldByName("A").AsString(), "ab");
    EXPECT_FALSE(t.CanModify());
  }
}

}  // namespace
}  // namespace lum::dbf

namespace lum::dbf {
namespace {

// The first string is the base name of the fixture and the others are the extensions of its files.
class OpenOnly : public ::testing::TestWithParam<std::vector<const char*>> {};

// A table opened in the default shared mode, walked and closed is byte for
// byte what it was: nothing is written without a change.
TEST_P(OpenOnly, ReadingChangesNoFile) {
  const auto& files = GetParam();
  TempDir dir;
  std::string base = files[0];
  std::vector<std::vector<uint8_t>> before;
  // Starts at 1 because entry 0 is the base name; the saved bytes of file i are therefore at index
  // i - 1.
  for (size_t i = 1; i < files.size(); ++i) {
    std::filesystem::copy_file(test::DataDir() + "/" + base + files[i], dir / (base + files[i]));
    before.push_back(testsupport::ReadBytes(dir / (base + files[i])));
  }
  {
    TDbfTable t;
    t.SetTableName(dir / (base + ".dbf"));
    t.Open();
    for (t.First(); !t.Eof(); t.Next()) {
      // Asking for the text of each field makes the table read the memo file too, and not just the
      // records.
      for (int f = 0; f < t.FieldCount(); ++f) t.Fields()[f].AsString();
    }
    t.Close();
  }
  for (size_t i = 1; i < files.size(); ++i) {
    EXPECT_EQ(testsupport::ReadBytes(dir / (base + files[i])), before[i - 1]) << files[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OpenOnly,
                         ::testing::Values(std::vector<const char*>{"py_db3", ".dbf", ".dbt"},
                                           std::vector<const char*>{"py_fp", ".dbf", ".fpt"},
                                           std::vector<const char*>{"py_vfp", ".dbf", ".fpt"},
                                           std::vector<const char*>{"ogr_dbase", ".dbf"}));

// A string field's Value() decodes the record once; it must give what the
// IsNull()/AsString() pair gives, and ask a translation callback as often:
// over tables of several families and code pages (with null flags, blanks
// and non-ASCII text), with and without the callback, on a new record, with
// no current record and on a closed table.
TEST(Table, StringFieldValueIsTheNullTestAndTheTextInOneDecode) {
  int translations = 0;
  // Translates only text with an 'a' in it and returns false for the rest, which then goes through
  // the table's code page. Both ways are thus used within one walk.
  auto translate = [&translations](TDbfTable*, std::string_view src, std::string& dest, bool) {
    ++translations;
    if (src.find('a') == std::string_view::npos) return false;  // the code page then
    dest = "<" + std::string(src) + ">";
    return true;
  };
  int values = 0, nulls = 0;
  // Compares the two ways to read each string field of the current record and counts the
  // callback's calls for both. Fields of other types are skipped.
  auto expectSameValues = [&](TDbfTable& t, const std::string& where) {
    for (int f = 0; f < t.FieldCount(); ++f) {
      const platform::TField& field = t.Fields()[f];
      if (dynamic_cast<const TDbfStringField*>(&field) == nullptr) continue;
      const int before = translations;
      const platform::TVariant pair =
          field.IsNull() ? platform::TVariant::Null() : platform::TVariant(field.AsString());
      const int pairTranslations = translations - before;
      const platform::TVariant value = field.Value();
      EXPECT_TRUE(value.Identical(pair))
          << where << ' ' << field.FieldName() << ": \"" << value.AsString() << "\" vs \""
          << pair.AsString() << '"';
      // The total since the start, less the calls made by the pair, is what Value() made itself.
      // It has to equal the pair's own number.
      EXPECT_EQ(translations - before - pairTranslations, pairTranslations) << where;
      ++values;
      nulls += value.IsNull();
    }
  };
  const std::vector<std::vector<std::string>> tables = {
      {"py_db3", ".dbf", ".dbt"},   {"py_fp", ".dbf", ".fpt"},
      {"py_vfp", ".dbf", ".fpt"},   {"ogr_dbase", ".dbf"},
      {"foreign/vfpnulls", ".dbf"}, {"foreign/cpgutf8", ".dbf", ".cpg"},
      {"foreign/clipper", ".dbf"},  {"foreign/nolang", ".dbf"}};
  for (const auto& files : tables) {
    for (bool callback : {false, true}) {
      TempDir dir;
      // Some fixtures lie in a subdirectory. The copy uses the bare file name, so no such
      // directory is needed in the temporary one.
      const std::string name = std::filesystem::path(files[0]).filename().string();
      for (size_t i = 1; i < files.size(); ++i) {
        std::filesystem::copy_file(test::DataDir() + "/" + files[0] + files[i],
                                   dir / (name + files[i]));
      }
      TDbfTable t;
      t.SetTableName(dir / (name + ".dbf"));
      if (callback) t.OnTranslate = translate;
      t.Open();
      for (t.First(); !t.Eof(); t.Next())
        expectSameValues(t, files[0] + " record " + std::to_string(t.RecNo()));
      // At the end there is no next record to move to, but the fields can still be asked and have
      // to agree.
      expectSameValues(t, files[0] + " after the last record");
      t.Append();
      expectSameValues(t, files[0] + " new record");
      t.Cancel();
      t.Close();
      // The field objects can still be asked after Close, and both ways must give the same answer
      // there too.
      expectSameValues(t, files[0] + " closed");
    }
  }
  // No record at all.
  TempDir dir;
  TDbfTable t;
  t.SetTableName(dir / "empty.dbf");
  t.FieldDefs().Add("NAME", ftString, 10);
  t.CreateTable();
  t.Open();
  expectSameValues(t, "empty table");
  // The comparisons would also pass if nothing had been compared. These counts make sure that the
  // callback ran and that both nulls and real texts were seen.
  EXPECT_GT(translations, 0);
  EXPECT_GT(nulls, 0);
  EXPECT_GT(values - nulls, 20);
}

}  // namespace
}  // namespace lum::dbf
