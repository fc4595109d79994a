// Scanner cases from data/tokens.txt: every token kind with its text and
// the position after it, and every scanner error.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "expr/lumexprscanner.h"
#include "expr/tests/expr_test_util.h"

namespace lum::expr {
namespace {

using testing::Unescape;

// Cuts at real TAB characters before Unescape runs, so an escaped \t inside a column does not
// split it. Empty columns are kept: "a", TAB, TAB, "b" gives three entries, and a line without a
// TAB gives one.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> cols;
  size_t start = 0;
  for (;;) {
    size_t t = line.find('\t', start);
    cols.push_back(line.substr(start, t == std::string::npos ? t : t - start));
    if (t == std::string::npos) break;
    start = t + 1;
  }
  return cols;
}

// "ttPlus:+@2" -> kind text, token text, position.
std::string Describe(TTokenType t, const std::string& text, int pos) {
  // The end token is written without colon or text, so its expected column is just the kind and
  // the position.
  std::string s = TokenTypeName(t);
  if (t != ttEOF) s += ":" + text;
  return s + "@" + std::to_string(pos);
}

TEST(Scanner, TokenTable) {
  std::ifstream in(std::filesystem::path(LUM_TEST_DATA) / "tokens.txt", std::ios::binary);
  ASSERT_TRUE(in) << "tokens.txt missing";
  std::string line;
  int n = 0, cases = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.empty() || line[0] == '#') continue;
    auto cols = Split(line);
    ASSERT_GE(cols.size(), 2u) << "tokens.txt:" << n;
    SCOPED_TRACE("tokens.txt:" + std::to_string(n) + ": " + cols[0]);
    ++cases;
    TLumExpressionScanner sc;
    sc.SetSource(Unescape(cols[0]));
    for (size_t i = 1; i < cols.size(); ++i) {
      const std::string want = Unescape(cols[i]);
      // A column starting with '!' expects an error, written as !EExprScanner: and the message. It
      // closes the row, because scanning is not resumed after an exception.
      if (!want.empty() && want[0] == '!') {
        try {
          TTokenType t = sc.GetToken();
          ADD_FAILURE() << "expected " << want << ", got " << Describe(t, sc.Token(), sc.Pos());
        } catch (const EExprScanner& e) {
          EXPECT_EQ(want.substr(1), std::string("EExprScanner:") + e.what());
        }
        break;
      }
      TTokenType t = sc.GetToken();
      EXPECT_EQ(want, Describe(t, sc.Token(), sc.Pos())) << "token " << i;
      // The returned kind and the one the scanner remembers must agree.
      EXPECT_EQ(t, sc.TokenType());
    }
  }
  EXPECT_GT(cases, 0);
}

// The position counts from 1 in a non-empty source and is 0 for an empty one. The second SetSource
// comes in mid-scan, with "def" unread, and must drop the old token text as well.
TEST(Scanner, SetSourceResetsState) {
  TLumExpressionScanner sc;
  sc.SetSource("abc def");
  EXPECT_EQ(1, sc.Pos());
  EXPECT_EQ(ttEOF, sc.TokenType());
  sc.GetToken();
  EXPECT_EQ("abc", sc.Token());
  sc.SetSource("");
  EXPECT_EQ(0, sc.Pos());
  EXPECT_EQ("", sc.Token());
  EXPECT_EQ(ttEOF, sc.GetToken());
  EXPECT_EQ(ttEOF, sc.GetToken());  // stays at the end
}

TEST(Scanner, TokenKindsKeepTheirOrder) {
  // The numeric values of the kinds are part of the interface.
  EXPECT_EQ(0, ttPlus);
  EXPECT_EQ(13, ttNumber);
  EXPECT_EQ(16, ttComma);
  EXPECT_EQ(25, ttPower);
  EXPECT_EQ(26, ttEOF);
}

}  // namespace
}  // namespace lum::expr
