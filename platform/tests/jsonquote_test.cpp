// JSON string literals shared by the table dump and the formula command.
#include <gtest/gtest.h>

#include "platform/format.h"
#include "platform/strutils.h"

namespace lum::platform {
namespace {

TEST(JsonQuote, EscapesAndCopiesBytes) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"l1\nl2\r\tx", "\"l1\\nl2\\r\\tx\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"\x1f\x7f", "\"\\u001f\x7f\""},               // DEL is not escaped
      {"caf\xc3\xa9 \xff", "\"caf\xc3\xa9 \xff\""},  // bytes >= 0x80 copied
      {"/", "\"/\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
  // Every control byte other than the named escapes is a four-digit lower-case \u form.
  for (int b = 0; b < 0x20; ++b) {
    if (b == '\n' || b == '\r' || b == '\t') continue;
    EXPECT_EQ(JsonQuote(std::string(1, static_cast<char>(b))), "\"" + Format("\\u%.4x", b) + "\"")
        << b;
  }
}

}  // namespace
}  // namespace lum::platform
