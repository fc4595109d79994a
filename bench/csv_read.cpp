// The CSV reader alone: every record of a file split into its fields, the
// work Python's csv.reader does. The file is $LUM_BENCH_CSV when set (the
// orders table that run_data_bench.sh also gives Python), otherwise 100,000
// generated records of the same shape. Also the CSV data source, which adds
// type conversion into held values.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "report/data/csv/lumcsvreader.h"
#include "report/data/csv/lumreportcsvdata.h"

using namespace lum;

namespace {

const std::string& File() {
  static const std::string path = [] {
    if (const char* given = std::getenv("LUM_BENCH_CSV")) return std::string(given);
    const std::string p =
        (std::filesystem::temp_directory_path() / "lum_bench_orders.csv").string();
    std::ofstream out(p, std::ios::binary);
    out << "ID,CUSTOMER,CITY,COUNTRY,ORDERDATE,AMOUNT,PAID,NOTE\r\n";
    for (int i = 1; i <= 100000; ++i)
      out << i << ",Customer " << i % 977 << ",City " << i % 61 << ",Country " << i % 7 << ",2024-"
          << (1 + i % 12 < 10 ? "0" : "") << 1 + i % 12 << "-1" << i % 9 << ','
          << (i * 37 % 100000) / 100.0 << ',' << (i % 3 ? "true" : "false")
          << ",\"a note, with a comma\"\r\n";
    return p;
  }();
  return path;
}

void BM_CsvReader(benchmark::State& state) {
  int64_t records = 0;
  for (auto _ : state) {
    report::TLumCsvReader reader(File(), ',', "bench");
    report::TLumCsvRecord rec;
    while (reader.Read(rec)) ++records;
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_CsvReader)->Unit(benchmark::kMillisecond);

void BM_CsvDataWalk(benchmark::State& state) {
  int64_t records = 0;
  for (auto _ : state) {
    report::TLumReportCsvData data(nullptr);
    data.SetName("Orders");
    data.SetFileName(File());
    for (data.Open(); !data.Eof(); data.Next()) ++records;
    data.Close();
  }
  state.SetItemsProcessed(records);
}
BENCHMARK(BM_CsvDataWalk)->Unit(benchmark::kMillisecond);

}  // namespace
