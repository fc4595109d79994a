/*
 * Maps an encoding name to its TTTFEncoding number, and that number to its two tables. Numbers
 * count from 1 but the arrays from 0, so encoding 3 reads index 2; a number out of range gives
 * null tables.
 */
#include "fonts/lumttfencodings.h"

#include "platform/strutils.h"

namespace lum::fonts {

TTTFEncoding GetEncoding(std::string_view name) {
  for (int i = 0; i < kEncodingCount; ++i)
    if (platform::SameText(name, kEncodingIdents[i])) return static_cast<TTTFEncoding>(i + 1);
  return teUnknown;
}

void GetEncodingTables(TTTFEncoding encoding, const TTTFEncodingNames*& names,
                       const TTTFEncodingValues*& values) {
  names = nullptr;
  values = nullptr;
  int i = static_cast<int>(encoding);
  if (i < 1 || i > kEncodingCount) return;
  names = kEncodingNames[i - 1];
  values = kEncodingValues[i - 1];
}

}  // namespace lum::fonts
