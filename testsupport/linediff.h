// A unified line diff for text expectations (layout dumps and the like).
#pragma once

#include <string>
#include <vector>

namespace lum::testsupport {

// The lines of a text, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The changes from `expected` to `actual` (longest common subsequence): a
// "--- expected" / "+++ actual" head, then each change as '-' and '+' lines
// with two unchanged lines around it, every block under
// "@@ expected line N @@".
std::string LineDiff(const std::string& expected, const std::string& actual);

}  // namespace lum::testsupport
