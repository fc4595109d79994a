// Index files: key forms, building, walking, searching, ranges, duplicates,
// maintenance under random operations (checked against a full scan), and
// damaged files built byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_idxfile.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using test::Walk;

using testsupport::TempDir;

// Exercises index files from both sides: files the engine builds itself and files laid out byte by
// byte, so that reading is not checked merely against the engine's own writing. Most tests start
// from a small table in a temporary folder, open an index over it, and compare walks with record
// numbers worked out by hand. Keys come from raw record bytes handed to Insert, Update and Delete;
// the table file is not changed by these calls, so records beyond its end can be indexed. A table
// must be open before its index is, and must outlive it.
std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// A key is 12 bytes, 24 hex digits. In these values the first byte is 0x34 plus the decimal
// exponent: 120 is 0.12 * 10^3 and gives 0x37, 0.05 is 0.5 * 10^-1 and gives 0x33. The digits
// follow from the third byte on, and a negative number sets the top bit of the second byte, 09
// becoming 89.
TEST(IndexKeys, MdxNumericForm) {
  EXPECT_EQ(Hex(MdxNumericKeyInt(0)), "3401" + std::string(20, '0'));
  EXPECT_EQ(Hex(MdxNumericKeyInt(120)), "370912" + std::string(18, '0'));
  EXPECT_EQ(Hex(MdxNumericKeyInt(-120)), "378912" + std::string(18, '0'));
  EXPECT_EQ(Hex(MdxNumericKey(120.0)), Hex(MdxNumericKeyInt(120)));
  EXPECT_EQ(Hex(MdxNumericKey(0.0)), Hex(MdxNumericKeyInt(0)));
  EXPECT_EQ(Hex(MdxNumericKey(0.05)), "330950" + std::string(18, '0'));
  EXPECT_EQ(Hex(MdxNumericKey(1234.5)), "3819123450" + std::string(14, '0'));
}

// A table with a text, a number and a date field; records built in memory.
struct Fixture {
  // Members are destroyed in reverse order, so the table goes before the folder that holds its
  // file.
  TempDir dir;
  TDbfFile table;
  // Rows become records 1, 2, 3 and so on in the order given, which is what the expected record
  // numbers in the tests refer to. The language byte lands in the table header, where an .mdx is
  // later compared with it.
  explicit Fixture(const std::vector<std::tuple<std::string, int, std::string>>& rows,
                   uint8_t lang = 0x57) {
    test::TableImage img;
    img.lang = lang;
    img.fields = {{"NAME", 'C', 12}, {"QTY", 'N', 6}, {"BORN", 'D', 8}};
    for (auto& [name, qty, born] : rows) img.records.push_back(Record(name, qty, born));
    testsupport::WriteBytes(dir / "t.dbf", img.Build());
    table.SetFileName(dir / "t.dbf");
    table.SetMode(pmExclusiveOpen);
    table.Open();
  }
  // Gives the 27 raw bytes of one record: deletion flag, NAME at 1, QTY at 13, BORN at 19. Names
  // are cut or blank-padded to 12 and an empty date becomes eight blanks. A quantity must fit six
  // characters, since a wider one would push BORN out of its place.
  static std::string Record(const std::string& name, int qty, const std::string& born,
                            bool deleted = false) {
    char buf[64];
    snprintf(buf, sizeof buf, "%c%-12.12s%6d%-8.8s", deleted ? '*' : ' ', name.c_str(), qty,
             born.c_str());
    return buf;
  }
  // Starts an index file without tags; CreateIndex has to follow before there is anything to walk.
  // The kind of file follows from the extension in the name, as nothing else tells .ndx from .mdx
  // here.
  std::unique_ptr<TIndexFile> NewIndex(const std::string& name) {
    auto idx = std::make_unique<TIndexFile>(&table);
    idx->SetFileName(dir / name);
    idx->SetMode(pmExclusiveCreate);
    idx->Open();
    return idx;
  }
  std::unique_ptr<TIndexFile> OpenIndex(const std::string& name,
                                        TPagedFileMode mode = pmExclusiveOpen) {
    auto idx = std::make_unique<TIndexFile>(&table);
    idx->SetFileName(dir / name);
    idx->SetMode(mode);
    idx->Open();
    return idx;
  }
};

// Last places the index behind the final key, so the first Prev lands on that key and none is
// skipped. It mirrors Walk and obeys a range in the same way.
std::vector<int32_t> WalkBack(TIndexFile& idx) {
  std::vector<int32_t> out;
  idx.Last();
  while (idx.Prev()) out.push_back(idx.GetPhysicalRecNo());
  return out;
}

// Chosen for their edge cases: "Alpha" and "alpha" are different keys under NAME but equal under
// UPPER(NAME), rows 1 and 6 share a date, row 5 has a blank date, and the quantities include a
// negative number and zero.
const std::vector<std::tuple<std::string, int, std::string>> kRows = {
    {"delta", 40, "20010101"},  {"Alpha", -5, "19991231"}, {"charlie", 0, "20200229"},
    {"bravo", 120, "19700101"}, {"echo", 3, ""},           {"alpha", 7, "20010101"},
};

TEST(IndexFiles, EveryKindWalksInKeyOrderAfterReopening) {
  struct K {
    const char* file;
    const char* expr;
    uint8_t flags;
    std::vector<int32_t> order;
  };
  // The orders follow from kRows: quantities -5, 0, 3, 7, 40, 120 belong to records 2, 3, 5, 6, 1,
  // 4. Equal keys come in record order, as 2, 6 under UPPER(NAME). In DTOS(BORN)+NAME the name
  // settles the shared date, so 6 (alpha) precedes 1 (delta), and the blank date sorts first.
  const K kinds[] = {
      {"name.ndx", "NAME", 0, {2, 6, 4, 3, 1, 5}},  // byte order: upper case first
      {"uname.ndx", "UPPER(NAME)", 0, {2, 6, 4, 3, 1, 5}},
      {"qty.ndx", "QTY", 0, {2, 3, 5, 6, 1, 4}},
      {"qtyd.ndx", "QTY", kIndexDescending, {4, 1, 6, 5, 3, 2}},
      {"born.ndx", "BORN", 0, {5, 4, 2, 1, 6, 3}},
      {"t.mdx", "QTY", 0, {2, 3, 5, 6, 1, 4}},
      {"t.mdx", "DTOS(BORN)+NAME", 0, {5, 4, 2, 6, 1, 3}},
      {"t.mdx", "QTY*-1", 0, {4, 1, 6, 5, 3, 2}},
  };
  for (const K& k : kinds) {
    SCOPED_TRACE(std::string(k.file) + " " + k.expr);
    Fixture f(kRows);
    {
      // This index lives in its own block so that it is gone before the file is opened exclusively
      // again; what follows therefore reads the file and not pages still in memory.
      auto idx = f.NewIndex(k.file);
      idx->CreateIndex(k.expr, "TAG1", k.flags);
      EXPECT_EQ(Walk(*idx), k.order);
    }
    auto idx = f.OpenIndex(k.file);
    // A single-key file has no tag names and answers to its file name, whatever CreateIndex was
    // told. Tags of an .mdx are found without regard to case, hence "tag1" for "TAG1".
    ASSERT_TRUE(idx->SetIndexName(idx->IsMdx() ? "tag1" : k.file));
    EXPECT_EQ(idx->GetExpression(), k.expr);
    EXPECT_EQ(Walk(*idx), k.order);
    std::vector<int32_t> back = k.order;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(WalkBack(*idx), back);
    EXPECT_EQ(idx->GetSequentialRecordCount(), 6);
  }
}

TEST(IndexFiles, MdxHoldsSeveralTagsInBothLayouts) {
  for (bool d7 : {false, true}) {
    SCOPED_TRACE(d7 ? "dBase 7" : "dBase IV");
    Fixture f(kRows);
    {
      auto idx = f.NewIndex("t.mdx");
      EXPECT_EQ(idx->IsMdx7(), false);
      idx->CreateIndex("NAME", "BYNAME", 0);
      idx->CreateIndex("QTY", "BYQTY", 0);
      idx->CreateIndex("BORN", "BYBORN", kIndexDescending);
    }
    std::vector<uint8_t> bytes = testsupport::ReadBytes(f.dir / "t.mdx");
    ASSERT_GE(bytes.size(), 2048u);
    if (d7) {
      // Rewrite the header into the dBase 7 tag layout by hand and reopen.
      std::vector<uint8_t> h(bytes.begin(), bytes.begin() + 2048);
      // Byte 0 marks the dBase 7 layout and byte 26 gives the size of a tag entry, 48 bytes
      // instead of 32. The tag headers and key pages are not moved, so the page numbers in the
      // entries stay valid.
      bytes[0] = 3;
      bytes[26] = 48;
      std::fill(bytes.begin() + 512, bytes.begin() + 2048, 0);
      for (int i = 0; i < 3; ++i) {
        // The slot at 512 holds no tag, so entry i sits at i + 1: the old ones at 544, 576, 608,
        // the new ones at 560, 608, 656. The ranges overlap, which is why the source is the copy
        // h. Page number and name keep their offsets, while the key type moves from byte 20 to
        // byte 42.
        const uint8_t* src = h.data() + 512 + 32 * (i + 1);
        uint8_t* dst = bytes.data() + 512 + 48 * (i + 1);
        std::memcpy(dst, src, 4);
        std::memcpy(dst + 4, src + 4, 10);
        dst[42] = src[20];
      }
      testsupport::WriteBytes(f.dir / "t.mdx", bytes);
    }
    EXPECT_EQ(bytes[28], 3);  // tag count
    auto idx = f.OpenIndex("t.mdx");
    EXPECT_EQ(idx->IsMdx7(), d7);
    EXPECT_EQ(idx->GetIndexNames(), (std::vector<std::string>{"BYNAME", "BYQTY", "BYBORN"}));
    ASSERT_TRUE(idx->SetIndexName("byqty"));
    EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2, 3, 5, 6, 1, 4}));
    ASSERT_TRUE(idx->SetIndexName("BYBORN"));
    // Descending turns the keys round but not the ties: records 1 and 6 share a date and still
    // come in record order. The result is thus not the plain reverse of the ascending walk 5, 4,
    // 2, 1, 6, 3.
    EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{3, 1, 6, 2, 4, 5}));
    EXPECT_FALSE(idx->SetIndexName("NOPE"));
  }
}

TEST(IndexFiles, SearchAndRanges) {
  Fixture f(kRows);
  auto idx = f.NewIndex("n.ndx");
  idx->CreateIndex("UPPER(NAME)", "N", 0);
  // Turns a text into a key the way the index stores it, as an exact search needs. The partial
  // searches and ranges below pass bare text instead.
  auto key = [&](const std::string& s) {
    TExprValue v;
    v.type = etString;
    v.s = s;
    return idx->PrepareKey(v);
  };
  EXPECT_TRUE(idx->SearchKey(key("CHARLIE"), 0));
  EXPECT_EQ(idx->GetPhysicalRecNo(), 3);
  EXPECT_FALSE(idx->SearchKey(key("CHARL"), 0));
  EXPECT_EQ(idx->GetPhysicalRecNo(), 3);  // position kept on failure
  // With 0 the whole key has to match; with 1 the beginning is enough. "AL" finds two ALPHA keys
  // and stops at the first, record 2, while "ZZ" lies behind the last key and finds nothing.
  EXPECT_TRUE(idx->SearchKey("CHARL", 1));
  EXPECT_TRUE(idx->SearchKey("AL", 1));
  EXPECT_EQ(idx->GetPhysicalRecNo(), 2);
  EXPECT_FALSE(idx->SearchKey("ZZ", 1));
  // Going to a record by its number also sets the place in key order. The walk is 2, 6, 4, 3, 1,
  // 5, so the step after 6 is 4.
  EXPECT_TRUE(idx->SetPhysicalRecNo(6));
  EXPECT_TRUE(idx->Next());
  EXPECT_EQ(idx->GetPhysicalRecNo(), 4);

  // Both ends of a range belong to it, and a bound shorter than the key is compared over its own
  // length. "B" to "D" therefore still takes in DELTA, giving 4, 3, 1. Walks in both directions
  // and the record count keep to the range until CancelRange.
  idx->SetRange("ALPHA", "ALPHA");
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2, 6}));
  EXPECT_EQ(WalkBack(*idx), (std::vector<int32_t>{6, 2}));
  EXPECT_EQ(idx->GetSequentialRecordCount(), 2);
  idx->SetRange("B", "D");
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{4, 3, 1}));
  EXPECT_EQ(WalkBack(*idx), (std::vector<int32_t>{1, 3, 4}));
  idx->SetRange("X", "Z");
  EXPECT_EQ(Walk(*idx), std::vector<int32_t>{});
  idx->CancelRange();
  EXPECT_EQ(Walk(*idx).size(), 6u);
}

TEST(IndexFiles, DuplicatesInOrdinaryUniqueAndDistinctTags) {
  std::vector<uint8_t> dupe;
  // Repeats the name of record 6, so its key is already present in a tag on NAME.
  std::string r = Fixture::Record("alpha", 9, "20240101");
  struct D {
    uint8_t flags;
    bool accepted;
    size_t keys;
  };
  // The same duplicate is handled in three ways: an ordinary tag stores it as a seventh key, a
  // unique tag reports success but keeps its six, and a distinct tag refuses the insert.
  const D cases[] = {{0, true, 7}, {kIndexUnique, true, 6}, {kIndexDistinct, false, 6}};
  // A distinct tag cannot be built over duplicate keys.
  {
    Fixture f(kRows);
    auto idx = f.NewIndex("u.ndx");
    EXPECT_THROW(idx->CreateIndex("UPPER(NAME)", "U", kIndexDistinct), EDbfError);
  }
  for (const D& d : cases) {
    SCOPED_TRACE(d.flags);
    Fixture f(kRows);
    auto idx = f.NewIndex("d.ndx");
    // NAME, unlike UPPER(NAME) above, has six different keys in kRows, so a distinct tag can be
    // built too and the three cases start from the same count.
    idx->CreateIndex("NAME", "D", d.flags);
    size_t before = idx->Dump().size();
    EXPECT_EQ(before, 6u);
    bool ok = idx->Insert(7, reinterpret_cast<const uint8_t*>(r.data()));
    EXPECT_EQ(ok, d.accepted);
    EXPECT_EQ(idx->Dump().size(), d.keys);
    if (!ok) {
      try {
        // Insert reports the refusal just by returning false; this call raises it as an exception.
        // The message shows the key without the blanks that pad it to 12 characters.
        idx->InsertError();
      } catch (const EDbfError& e) {
        EXPECT_EQ(e.Message(),
                  "Key violation. (Key already present in file).\r\nIndex: d.ndx\r\nRecord=7 "
                  "Key='alpha'.");
      }
    }
  }
}

TEST(IndexFiles, DistinctTagsKeepDeletedRecordsOut) {
  Fixture f({});
  auto idx = f.NewIndex("t.mdx");
  idx->CreateIndex("NAME", "ALL", 0);
  idx->CreateIndex("NAME", "ONE", kIndexDistinct);
  std::string live = Fixture::Record("x", 1, "");
  std::string dead = Fixture::Record("x", 1, "", true);
  // The deleted record goes into ALL, while ONE passes it over and still counts as success. Its
  // key is therefore free in ONE when the live record 2 with the same name arrives.
  ASSERT_TRUE(idx->Insert(1, reinterpret_cast<const uint8_t*>(dead.data())));
  ASSERT_TRUE(idx->Insert(2, reinterpret_cast<const uint8_t*>(live.data())));
  idx->SetIndexName("ALL");
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{1, 2}));
  idx->SetIndexName("ONE");
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2}));
  // A refused insert leaves no key behind in the tags already done.
  std::string again = Fixture::Record("x", 2, "");
  EXPECT_FALSE(idx->Insert(3, reinterpret_cast<const uint8_t*>(again.data())));
  idx->SetIndexName("ALL");
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{1, 2}));
  // Marking record 2 deleted takes its key out of the distinct tag only.
  std::string gone = Fixture::Record("x", 1, "", true);
  // The bytes passed here already carry the deletion flag. ALL is still the current tag, so the
  // next walk shows that its key for record 2 stayed.
  idx->RecordDeleted(2, reinterpret_cast<const uint8_t*>(gone.data()));
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{1, 2}));
  idx->SetIndexName("ONE");
  EXPECT_EQ(Walk(*idx), std::vector<int32_t>{});
}

// Many random inserts, updates and deletes through each kind of index; after
// every batch the index must equal a full scan of the model, sorted.
TEST(IndexFiles, RandomOperationsStayConsistentWithAFullScan) {
  struct K {
    const char* file;
    const char* expr;
  };
  const K kinds[] = {
      {"a.ndx", "NAME+STR(QTY,6)"}, {"b.ndx", "QTY"}, {"c.mdx", "NAME"}, {"c.mdx", "QTY"}};
  for (const K& k : kinds) {
    SCOPED_TRACE(std::string(k.file) + " " + k.expr);
    Fixture f({});
    auto idx = f.NewIndex(k.file);
    idx->CreateIndex(k.expr, "T", 0);
    // A multiple-tag file keeps a second tag current at the same time.
    const bool mdx = idx->IsMdx();
    if (mdx) idx->CreateIndex("UPPER(NAME)+STR(QTY,5)", "EXTRA", 0);
    // Dump, CompareKeys and ExtractKeyFromBuffer work on the current tag, so it has to be chosen
    // again after a second one was created.
    idx->SetIndexName("T");
    // A fixed seed repeats the same sequence of operations on each run, so a failure can be
    // reproduced.
    std::mt19937 rng(12345);
    std::map<int32_t, std::string> model;  // record number -> record bytes
    int32_t next = 1;
    // Lets the index compute the key with the expression of its current tag, so that checkTag
    // serves T and EXTRA without knowing either expression.
    auto keyOf = [&](const std::string& rec) {
      return idx->ExtractKeyFromBuffer(reinterpret_cast<const uint8_t*>(rec.data()));
    };
    auto checkTag = [&] {
      std::vector<std::pair<std::string, int32_t>> expect;
      for (auto& [no, rec] : model) expect.emplace_back(keyOf(rec), no);
      // Sorts by the index's own comparison, because packed numeric keys and doubles do not sort
      // by their raw bytes.
      std::stable_sort(expect.begin(), expect.end(), [&](auto& a, auto& b) {
        return idx->CompareKeys(reinterpret_cast<const uint8_t*>(a.first.data()),
                                reinterpret_cast<const uint8_t*>(b.first.data())) < 0;
      });
      auto got = idx->Dump();
      ASSERT_EQ(got.size(), expect.size());
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].first, expect[i].first) << "at " << i;
        if (i > 0) {
          ASSERT_LE(idx->CompareKeys(reinterpret_cast<const uint8_t*>(got[i - 1].first.data()),
                                     reinterpret_cast<const uint8_t*>(got[i].first.data())),
                    0);
        }
      }
      // The loop above compares keys by position but not record numbers, since the order among
      // equal keys is left open. Comparing the pairs as multisets then proves that each key
      // belongs to the right record and that none is lost or doubled.
      std::multiset<std::pair<std::string, int32_t>> a(got.begin(), got.end()),
          b(expect.begin(), expect.end());
      ASSERT_EQ(a, b);
    };
    auto check = [&] {
      checkTag();
      // An ASSERT inside a lambda leaves just that lambda. The failure has to be asked for here,
      // and again after each batch, or the test would run on with a broken index.
      if (mdx && !HasFatalFailure()) {
        idx->SetIndexName("EXTRA");
        checkTag();
        idx->SetIndexName("T");
      }
    };
    auto randomRecord = [&] {
      std::string name;
      int len = 1 + static_cast<int>(rng() % 8);
      // Short names from six letters make equal keys frequent. Quantities run from -1000 to 999,
      // at most five characters, so they fit both the QTY field and STR(QTY,5).
      for (int i = 0; i < len; ++i) name += static_cast<char>('a' + rng() % 6);
      return Fixture::Record(name, static_cast<int>(rng() % 2000) - 1000, "20000101");
    };
    for (int batch = 0; batch < 12; ++batch) {
      for (int op = 0; op < 150; ++op) {
        // Of ten outcomes five insert, three update and two delete, so the index grows over the
        // 1800 operations. An empty model forces an insert, which also keeps the modulo by its
        // size below from dividing by zero.
        int what = static_cast<int>(rng() % 10);
        if (what < 5 || model.empty()) {
          std::string rec = randomRecord();
          ASSERT_TRUE(idx->Insert(next, reinterpret_cast<const uint8_t*>(rec.data())));
          model[next++] = rec;
        } else {
          auto it = model.begin();
          std::advance(it, static_cast<long>(rng() % model.size()));
          if (what < 8) {
            std::string rec = randomRecord();
            // Update gets the old bytes as well, because the old key is computed from them. The
            // model may take over the new record only after the call.
            ASSERT_TRUE(idx->Update(it->first, reinterpret_cast<const uint8_t*>(it->second.data()),
                                    reinterpret_cast<const uint8_t*>(rec.data())));
            it->second = rec;
          } else {
            idx->Delete(it->first, reinterpret_cast<const uint8_t*>(it->second.data()));
            model.erase(it);
          }
        }
      }
      check();
      if (HasFatalFailure()) return;
    }
    // The file as written reads back the same.
    idx.reset();
    idx = f.OpenIndex(k.file);
    idx->SetIndexName("T");
    check();
  }
}

// ----------------------------------------------------- hand-made files

// A .ndx file built byte by byte: numeric keys (doubles), two leaves under
// one inner root.
std::vector<uint8_t> HandNdx() {
  // Four pages of 512 bytes: the header at 0, the leaves at 1 and 2, the root at 3.
  std::vector<uint8_t> b(512 * 4, 0);
  auto put32 = [&](size_t off, uint32_t v) { platform::PutLE32(b.data() + off, v); };
  put32(0, 3);  // root
  put32(4, 4);  // pages
  b[8] = 0;
  b[9] = 'N';
  platform::PutLE16(b.data() + 12, 8);
  platform::PutLE16(b.data() + 14, 31);  // (512 - 4) / 16
  // Size of one entry: four bytes of child page, four of record number and eight of key.
  platform::PutLE16(b.data() + 18, 16);
  std::memcpy(b.data() + 24, "QTY", 3);
  // A page begins with its entry count, followed by the entries. On a leaf the child page stays
  // zero and the record number is filled in; the keys must be passed in ascending order.
  auto leaf = [&](size_t page, std::vector<std::pair<double, uint32_t>> es) {
    size_t base = page * 512;
    put32(base, static_cast<uint32_t>(es.size()));
    for (size_t i = 0; i < es.size(); ++i) {
      size_t e = base + 4 + i * 16;
      put32(e + 4, es[i].second);
      platform::PutLEDouble(b.data() + e + 8, es[i].first);
    }
  };
  leaf(1, {{-5, 2}, {0, 3}, {3, 5}});
  leaf(2, {{7, 6}, {40, 1}, {120, 4}});
  // Root: key -> largest key of page 1, then the pointer-only entry to page 2.
  put32(3 * 512, 1);
  put32(3 * 512 + 4, 1);
  platform::PutLEDouble(b.data() + 3 * 512 + 4 + 8, 3);
  put32(3 * 512 + 4 + 16, 2);
  return b;
}

TEST(IndexFiles, HandMadeNdxOpensAndWalks) {
  Fixture f(kRows);
  testsupport::WriteBytes(f.dir / "h.ndx", HandNdx());
  auto idx = f.OpenIndex("h.ndx");
  EXPECT_EQ(idx->GetKeyType(), 'N');
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2, 3, 5, 6, 1, 4}));
  EXPECT_EQ(WalkBack(*idx), (std::vector<int32_t>{4, 1, 6, 5, 3, 2}));
  // The value is an integer while the stored keys are doubles; PrepareKey makes 40 comparable with
  // them.
  TExprValue v;
  v.type = etInteger;
  v.i = 40;
  EXPECT_TRUE(idx->SearchKey(idx->PrepareKey(v), 0));
  EXPECT_EQ(idx->GetPhysicalRecNo(), 1);
  // Maintained: inserting keeps the hand-made tree readable and ordered.
  std::string rec = Fixture::Record("new", 5, "");
  // Key 5 falls between the two leaves, above 3, the separator in the root, and below 7, the first
  // key of page 2. Record 7 must therefore show up between records 5 and 6.
  ASSERT_TRUE(idx->Insert(7, reinterpret_cast<const uint8_t*>(rec.data())));
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2, 3, 5, 7, 6, 1, 4}));
}

TEST(IndexFiles, DamagedFilesAreRefusedWithAClearError) {
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* fragment;  // part of the message; "" = opens and walks
  };
  // The patches hit the fields set in HandNdx: the root at 0, key length at 12, the count of the
  // first leaf at 512, and the first child pointer of the root at 3 * 512 + 4. A maximum of 900
  // entries is the one tolerated case: the page counts themselves are sound, so all six keys are
  // still walked.
  const Damage cases[] = {
      {"root outside", [](auto& b) { platform::PutLE32(b.data(), 99); }, "root page 99"},
      {"root in header", [](auto& b) { platform::PutLE32(b.data(), 0); }, "root page 0"},
      {"key length 0", [](auto& b) { platform::PutLE16(b.data() + 12, 0); }, "key length of 0"},
      {"key type", [](auto& b) { b[9] = 'X'; }, "unknown key type"},
      {"key length 200 on a numeric tag", [](auto& b) { platform::PutLE16(b.data() + 12, 200); },
       "key length of 200 that its entries do not hold"},
      {"entry count", [](auto& b) { platform::PutLE32(b.data() + 512, 500); }, "500 entries"},
      {"child outside", [](auto& b) { platform::PutLE32(b.data() + 3 * 512 + 4, 77); },
       "page 77 lies outside"},
      {"self loop", [](auto& b) { platform::PutLE32(b.data() + 3 * 512 + 4, 3); }, "loops"},
      {"short file", [](auto& b) { b.resize(100); }, "shorter than its header"},
      {"max entries too high", [](auto& b) { platform::PutLE16(b.data() + 14, 900); }, ""},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Fixture f(kRows);
    auto bytes = HandNdx();
    d.apply(bytes);
    testsupport::WriteBytes(f.dir / "h.ndx", bytes);
    try {
      // Opening and walking share the try block because damage may show up in either. Getting past
      // both is right just for the case with an empty fragment.
      auto idx = f.OpenIndex("h.ndx");
      auto order = Walk(*idx);
      EXPECT_EQ(std::string(d.fragment), "") << "walked " << order.size();
      EXPECT_EQ(order.size(), 6u);
    } catch (const EDbfError& e) {
      EXPECT_NE(std::string(d.fragment), "") << e.Message();
      EXPECT_NE(e.Message().find(d.fragment), std::string::npos) << e.Message();
    }
  }
}

// A character .ndx as other dBase writers make it: leaves of at most
// perLeaf entries under one root; dBase III style files leave byte 9 zero
// and keep the key type as the word at 16.
std::vector<uint8_t> CharNdx(int keyLen, const std::string& expression,
                             const std::vector<std::pair<std::string, uint32_t>>& sorted,
                             size_t perLeaf, bool dbase3Style) {
  // Child page, record number and key, rounded up to a multiple of four: a key of 12 gives 23 / 4
  // * 4 = 20 bytes, a key of 120 gives 128.
  const int entry = (keyLen + 8 + 3) / 4 * 4;
  // Rounds up, so 7 keys at 3 per leaf make 3 leaves. At least one key is needed, and perLeaf as
  // well as the number of leaves must fit one page, 508 / entry of them; neither is checked.
  const size_t leaves = (sorted.size() + perLeaf - 1) / perLeaf;
  // The header comes first, then the leaves from page 1 on, and the root last.
  std::vector<uint8_t> b(512 * (leaves + 2), 0);
  auto put32 = [&](size_t off, uint32_t v) { platform::PutLE32(b.data() + off, v); };
  const size_t root = leaves + 1;
  put32(0, static_cast<uint32_t>(root));
  put32(4, static_cast<uint32_t>(leaves + 2));
  if (dbase3Style) {
    platform::PutLE16(b.data() + 16, 0);  // character key
  } else {
    b[9] = 'C';
  }
  platform::PutLE16(b.data() + 12, static_cast<uint16_t>(keyLen));
  platform::PutLE16(b.data() + 14, static_cast<uint16_t>(508 / entry));
  platform::PutLE16(b.data() + 18, static_cast<uint16_t>(entry));
  std::memcpy(b.data() + 24, expression.data(), expression.size());
  auto key = [&](size_t at, const std::string& k) {
    std::string padded = k;
    padded.resize(static_cast<size_t>(keyLen), ' ');
    std::memcpy(b.data() + at, padded.data(), padded.size());
  };
  for (size_t l = 0; l < leaves; ++l) {
    size_t base = (l + 1) * 512;
    // The last leaf takes what remains: with 7 keys at 3 per leaf that is 7 - 6 = 1.
    size_t n = std::min(perLeaf, sorted.size() - l * perLeaf);
    put32(base, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      const auto& [k, rec] = sorted[l * perLeaf + i];
      put32(base + 4 + i * entry + 4, rec);
      key(base + 4 + i * entry + 8, k);
    }
    // The root: one key per leaf but the last, which is pointer only.
    size_t r = root * 512 + 4 + l * entry;
    put32(r, static_cast<uint32_t>(l + 1));
    if (l + 1 < leaves) key(r + 8, sorted[l * perLeaf + n - 1].first);
  }
  // Counts the keyed entries and leaves out the final pointer: three leaves give 2.
  put32(root * 512, static_cast<uint32_t>(leaves - 1));
  return b;
}

// Keys longer than 100 bytes (other writers allow them) are read in full
// when their entries fit the page; a length the entries do not hold is
// refused, never "repaired" into a partial walk.
TEST(IndexFiles, LongKeysOfOtherWritersWalkEveryRecord) {
  TempDir dir;
  test::TableImage img;
  img.fields = {{"LONGNAME", 'C', 120}};
  std::vector<std::pair<std::string, uint32_t>> keys;
  const char* names[] = {"golf", "alpha", "foxtrot", "charlie", "bravo", "echo", "delta"};
  for (uint32_t i = 0; i < 7; ++i) {
    // The names begin at byte 110, so the first 100 bytes of all seven keys are the same. A reader
    // that cut keys at 100 bytes could not tell them apart.
    std::string v = std::string(110, 'x') + names[i];
    img.records.push_back(" " + v + std::string(120 - v.size(), ' '));
    keys.emplace_back(v, i + 1);
  }
  std::sort(keys.begin(), keys.end());
  testsupport::WriteBytes(dir / "t.dbf", img.Build());
  TDbfFile table;
  table.SetFileName(dir / "t.dbf");
  table.SetMode(pmExclusiveOpen);
  table.Open();
  auto open = [&] {
    auto idx = std::make_unique<TIndexFile>(&table);
    idx->SetFileName(dir / "long.ndx");
    idx->SetMode(pmExclusiveOpen);
    idx->Open();
    return idx;
  };
  // Entries of 128 bytes fit a page three times, so the seven keys fill leaves of 3, 3 and 1.
  auto bytes = CharNdx(120, "LONGNAME", keys, 3, false);
  testsupport::WriteBytes(dir / "long.ndx", bytes);
  {
    auto idx = open();
    EXPECT_EQ(idx->GetKeyLen(), 120);
    EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2, 5, 4, 7, 6, 3, 1}));
    EXPECT_TRUE(idx->SetPhysicalRecNo(4));
  }
  platform::PutLE16(bytes.data() + 18, 100);  // entries too small for the key
  testsupport::WriteBytes(dir / "long.ndx", bytes);
  try {
    open();
    ADD_FAILURE() << "opened";
  } catch (const EDbfError& e) {
    EXPECT_NE(e.Message().find("key length of 120"), std::string::npos) << e.Message();
  }
}

TEST(IndexFiles, DbaseThreeStyleNdxGivesItsKeyTypeAsAWord) {
  Fixture f(kRows);
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (size_t i = 0; i < kRows.size(); ++i) keys.emplace_back(std::get<0>(kRows[i]), i + 1);
  std::sort(keys.begin(), keys.end());
  testsupport::WriteBytes(f.dir / "name.ndx", CharNdx(12, "NAME", keys, 4, true));
  auto idx = f.OpenIndex("name.ndx");
  EXPECT_EQ(idx->GetKeyType(), 'C');
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2, 6, 4, 3, 1, 5}));
  auto numeric = HandNdx();
  // Clears the key type letter and gives the type in the word at 16 instead, where 1 stands for
  // numeric and 0, as in CharNdx, for character.
  numeric[9] = 0;
  platform::PutLE16(numeric.data() + 16, 1);
  testsupport::WriteBytes(f.dir / "h.ndx", numeric);
  auto h = f.OpenIndex("h.ndx");
  EXPECT_EQ(h->GetKeyType(), 'N');
  EXPECT_EQ(Walk(*h), (std::vector<int32_t>{2, 3, 5, 6, 1, 4}));
}

TEST(IndexFiles, MdxLanguageMismatchAsksTheHook) {
  Fixture f(kRows, 0x57);
  {
    auto idx = f.NewIndex("t.mdx");
    idx->CreateIndex("NAME", "N", 0);
  }
  auto bytes = testsupport::ReadBytes(f.dir / "t.mdx");
  // A new .mdx takes over the language byte of its table, so the mismatch has to be made by hand.
  EXPECT_EQ(bytes[31], 0x57);
  bytes[31] = 0x37;  // built with another language driver
  testsupport::WriteBytes(f.dir / "t.mdx", bytes);
  struct S {
    TLocaleSolution answer;
    bool forceClose, noEdit;
  };
  // Each answer gets a fresh index object, so no flag survives from the one before. lsNotOpen asks
  // for closing, lsNoEdit forbids changes, and lsBinary sets neither flag.
  for (S s : {S{lsNotOpen, true, false}, S{lsNoEdit, false, true}, S{lsBinary, false, false}}) {
    auto idx = std::make_unique<TIndexFile>(&f.table);
    idx->SetFileName(f.dir / "t.mdx");
    idx->SetMode(pmExclusiveOpen);
    TLocaleError seen = leNone;
    // The hook has to be in place before Open, which calls it. It receives lsNotOpen as the preset
    // answer and may replace it.
    idx->OnLocaleError = [&](TLocaleError e, TLocaleSolution& sol) {
      seen = e;
      EXPECT_EQ(sol, lsNotOpen);
      sol = s.answer;
    };
    // Open returns normally even when the answer is lsNotOpen, so a caller has to look at
    // ForceClose afterwards.
    idx->Open();
    EXPECT_EQ(seen, leTableIndexMismatch);
    EXPECT_EQ(idx->ForceClose(), s.forceClose);
    EXPECT_EQ(idx->NoEdit(), s.noEdit);
  }
}

TEST(IndexFiles, CreateNeedsExclusiveAccessAndAKnownTag) {
  Fixture f(kRows);
  auto idx = f.NewIndex("t.mdx");
  idx->CreateIndex("NAME", "N", 0);
  try {
    idx->DeleteIndex("OTHER");
    ADD_FAILURE();
  } catch (const EDbfError& e) {
    EXPECT_EQ(e.Message(), "Index \"OTHER\" does not exist.");
  }
  // Gives up the exclusive hold, so that the same file can be opened in shared mode.
  idx->Close();
  auto shared = f.OpenIndex("t.mdx", pmSharedOpen);
  try {
    shared->CreateIndex("QTY", "Q", 0);
    ADD_FAILURE();
  } catch (const EDbfError& e) {
    EXPECT_EQ(e.Message(), "Exclusive access is required for this operation.");
  }
}

}  // namespace
}  // namespace lum::dbf

namespace lum::dbf {
namespace {

TEST(IndexFiles, FailedWritesAreReported) {
  // Fail each of the first writes in turn while keys go in: the failure is
  // never silent.
  for (int failAt = 1; failAt <= 6; ++failAt) {
    SCOPED_TRACE(failAt);
    Fixture f(kRows);
    // Declared before the index, which keeps a pointer to it and is destroyed first. It has to be
    // set before Open, as the file is opened through it.
    test::FaultFileSystem fs;
    TIndexFile idx(&f.table);
    idx.SetFileSystem(&fs);
    idx.SetFileName(f.dir / "w.ndx");
    idx.SetMode(pmExclusiveCreate);
    idx.Open();
    idx.CreateIndex("NAME", "W", 0);
    // Building the index has already written pages. Counting from zero again makes failAt refer to
    // the writes of the inserts below.
    fs.writes = 0;
    fs.failWriteNumber = failAt;
    bool reported = false;
    // The chosen write stores half its bytes and later ones succeed again, so the error has to be
    // noticed from that one short write. The loop ends at the first report; up to 33 inserts are
    // there to reach the sixth write.
    for (int32_t r = 7; r < 40 && !reported; ++r) {
      std::string rec = Fixture::Record("k" + std::to_string(r), r, "");
      idx.Insert(r, reinterpret_cast<const uint8_t*>(rec.data()));
      reported = idx.WriteError();
    }
    EXPECT_TRUE(reported);
  }
}

TEST(IndexFiles, SharedFilesSeeEachOthersChanges) {
  Fixture f(kRows);
  {
    auto idx = f.NewIndex("s.mdx");
    idx->CreateIndex("QTY", "Q", 0);
  }
  auto a = f.OpenIndex("s.mdx", pmSharedOpen);
  auto b = f.OpenIndex("s.mdx", pmSharedOpen);
  // Lets b read the tree before a changes it. The later walk through b then shows that it does not
  // go on using what it read here.
  EXPECT_EQ(Walk(*b).size(), 6u);
  for (int32_t r = 7; r < 200; ++r) {
    std::string rec = Fixture::Record("n", r, "");
    ASSERT_TRUE(a->Insert(r, reinterpret_cast<const uint8_t*>(rec.data())));
  }
  auto order = Walk(*b);
  ASSERT_EQ(order.size(), 199u);
  EXPECT_EQ(order.back(), 199);
  // Record 6 of kRows also has quantity 7, so the key alone does not settle which entry goes; the
  // record number does. The walk through a then has to find 198 of the 199 keys.
  std::string rec = Fixture::Record("n", 7, "");
  b->Delete(7, reinterpret_cast<const uint8_t*>(rec.data()));
  EXPECT_EQ(Walk(*a).size(), 198u);
}

}  // namespace
}  // namespace lum::dbf

namespace lum::dbf {
namespace {

// A dBase IV .mdx built byte by byte: one numeric tag (12-byte packed keys)
// whose root is a single leaf.
std::vector<uint8_t> HandMdx() {
  // Eight pages of 512 bytes: the file header at 0, the tag table from page 1, the tag header at
  // page 4, and the root leaf, a block of 1024 bytes, at pages 6 and 7.
  std::vector<uint8_t> b(512 * 8, 0);
  b[0] = 2;
  b[26] = 32;
  platform::PutLE16(b.data() + 28, 1);
  b[31] = 0x57;
  platform::PutLE32(b.data() + 32, 8);
  // The first 32-byte slot of the tag table is left empty, so tag 1 starts at 544.
  uint8_t* e = b.data() + 512 + 32;  // tag 1
  platform::PutLE32(e, 4);           // header page
  std::memcpy(e + 4, "QTY", 3);
  e[15] = 0x10;
  e[20] = 'N';
  uint8_t* h = b.data() + 4 * 512;  // tag header
  platform::PutLE32(h, 6);          // root
  platform::PutLE32(h + 4, 8);
  h[9] = 'N';
  platform::PutLE16(h + 12, 12);
  platform::PutLE16(h + 14, 63);  // (1024 - 8) / 16
  platform::PutLE16(h + 18, 16);
  std::memcpy(h + 24, "QTY", 3);
  uint8_t* leaf = b.data() + 6 * 512;
  // Pairs of quantity and record number in key order, with 12 twice. They do not match the rows of
  // kRows, and records 7 and 8 lie beyond that table; walking and searching work from the keys
  // alone.
  const std::pair<int64_t, uint32_t> keys[] = {{-4 * 1, 2}, {0, 4},  {5, 7},   {12, 1},
                                               {12, 6},     {77, 5}, {300, 3}, {1000, 8}};
  platform::PutLE16(leaf, 8);
  for (size_t i = 0; i < 8; ++i) {
    // The leaf has an 8-byte head, then entries of 16 bytes: the record number and the packed
    // 12-byte key.
    uint8_t* en = leaf + 8 + 16 * i;
    platform::PutLE32(en, keys[i].second);
    std::string k = MdxNumericKeyInt(keys[i].first);
    std::memcpy(en + 4, k.data(), 12);
  }
  return b;
}

TEST(IndexFiles, HandMadeMdxOpensAndWalks) {
  Fixture f(kRows);
  testsupport::WriteBytes(f.dir / "h.mdx", HandMdx());
  auto idx = f.OpenIndex("h.mdx");
  EXPECT_EQ(idx->GetIndexNames(), std::vector<std::string>{"QTY"});
  EXPECT_EQ(Walk(*idx), (std::vector<int32_t>{2, 4, 7, 1, 6, 5, 3, 8}));
  TExprValue v;
  v.type = etInteger;
  v.i = 77;
  EXPECT_TRUE(idx->SearchKey(idx->PrepareKey(v), 0));
  EXPECT_EQ(idx->GetPhysicalRecNo(), 5);
}

TEST(IndexFiles, DamagedMdxHeadersAreRefused) {
  struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> apply;
    const char* fragment;
  };
  // Offset 544 is the same field as 512 + 32, the header page of tag 1. Page 4000 lies beyond the
  // eight pages, while page 1 exists but belongs to the tag table. A leaf holds at most 63
  // entries, so 64 is the smallest count that must be refused.
  const Damage cases[] = {
      {"tag count", [](auto& b) { platform::PutLE16(b.data() + 28, 48); }, "48 tags"},
      {"entry size", [](auto& b) { b[26] = 7; }, "tag entry size 7"},
      {"tag header outside", [](auto& b) { platform::PutLE32(b.data() + 512 + 32, 4000); },
       "header outside"},
      {"tag header inside the file header", [](auto& b) { platform::PutLE32(b.data() + 544, 1); },
       "header outside"},
      {"leaf count", [](auto& b) { platform::PutLE16(b.data() + 6 * 512, 64); }, "64 entries"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Fixture f(kRows);
    auto bytes = HandMdx();
    d.apply(bytes);
    testsupport::WriteBytes(f.dir / "h.mdx", bytes);
    try {
      auto idx = f.OpenIndex("h.mdx");
      Walk(*idx);
      ADD_FAILURE() << "no error";
    } catch (const EDbfError& e) {
      EXPECT_NE(e.Message().find(d.fragment), std::string::npos) << e.Message();
    }
  }
}

TEST(IndexFiles, MdxNumericKeysSortLikeTheirNumbers) {
  // Ascending, so comparing neighbours is enough. Plain byte order would fail here: -120 starts
  // with 37 89 and 120 with 37 09, which would put the negative number last, and zero (34) would
  // come after 0.05 (33).
  const double values[] = {-1e10, -120, -0.5, -0.05, 0, 0.001, 0.05, 0.5, 1, 9.99, 10, 120, 1e10};
  Fixture f({});
  auto idx = f.NewIndex("n.mdx");
  // Makes a numeric tag the current one, which is what CompareKeys goes by; the table needs no
  // records for that.
  idx->CreateIndex("QTY", "Q", 0);
  for (size_t i = 0; i + 1 < std::size(values); ++i) {
    std::string a = MdxNumericKey(values[i]), b = MdxNumericKey(values[i + 1]);
    EXPECT_LT(idx->CompareKeys(reinterpret_cast<const uint8_t*>(a.data()),
                               reinterpret_cast<const uint8_t*>(b.data())),
              0)
        << values[i] << " < " << values[i + 1];
    EXPECT_GT(idx->CompareKeys(reinterpret_cast<const uint8_t*>(b.data()),
                               reinterpret_cast<const uint8_t*>(a.data())),
              0);
  }
}

}  // namespace
}  // namespace lum::dbf
