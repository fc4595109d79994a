/*
 * Compares two texts line by line: LineDiff splits both with Lines, fills a table of common
 * subsequence lengths, walks it into an edit script and prints the changes with their context.
 */
#include "testsupport/linediff.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace lum::testsupport {

// A final newline adds no empty line: "a\nb\n" gives a and b, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string LineDiff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> a = Lines(expected), b = Lines(actual);
  const size_t n = a.size(), m = b.size();
  // lcs[i][j] is the common length of a from i on and b from j on; the extra row and column stay
  // zero for an exhausted side.
  std::vector<std::vector<uint32_t>> lcs(n + 1, std::vector<uint32_t>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  // Edit script: ' ' common, '-' only expected, '+' only actual; `line` is
  // the 1-based expected line the operation stands at.
  struct Op {
    char kind;
    size_t line;
    const std::string* text;
  };
  std::vector<Op> ops;
  size_t i = 0, j = 0;
  // For a, b, c against a, x, c the script is ' ' a, '-' b, '+' x, ' ' c: on a tie the removal
  // comes first.
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ops.push_back({' ', i + 1, &a[i]});
      ++i, ++j;
    } else if (i < n && (j == m || lcs[i + 1][j] >= lcs[i][j + 1])) {
      ops.push_back({'-', i + 1, &a[i]});
      ++i;
    } else {
      ops.push_back({'+', i + 1, &b[j]});
      ++j;
    }
  }
  // Show every change with two unchanged lines around it.
  constexpr size_t kContext = 2;
  std::vector<bool> shown(ops.size(), false);
  for (size_t k = 0; k < ops.size(); ++k) {
    if (ops[k].kind == ' ') continue;
    // A change at k = 5 marks 3 to 7, and up to four unchanged lines between two changes keep them
    // in one block.
    const size_t from = k >= kContext ? k - kContext : 0;
    const size_t to = std::min(ops.size(), k + kContext + 1);
    for (size_t t = from; t < to; ++t) shown[t] = true;
  }
  std::ostringstream out;
  out << "--- expected\n+++ actual\n";
  for (size_t k = 0; k < ops.size(); ++k) {
    if (!shown[k]) continue;
    if (k == 0 || !shown[k - 1]) out << "@@ expected line " << ops[k].line << " @@\n";
    out << ops[k].kind << *ops[k].text << '\n';
  }
  return out.str();
}

}  // namespace lum::testsupport
