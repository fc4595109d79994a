// A DBF table with its memo file and production index over arbitrary bytes:
// open it, dump every record and field, list the index tags and walk each.
// The input is the table's bytes, optionally followed by kDbfMemoMarker and
// the memo file's bytes, then by kDbfIndexMarker and the .mdx bytes.
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "dbf/dbf_dump.h"
#include "dbf/dbf_idxdump.h"
#include "fuzz/fuzz_target.h"

namespace lum::fuzz {

int FuzzDbf(const uint8_t* data, size_t size) {
  std::string_view table(reinterpret_cast<const char*>(data), size);
  const std::string_view index = CutAt(table, kDbfIndexMarker);
  const std::string_view memo = CutAt(table, kDbfMemoMarker);
  const std::string base = ScratchDir() + "/t";
  const std::string path = base + ".dbf";
  ScratchFiles files;
  try {
    WriteTableFiles(files, base, table, memo);
    if (!index.empty())
      files.Write(base + ".mdx", index);
    else
      files.Expect(base + ".mdx");
    std::ostringstream sink;
    dbf::TDbfDumpOptions options;
    options.json = true;
    options.showDeleted = true;
    dbf::DbfDump(path, options, sink);
    std::ostringstream info;
    dbf::DbfIndexInfoJson(path, info);
    const auto tags = nlohmann::json::parse(info.str(), nullptr, false);
    if (tags.is_array())
      for (const auto& tag : tags)
        if (tag.is_object() && tag.contains("tag") && tag["tag"].is_string())
          (void)dbf::DbfRecordOrder(path, tag["tag"].get<std::string>(), "", true);
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
