// The key and filter expression language over arbitrary text: the text
// filters a small indexed table read in the order of each of its tags.
#include <string>

#include "dbf/dbf_idxdump.h"
#include "fuzz/fuzz_target.h"

namespace lum::fuzz {

int FuzzFilter(const uint8_t* data, size_t size) {
  static const std::string table = LUM_SOURCE_DIR "/dbf/tests/data/idx/people.dbf";
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const char* order : {"", "NAME", "BORNCITY", "city.ndx"}) {
    try {
      (void)dbf::DbfRecordOrder(table, order, text, false);
    } catch (const platform::Exception&) {
    }
  }
  return 0;
}

}  // namespace lum::fuzz
