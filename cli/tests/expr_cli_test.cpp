// The `lumreport expr` subcommand, run as a program: output line, JSON form,
// variables, messages on standard error and exit codes, with the lumreport
// program of this build tree (a missing program fails the test).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/tests/cli_test.h"
#include "testsupport/process.h"

namespace {

using lum::cli::test::Cli;
using lum::testsupport::ProcessResult;

// The arguments go over as a list, so formulas with spaces or quotes, and even an empty one,
// arrive unchanged.
ProcessResult Lumreport(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {program, "expr"};
  argv.insert(argv.end(), args.begin(), args.end());
  return lum::testsupport::RunProgram(argv);
}

TEST_F(Cli, ExprSubcommand) {
  const std::string program = lum::testsupport::LumreportProgram();
  struct Row {
    std::vector<std::string> args;
    int status;
    const char* out;
    const char* err;  // prefix of standard error
  };
  // A --var value is NAME=LETTER:TEXT, where the letter picks the type: C currency, D date and
  // time, S string, B boolean. Adding 1 to a date moves it by a day, so 2024-02-28 becomes the
  // leap day with its time kept. Formulas that fail give status 1 and the bare message; malformed
  // command lines give 2 and the "lumreport: " prefix from main.
  const Row rows[] = {
      {{"1+2*3"}, 0, "rtInteger\t7\n", ""},
      {{"7/2", "--json"}, 0, "{\"type\": \"rtFloat\", \"value\": 3.5}\n", ""},
      {{"1/3"}, 0, "rtFloat\t0.333333333333333\n", ""},
      {{"x * 2", "--var", "x=C:1.25"}, 0, "rtCurrency\t2.5\n", ""},
      {{"d + 1", "--var", "d=D:2024-02-28 23:59:59.5"},
       0,
       "rtDateTime\t2024-02-29 23:59:59.500\n",
       ""},
      {{"s + '!'", "--var", "s=S:a\tb", "--json"},
       0,
       "{\"type\": \"rtString\", \"value\": \"a\\tb!\"}\n",
       ""},
      {{"not b", "--var=b=B:false"}, 0, "rtBoolean\tTrue\n", ""},
      {{"sum(3)"}, 0, "rtInteger\t0\n", ""},
      {{"1 +"}, 1, "", "Unexpected end of expression\n"},
      {{""}, 1, "", "Cannot evaluate: empty expression\n"},
      {{"1 mod 0"}, 1, "", "Division by zero\n"},
      {{"'1' + 2"},
       1,
       "",
       "Type mismatch: rtString<>rtInteger for expressions \"'1'\" and \"2\".\n"},
      {{"x", "--var", "x=Q:1"}, 1, "", "\"Q\" is not a valid return type indicator\n"},
      {{"x", "--var", "x=I:abc"}, 1, "", ""},
      {{}, 2, "", "lumreport: missing FORMULA"},
      {{"1", "2"}, 2, "", "lumreport: unexpected argument"},
      {{"1", "--var"}, 2, "", "lumreport: --var needs"},
  };
  for (const Row& r : rows) {
    // The brackets keep an empty argument, shown as "[]", apart from no arguments at all, shown as
    // nothing.
    std::string label;
    for (const auto& a : r.args) label += "[" + a + "]";
    SCOPED_TRACE(label);
    ProcessResult run = Lumreport(program, r.args);
    EXPECT_EQ(r.status, run.status);
    EXPECT_EQ(r.out, run.out);
    // Only as many characters as the row gives are compared, so an empty err matches any output.
    EXPECT_EQ(r.err, run.err.substr(0, std::string(r.err).size()));
    // Needed for the row with x=I:abc, which gives no text to compare: a failure still has to say
    // something.
    if (r.status == 1) {
      EXPECT_FALSE(run.err.empty());
    }
  }
}

}  // namespace
