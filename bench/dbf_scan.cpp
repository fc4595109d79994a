// Scans a generated 1,000,000-record table, decoding every field of every
// record: the read path of a report run. Reports records per second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "testsupport/tempdir.h"

namespace {

using namespace lum::dbf;

constexpr int kRecords = 1000000;

// The first call generates the table and later calls return the same path. The folder object is
// static too, so it outlives the lambda and the file stays there for the scans.
const std::string& TablePath() {
  static std::string path = [] {
    // A temporary folder, removed when the program ends.
    static const lum::testsupport::TempDir dir("bench-dbf");
    std::string p = dir / "scan.dbf";
    TDbfFieldDefs defs(TXBaseVersion::BaseIV);
    // The order of these calls fixes the column numbers that SetFieldData uses below, from 0 for
    // NAME to 6 for OK.
    auto add = [&](const char* name, char letter, int size, int dec) {
      auto& d = defs.AddFieldDef();
      d.SetFieldName(name);
      d.SetRawSizePrecision(size, dec);
      d.SetNativeFieldType(letter);
    };
    add("NAME", 'C', 30, 0);
    add("CITY", 'C', 20, 0);
    add("QTY", 'N', 6, 0);
    add("PRICE", 'N', 12, 2);
    add("BIG", 'N', 15, 0);
    add("DAY", 'D', 8, 0);
    add("OK", 'L', 1, 0);
    TDbfFile f;
    f.SetFileName(p);
    f.SetMode(pmExclusiveCreate);
    f.SetDbfVersion(TXBaseVersion::BaseIV);
    f.Open();
    f.FinishCreate(defs, 512);
    // Records are built in one buffer and written with a few large writes.
    const int rs = f.RecordSize();
    std::vector<uint8_t> rec(static_cast<size_t>(rs));
    std::vector<uint8_t> all;
    // A dBase record is one flag byte plus the field widths, here 1 + 92 = 93 bytes, so the buffer
    // takes about 93 MB; reserving it avoids regrowth.
    all.reserve(static_cast<size_t>(rs) * kRecords);
    for (int i = 0; i < kRecords; ++i) {
      f.InitRecord(rec.data());
      std::string name = "Customer " + std::to_string(i);
      f.SetFieldData(0, ftString, name.c_str(), rec.data(), false);
      f.SetFieldData(1, ftString, (i % 3) ? "Springfield" : "Shelbyville", rec.data(), false);
      // The variable behind each pointer must match the field type passed with it: 16 bits for
      // ftSmallint, a double for ftFloat, 64 bits for ftLargeint.
      int16_t qty = static_cast<int16_t>(i % 1000);
      f.SetFieldData(2, ftSmallint, &qty, rec.data(), false);
      double price = (i % 100000) / 100.0;
      f.SetFieldData(3, ftFloat, &price, rec.data(), false);
      // Widened before multiplying, as the product outgrows 32 bits: the last record holds
      // 1000001999997, 13 digits in a column of 15.
      int64_t big = static_cast<int64_t>(i) * 1000003;
      f.SetFieldData(4, ftLargeint, &big, rec.data(), false);
      double day = 40000 + i % 3000;
      f.SetFieldData(5, ftDate, &day, rec.data(), false);
      int16_t ok = i & 1;
      f.SetFieldData(6, ftBoolean, &ok, rec.data(), false);
      all.insert(all.end(), rec.begin(), rec.end());
    }
    f.WriteBlock(all.data(), static_cast<int64_t>(all.size()), f.HeaderSize());
    // The block write bypasses any per-record counting, so the count goes into the header by hand;
    // GetRecordCount in the scan depends on it.
    std::memcpy(f.Header() + 4, &kRecords, 4);
    f.WriteHeader();
    f.Close();
    return p;
  }();
  return path;
}

void BM_DbfScan(benchmark::State& state) {
  // Fetched before the timed loop, so generating the table is not measured; opening the file is,
  // once per pass.
  const std::string& path = TablePath();
  int64_t records = 0;
  for (auto _ : state) {
    TDbfFile f;
    f.SetFileName(path);
    f.SetMode(pmReadOnly);
    f.Open();
    const int n = f.GetRecordCount();
    const int fields = f.FieldDefs().Count();
    std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
    // Receives each decoded value in turn. Aligned for 8-byte numbers, and larger than the widest
    // text column of 30 characters.
    alignas(8) char buf[64];
    int64_t sum = 0;
    // Record numbers start at 1, so the last one is n itself.
    for (int r = 1; r <= n; ++r) {
      f.ReadRecord(r, rec.data());
      for (int c = 0; c < fields; ++c) {
        const auto& def = f.FieldDefs().Items(c);
        sum += f.GetFieldDataFromDef(def, def.FieldType(), rec.data(), buf, false);
      }
    }
    // Using the sum keeps the compiler from dropping the decoding calls.
    benchmark::DoNotOptimize(sum);
    records += n;
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DbfScan)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
