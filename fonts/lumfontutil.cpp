#include "fonts/lumfontutil.h"

namespace lum::fonts {

std::vector<uint32_t> Utf8ToCodePoints(std::string_view s) {
  std::vector<uint32_t> out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) out.push_back(NextCodePoint(s, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  ForEachUtf16Unit(s, [&](char16_t u) { out += u; });
  return out;
}

}  // namespace lum::fonts
