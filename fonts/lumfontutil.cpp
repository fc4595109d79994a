/*
 * Turns UTF-8 text into code points or UTF-16 units through the platform decoder, and looks up
 * replacement fonts for the standard PDF names in a fixed table. The functions share no state and
 * can be called in any order.
 */
#include "fonts/lumfontutil.h"

#include "platform/encoding.h"
#include "platform/strutils.h"

#include <utility>

namespace lum::fonts {

std::vector<uint32_t> Utf8ToCodePoints(std::string_view s) {
  std::vector<uint32_t> out;
  // A code point takes at least one byte, so the byte count is enough room for the result.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) out.push_back(platform::UTF8Next(s, i));
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  return platform::UTF8ToUTF16(s);
}

std::string MetricCompatibleFont(std::string_view standardName) {
  // The Liberation families share the widths of Helvetica, Times and Courier.
  static const std::pair<const char*, const char*> kFonts[] = {
      {"Helvetica", "LiberationSans"},
      {"Helvetica-Bold", "LiberationSans-Bold"},
      {"Helvetica-Oblique", "LiberationSans-Italic"},
      {"Helvetica-BoldOblique", "LiberationSans-BoldItalic"},
      {"Times-Roman", "LiberationSerif"},
      {"Times-Bold", "LiberationSerif-Bold"},
      {"Times-Italic", "LiberationSerif-Italic"},
      {"Times-BoldItalic", "LiberationSerif-BoldItalic"},
      {"Courier", "LiberationMono"},
      {"Courier-Bold", "LiberationMono-Bold"},
      {"Courier-Oblique", "LiberationMono-Italic"},
      {"Courier-BoldOblique", "LiberationMono-BoldItalic"},
  };
  // Whole names are compared, so "Helvetica" does not catch "Helvetica-Bold" and the order of the
  // rows is free.
  for (const auto& [standard, replacement] : kFonts)
    if (platform::SameText(standardName, standard)) return replacement;
  // Names outside the table end here too.
  return {};  // Symbol and ZapfDingbats have no such twin
}

}  // namespace lum::fonts
