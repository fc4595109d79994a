// Index over a generated 1,000,000-record table: building the .mdx tag once
// (reported as setup), then key searches and an ordered walk of every key.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_idxfile.h"
#include "testsupport/tempdir.h"

namespace {

using namespace lum::dbf;

// Copied as four raw bytes into the table header below, so it has to stay a 32-bit integer.
constexpr int kRecords = 1000000;

// The product wraps at 32 bits before the remainder is taken: 1 gives K654435747 and 2 gives
// K013904219. Zero padding lets the text sort in numeric order.
std::string KeyName(int i) {
  // Scrambled so that the physical order is not the key order.
  char buf[32];
  std::snprintf(buf, sizeof buf, "K%09u", static_cast<unsigned>((i * 2654435761u) % 1000000007u));
  return buf;
}

// A temporary folder, removed when the program ends.
const std::string& Dir() {
  static const lum::testsupport::TempDir dir("bench-idx");
  static const std::string path = dir.path().string();
  return path;
}

// Writes the table and builds its index (once per process).
void Prepare() {
  // The library may call a benchmark function several times while it settles the iteration count;
  // hanging the work on a static's initialiser keeps the build from being repeated.
  static bool done = [] {
    std::string p = Dir() + "/t.dbf";
    TDbfFieldDefs defs(TXBaseVersion::BaseIV);
    auto& d = defs.AddFieldDef();
    d.SetFieldName("NAME");
    d.SetRawSizePrecision(10, 0);
    d.SetNativeFieldType('C');
    auto& q = defs.AddFieldDef();
    q.SetFieldName("QTY");
    q.SetRawSizePrecision(8, 0);
    q.SetNativeFieldType('N');
    TDbfFile f;
    f.SetFileName(p);
    f.SetMode(pmExclusiveCreate);
    f.SetDbfVersion(TXBaseVersion::BaseIV);
    f.Open();
    f.FinishCreate(defs, 512);
    const int rs = f.RecordSize();
    std::vector<uint8_t> rec(static_cast<size_t>(rs)), all;
    all.reserve(static_cast<size_t>(rs) * kRecords);
    for (int i = 0; i < kRecords; ++i) {
      f.InitRecord(rec.data());
      std::string name = KeyName(i);
      f.SetFieldData(0, ftString, name.c_str(), rec.data(), false);
      // At most 99999, which fits the eight-character QTY column.
      int32_t qty = i % 100000;
      f.SetFieldData(1, ftInteger, &qty, rec.data(), false);
      all.insert(all.end(), rec.begin(), rec.end());
    }
    // Records go in as one block right behind the header instead of one by one, so the record
    // count must be set by hand.
    f.WriteBlock(all.data(), static_cast<int64_t>(all.size()), f.HeaderSize());
    // Bytes 4 to 7 of a dBase header hold the record count, low byte first; 1,000,000 becomes 40
    // 42 0F 00 in hex on a little-endian machine. It must be in place before WriteHeader.
    std::memcpy(f.Header() + 4, &kRecords, 4);
    f.WriteHeader();
    f.Close();

    TDbfFile table;
    table.SetFileName(p);
    table.SetMode(pmExclusiveOpen);
    table.Open();
    // Started once the table is open, so the reported seconds cover creating, filling and closing
    // the index but not generating the records.
    auto start = std::chrono::steady_clock::now();
    TIndexFile idx(&table);
    idx.SetFileName(Dir() + "/t.mdx");
    idx.SetMode(pmExclusiveCreate);
    idx.Open();
    idx.CreateIndex("NAME", "NAME", 0);
    idx.Close();
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "built a %d-key tag in %.2f s\n", kRecords, secs);
    return true;
  }();
  (void)done;
}

// Needs Prepare to have run, since both files are opened read-only. The table is declared first
// because idx takes its address; members are destroyed in reverse, so the index goes before the
// table.
struct Opened {
  TDbfFile table;
  TIndexFile idx{&table};
  Opened() {
    table.SetFileName(Dir() + "/t.dbf");
    table.SetMode(pmReadOnly);
    table.Open();
    idx.SetFileName(Dir() + "/t.mdx");
    idx.SetMode(pmReadOnly);
    idx.Open();
    idx.SetIndexName("NAME");
  }
};

void BM_IndexKeySearch(benchmark::State& state) {
  Prepare();
  Opened o;
  // A fixed seed repeats the same sequence of keys from run to run.
  std::mt19937 rng(7);
  int64_t found = 0, searches = 0;
  for (auto _ : state) {
    TExprValue v;
    v.type = etString;
    v.s = KeyName(static_cast<int>(rng() % kRecords));
    found += o.idx.SearchKey(o.idx.PrepareKey(v), 0);
    ++searches;
  }
  // Keys are drawn from numbers 0 to 999,999, all of them in the table, so each search should hit.
  // The comparison relies on a hit adding exactly 1.
  if (found != searches) state.SkipWithError("a key was not found");
  state.counters["searches/s"] =
      benchmark::Counter(static_cast<double>(searches), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexKeySearch);

void BM_IndexOrderedWalk(benchmark::State& state) {
  Prepare();
  Opened o;
  int64_t keys = 0;
  for (auto _ : state) {
    int64_t n = 0, sum = 0;
    o.idx.First();
    // Next is called before the first key is read, so First has to leave the cursor ahead of it;
    // otherwise the count would come out one short.
    while (o.idx.Next()) {
      sum += o.idx.GetPhysicalRecNo();
      ++n;
    }
    if (n != kRecords) state.SkipWithError("the walk missed keys");
    benchmark::DoNotOptimize(sum);
    keys += n;
  }
  state.counters["keys/s"] =
      benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexOrderedWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
