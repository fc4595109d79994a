#include "fonts/lumfontutil.h"

#include "platform/encoding.h"
#include "platform/strutils.h"

namespace lum::fonts {

std::vector<uint32_t> Utf8ToCodePoints(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) out.push_back(platform::UTF8Next(s, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  return platform::UTF8ToUTF16(s);
}

}  // namespace lum::fonts
