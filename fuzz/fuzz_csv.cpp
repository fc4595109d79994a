// CSV files over arbitrary bytes: the reader record by record with each
// delimiter, then the data source (header, type inference, conversion) read
// plainly and as a detail linked to itself by its first column, which builds
// and walks the key index.
#include <string>
#include <string_view>

#include "fuzz/fuzz_target.h"
#include "report/data/csv/lumcsvreader.h"
#include "report/data/csv/lumreportcsvdata.h"

namespace lum::fuzz {

int FuzzCsv(const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/t.csv";
  ScratchFiles files;
  files.Write(path, std::string_view(reinterpret_cast<const char*>(data), size));
  for (char delimiter : {',', ';', '\t'}) {
    try {
      report::TLumCsvReader reader(path, delimiter, "t.csv");
      report::TLumCsvRecord record;
      while (reader.Read(record)) {
      }
    } catch (const platform::Exception&) {
    }
  }
  try {
    report::TLumReportCsvData master(nullptr), detail(nullptr);
    master.SetName("M");
    master.SetFileName(path);
    detail.SetName("D");
    detail.SetFileName(path);
    master.Open();
    if (master.DataFields()->Count() == 0) return 0;
    const std::string key = master.DataFields()->Fields(0)->FieldName();
    detail.SetLink({&master, {key}, {key}});
    int rows = 0;
    for (master.First(); !master.Eof() && rows < 200; master.Next(), ++rows) {
      if (!detail.IsOpened()) detail.Open();
      for (detail.First(); !detail.Eof(); detail.Next())
        (void)detail.DataFields()->Fields(0)->Value().AsString();
      detail.Close();
    }
    master.Close();
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
