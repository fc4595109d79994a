// The index key expression language over arbitrary text: the text becomes
// the key of new index tags over a small table (an .mdx with an ascending
// and a descending distinct tag, and a unique .ndx, all held in memory);
// each tag is walked both ways, searched for its first key and restricted
// to a range, and the key of every record is extracted again.
#include <string>
#include <vector>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_idxfile.h"
#include "fuzz/fuzz_target.h"

namespace lum::fuzz {
namespace {

void ExerciseTag(dbf::TIndexFile& index, dbf::TDbfFile& table) {
  std::vector<std::pair<std::string, int32_t>> keys = index.Dump();
  index.First();
  while (index.Next()) (void)index.GetPhysicalRecNo();
  index.Last();
  while (index.Prev()) (void)index.GetSequentialRecNo();
  std::vector<uint8_t> record(static_cast<size_t>(table.RecordSize()));
  for (int32_t r = 1; r <= table.GetRecordCount(); ++r) {
    if (table.ReadRecord(r, record.data()) != table.RecordSize()) break;
    (void)index.ExtractKeyFromBuffer(record.data());
    (void)index.SetPhysicalRecNo(r);
  }
  if (keys.empty()) return;
  (void)index.SearchKey(keys.front().first, 0);
  (void)index.SearchKey(keys.front().first.substr(0, 1), 1);
  index.SetRange(keys.front().first, keys.back().first);
  (void)index.GetSequentialRecordCount();
  index.First();
  while (index.Next()) (void)index.GetPhysicalRecNo();
  index.CancelRange();
}

void BuildAndWalk(dbf::TDbfFile& table, const std::string& file, const std::string& key,
                  uint8_t flags, const char* second) {
  dbf::TIndexFile index(&table);
  index.SetFileName(ScratchDir() + "/" + file);
  index.SetMode(dbf::pmMemoryCreate);
  index.Open();
  index.CreateIndex(key, "K1", flags);
  ExerciseTag(index, table);
  if (second) {
    index.CreateIndex(key, second, dbf::kIndexDescending | dbf::kIndexDistinct);
    ExerciseTag(index, table);
  }
}

}  // namespace

int FuzzKey(const uint8_t* data, size_t size) {
  static const std::string source = LUM_SOURCE_DIR "/dbf/tests/data/idx/people.dbf";
  const std::string key(reinterpret_cast<const char*>(data), size);
  try {
    dbf::TDbfFile table;
    table.SetFileName(source);
    table.SetMode(dbf::pmReadOnly);
    table.Open();
    try {
      BuildAndWalk(table, "k.mdx", key, 0, "K2");
    } catch (const platform::Exception&) {
    }
    BuildAndWalk(table, "k.ndx", key, dbf::kIndexUnique, nullptr);
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
