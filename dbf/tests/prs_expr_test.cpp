// The key and filter expression language: values, operators, functions,
// messages, folding and checked arithmetic; then the same language bound to
// the fields of a table file.
#include <gtest/gtest.h>

#include <cmath>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_parser.h"
#include "dbf/dbf_prscore.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

// A parser with a few host variables.
struct Host {
  // The Define calls below hand the parser the addresses of the members that follow, so a Host has
  // to stay where it was built while its parser is in use. A copied Host would leave the copy's
  // parser tied to the first one's variables.
  TCustomExpressionParser p;
  int32_t n = 7;
  // Too large for 32 bits, which makes operations on it take the etLargeInt path.
  int64_t big = 5000000000LL;
  double x = 2.5;
  double day = 45000.75;  // 2023-03-15 18:00
  bool flag = true;
  std::string name = "Smith";
  Host() {
    p.DefineIntegerVariable("N", &n);
    p.DefineLargeIntVariable("BIG", &big);
    p.DefineFloatVariable("X", &x);
    p.DefineDateTimeVariable("DAY", &day);
    p.DefineBooleanVariable("FLAG", &flag);
    p.DefineStringVariable("NAME", &name);
  }
  // Compiles and evaluates in one go, so an exception from either step reaches the caller. The
  // reference comes from the parser and must not outlive the Host.
  const TExprValue& Eval(const std::string& text) {
    p.CompileExpression(text);
    p.EvaluateCurrent();
    return p.ResultValue();
  }
};

// Puts the result type in front of the value, so a comparison fails on a wrong type as well as on
// a wrong number: I:14, L:14 and F:14 are three different results.
std::string Show(const TExprValue& v) {
  switch (v.type) {
    case etInteger:
      return "I:" + std::to_string(v.i);
    case etLargeInt:
      return "L:" + std::to_string(v.i);
    case etFloat: {
      char b[64];
      // Ten significant digits hide binary rounding noise, and %g drops trailing zeros: 2.5*2
      // shows as F:5 and 7.0/2 as F:3.5.
      snprintf(b, sizeof b, "F:%.10g", v.f);
      return b;
    }
    case etDateTime:
      return "D:" + std::to_string(v.f);
    case etBoolean:
      return v.b ? "B:T" : "B:F";
    case etString:
      return "S:[" + v.s + "]";
    default:
      // Matches no expected text in the tables, so an unforeseen type shows up as a failed row.
      return "?";
  }
}

// One table row. In the error tables, expected holds the whole exception message instead of a
// typed value.
struct Case {
  const char* text;
  const char* expected;  // type letter, colon, value
};

TEST(ExprLanguage, ValuesOfExpressions) {
  // A few rows worked out: $1F and 0x10 are both hexadecimal, so 31+16 gives 47. 7/2 divides
  // integers and drops the half, while 7.0/2 keeps it. STR cuts to its width, so 123456 in 3
  // places leaves 123. SUBSTR moves a start below 1 up to 1 without shortening the count, so start
  // 0 with count 2 gives AB.
  const Case cases[] = {
      {"1+2", "I:3"},
      {"8-2-1", "I:5"},  // equal operators group from the left
      {"2*(3+4)", "I:14"},
      {"7/2", "I:3"},
      {"7.0/2", "F:3.5"},
      {"N*2", "I:14"},
      {"N+BIG", "L:5000000007"},
      {"BIG-N", "L:4999999993"},
      {"X*2", "F:5"},
      {"N+X", "F:9.5"},
      {"-N", "I:-7"},
      {"-X+1", "F:-1.5"},
      {"2*-3", "I:-6"},
      {"$1F+0x10", "I:47"},
      {"3000000000", "L:3000000000"},
      {"'ab'+\"cd\"", "S:[abcd]"},
      {"'it''s'", "S:[it's]"},
      {"NAME+'!'", "S:[Smith!]"},
      {"N=7", "B:T"},
      {"N<>7", "B:F"},
      {"N<7.5", "B:T"},
      {"BIG>N", "B:T"},
      {"N>=7 AND X<=2.5", "B:T"},
      {"N>7 OR FLAG", "B:T"},
      {"NOT FLAG", "B:F"},
      {"NOT N = 7", "B:F"},  // NOT binds looser than the comparison
      {"NOT N = 8 AND FLAG", "B:T"},
      {"FLAG AND NOT N = 8", "B:T"},
      {"'abc' < 'abd'", "B:T"},
      {"'ABC' = 'abc'", "B:T"},  // case-insensitive by default
      {"STR(3.14159,8,2)", "S:[    3.14]"},
      {"STR(42)", "S:[                42]"},
      {"STR(N,4)", "S:[   7]"},
      {"STR(BIG,12,1)", "S:[5000000000.0]"},
      {"STR(123456,3)", "S:[123]"},
      {"STR(-2.5,6,1)", "S:[  -2.5]"},
      {"STR(1.5,-3)", "S:[]"},
      {"SUBSTR('ABCDEF',3,2)", "S:[CD]"},
      {"SUBSTR('ABC',2)", "S:[BC]"},
      {"SUBS('ABC',2,1)", "S:[B]"},
      {"SUBSTR('ABC',0,2)", "S:[AB]"},
      {"SUBSTR('ABC',-5,1)", "S:[A]"},
      {"SUBSTR('ABC',4)", "S:[]"},
      {"SUBSTR('ABC',2,-1)", "S:[]"},
      {"SUBSTR('ABC',2,99)", "S:[BC]"},
      {"LEFT('ABC',5)", "S:[ABC]"},
      {"LEFT('ABC',2)", "S:[AB]"},
      {"LEFT('ABC',-1)", "S:[]"},
      {"UPPER(NAME)", "S:[SMITH]"},
      {"UPPERCASE(NAME)", "S:[SMITH]"},
      {"LOWER(NAME)", "S:[smith]"},
      {"LOWERCASE('AbC')", "S:[abc]"},
      {"DTOS(DAY)", "S:[20230315]"},
      {"UPPER(NAME)+DTOS(DAY)", "S:[SMITH20230315]"},
      {"upper(name)", "S:[SMITH]"},
  };
  for (const Case& c : cases) {
    // A new Host for each row keeps compiled state and variable values from one row out of the
    // next.
    Host h;
    SCOPED_TRACE(c.text);
    // Catching inside the loop turns an unexpected exception into one failed row; uncaught, it
    // would end the test and skip the remaining rows.
    try {
      EXPECT_EQ(Show(h.Eval(c.text)), c.expected);
    } catch (const EParserException& e) {
      ADD_FAILURE() << "raised " << e.Message();
    }
  }
}

TEST(ExprLanguage, ParseErrorsCarryTheirMessages) {
  // The order of the checks shows in the first row: CITY is not defined in Host, so the name
  // lookup fails before the missing operator is noticed. With both names known, as in FilterErrors
  // below, the same text reports the missing operator.
  const Case cases[] = {
      {"NAME CITY", "Unknown variable 'CITY' found."},
      {"NAME N", "Missing operator between 'NAME' and 'N'"},
      {"(1)(2)", "Missing operator between )("},
      {"(1) 2", "Missing operator between ) and constant/variable"},
      {"N (2)", "Missing operator between constant/variable and ("},
      {"(1+2", "Missing closing bracket"},
      {"1+2)", "Unequal brackets"},
      {"N = 'a'", "Argument type mismatch"},
      {"NAME + 1", "Argument type mismatch"},
      {"NOT N", "Argument type mismatch"},
      {"SUBSTR('a')", "Function or operand has too few arguments"},
      {"SUBSTR('a',1,2,3)", "Too many arguments"},
      {"1 +", "Function or operand has too few arguments"},
      {"UPPER()", "Function or operand has too few arguments"},
      {"", "Function or operand has too few arguments"},
      {"N # 2", "Unknown variable '#' found."},
      {"N != 2", "Unknown variable '!=' found."},
  };
  for (const Case& c : cases) {
    Host h;
    SCOPED_TRACE(c.text);
    try {
      // Eval runs both steps, so this table does not tell whether compiling or evaluating raised
      // the error. CheckedArithmeticFailsAtEvaluationNotAtCompile separates the two.
      h.Eval(c.text);
      ADD_FAILURE() << "no error";
    } catch (const EParserException& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
}

// Hostile depth: deep nesting raises a clear error instead of exhausting the
// stack, long flat chains parse in linear time (and a chain higher than the
// tree limit is refused the same way); chains below the limits evaluate.
TEST(ExprLanguage, NestingIsCappedAndFlatChainsAreLinear) {
  const std::string tooDeep = "Expression nested too deeply";
  // Builds its own Host per text and reports just the length on failure, since the texts run to
  // tens of thousands of characters.
  auto expectTooDeep = [&](const std::string& text) {
    Host h;
    try {
      h.Eval(text);
      ADD_FAILURE() << "no error for " << text.size() << " characters";
    } catch (const EParserException& e) {
      // rfind with position 0 can match only at the very start, so this is a prefix test: the
      // message may go on after the fixed words.
      EXPECT_EQ(e.Message().rfind(tooDeep, 0), 0u) << e.Message();
    }
  };
  expectTooDeep(std::string(20000, '(') + "1" + std::string(20000, ')'));
  std::string prefixes;
  // Nesting without brackets: each minus takes the rest of the text as its operand, so 20000 of
  // them nest as deeply as 20000 brackets.
  for (int i = 0; i < 20000; ++i) prefixes += "- ";
  expectTooDeep(prefixes + "N");
  std::string flat = "N";
  // No brackets here either, but grouping from the left puts each new operator above the previous
  // ones, so 60000 additions make a tree about 60000 levels high.
  for (int i = 0; i < 60000; ++i) flat += "+1";
  expectTooDeep(flat);

  Host h;
  std::string chain = "N";
  // Even steps subtract 1 and odd steps add 2, 450 times each: 7 - 450 + 900 = 457, which is the 7
  // + 450 expected below.
  for (int i = 0; i < 900; ++i) chain += i % 2 ? "+2" : "-1";
  EXPECT_EQ(Show(h.Eval(chain)), "I:" + std::to_string(7 + 450));
  // 400 bracket pairs must stay under the nesting limit, so lowering that limit below this depth
  // breaks the test.
  EXPECT_EQ(Show(h.Eval(std::string(400, '(') + "N*2" + std::string(400, ')'))), "I:14");
  EXPECT_EQ(Show(h.Eval("10-2-3")), "I:5");  // equal operators group from the left
}

TEST(ExprLanguage, CheckedArithmeticFailsAtEvaluationNotAtCompile) {
  // Operands that fit 32 bits are not widened to rescue a result: 7*1000000000 is beyond
  // 2147483647, and -2147483647-2 lands one below the smallest 32-bit value. BIG*BIG is 2.5e19,
  // already past the 64-bit maximum of about 9.2e18, so the first product overflows.
  const Case cases[] = {
      {"1/0", "Division by zero in expression"},
      {"N/(N-7)", "Division by zero in expression"},
      {"X/0", "Division by zero in expression"},
      {"2147483647+1", "Integer overflow in expression"},
      {"N*1000000000", "Integer overflow in expression"},
      {"-2147483647-2", "Integer overflow in expression"},
      {"BIG*BIG*BIG", "Integer overflow in expression"},
  };
  for (const Case& c : cases) {
    Host h;
    SCOPED_TRACE(c.text);
    // Rows such as 1/0 hold nothing but constants, so a compile step that folds constants has to
    // leave the error for evaluation. ASSERT leaves the test at the first row that breaks this,
    // because evaluating after a failed compile would prove nothing.
    ASSERT_NO_THROW(h.p.CompileExpression(c.text));
    try {
      h.p.EvaluateCurrent();
      ADD_FAILURE() << "no error";
    } catch (const EParserException& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
  // 64-bit operands keep working past 32 bits.
  Host h;
  EXPECT_EQ(Show(h.Eval("BIG*2")), "L:10000000000");
}

TEST(ExprLanguage, VariablesAreReadAtEachEvaluation) {
  Host h;
  // With N = 7 the product is 35, padded to four places, followed by the first two letters of
  // Smith.
  h.p.CompileExpression("STR(N*(2+3),4)+LEFT(NAME,2)");
  h.p.EvaluateCurrent();
  EXPECT_EQ(h.p.ResultValue().s, "  35Sm");
  // The variables change without a new compile. The next evaluation must give -1*5 = -5 in four
  // places and the whole of Q, because LEFT stops at the end of a shorter text.
  h.n = -1;
  h.name = "Q";
  h.p.EvaluateCurrent();
  EXPECT_EQ(h.p.ResultValue().s, "  -5Q");
}

TEST(ExprLanguage, PartialMatchPatterns) {
  struct P {
    const char* value;
    const char* pattern;
    bool partial;
    bool caseInsensitive;
    bool expected;
  };
  // With partial set, a trailing star asks for a prefix, a leading star for a suffix, and one at
  // both ends for text found anywhere; a lone star matches even an empty value. Without partial
  // the star is an ordinary character, so AB* equals just itself. A pattern with no star still
  // needs the full text.
  const P cases[] = {
      {"ABC", "AB*", true, true, true},   {"AB", "AB*", true, true, true},
      {"XAB", "AB*", true, true, false},  {"AB*", "AB*", false, true, true},
      {"ABC", "AB*", false, true, false}, {"XAB", "*AB", true, true, true},
      {"ABX", "*AB", true, true, false},  {"XABY", "*AB*", true, true, true},
      {"XAY", "*AB*", true, true, false}, {"abc", "AB*", true, true, true},
      {"abc", "AB*", true, false, false}, {"abc", "ABC", false, false, false},
      {"ABC", "ABC", true, false, true},  {"", "*", true, true, true},
  };
  for (const P& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " = " + c.pattern);
    TCustomExpressionParser p;
    // Bound by address, so it has to live until EvaluateCurrent has run.
    std::string v = c.value;
    p.DefineStringVariable("NAME", &v);
    // Both options are set before compiling, and this order is the one the test covers.
    p.SetPartialMatch(c.partial);
    p.SetCaseInsensitive(c.caseInsensitive);
    // The pattern is pasted into a quoted literal, so a pattern with a single quote in it would
    // need that quote doubled.
    p.CompileExpression(std::string("NAME = '") + c.pattern + "'");
    p.EvaluateCurrent();
    EXPECT_EQ(p.ResultValue().b, c.expected);
  }
}

TEST(ExprLanguage, NumberToTextHelpers) {
  EXPECT_EQ(GetStrFromInt(-42), "-42");
  EXPECT_EQ(GetStrFromInt_Width(42, 6, ' '), "    42");
  // Zero filling goes between the sign and the digits, and the sign counts towards the width of 6.
  EXPECT_EQ(GetStrFromInt_Width(-42, 6, '0'), "-00042");
  // The smallest 64-bit value has no positive counterpart, so a conversion that simply negates
  // first would overflow here.
  EXPECT_EQ(GetStrFromInt64(INT64_MIN), "-9223372036854775808");
  // A number wider than the field comes back whole, unlike STR in the expression language, which
  // cuts it.
  EXPECT_EQ(GetStrFromInt64_Width(123456, 3, ' '), "123456");
}

// ------------------------------------------------------- bound to a table

class BoundParser : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TableImage img;
    // The widths add up to 62 bytes: 10+8+5+12+8+8+1+10. Each record string below is one byte
    // longer for the deletion flag in front, a blank meaning not deleted. Changing a width means
    // realigning both records.
    img.fields = {{"NAME", 'C', 10},    {"CITY", 'C', 8}, {"QTY", 'N', 5}, {"BIG", 'N', 12},
                  {"PRICE", 'N', 8, 2}, {"BORN", 'D', 8}, {"OK", 'L', 1},  {"NOTES", 'M', 10}};
    // The table has a memo field, and this version byte marks a dBASE III file with a memo file
    // beside it, hence the t.dbt written below.
    img.version = 0x83;
    // The first record has a value in each field but the memo. The second covers the edge cases: a
    // negative number, zeros, a blank date and a false flag.
    img.records = {
        " Smith     Berlin     42 12345678901   12.50"
        "19800102"
        "T"
        "          ",
        " ab        X          -3           0    0.00"
        "        "
        "F"
        "          "};
    testsupport::WriteBytes(dir / "t.dbf", img.Build());
    // One header block of 512 bytes and no memo text. The header starts with the number of the
    // next free block, low byte first, here 1.
    std::vector<uint8_t> memo(512, 0);
    memo[0] = 1;
    testsupport::WriteBytes(dir / "t.dbt", memo);
    file.SetFileName(dir / "t.dbf");
    file.SetMode(pmReadOnly);
    file.Open();
    // The record size is known once the table is open, so the buffer is sized last.
    rec.resize(static_cast<size_t>(file.RecordSize()));
  }
  // Reads record n, counted from 1, into the shared buffer. The next call overwrites it, so the
  // pointer is good for one record at a time.
  const uint8_t* Record(int n) {
    file.ReadRecord(n, rec.data());
    return rec.data();
  }
  // Declared ahead of file and therefore destroyed after it, so the table object is gone before
  // the folder that holds its files.
  testsupport::TempDir dir;
  TDbfFile file;
  std::vector<uint8_t> rec;
};

TEST_F(BoundParser, FieldsBecomeTypedVariables) {
  TDbfParser p(&file);
  // The value type follows the field definition: QTY with 5 digits is an integer, BIG with 12 a
  // 64-bit integer, PRICE with 2 decimals a float. Padding is trimmed in the default string mode,
  // so the 10-byte NAME reads as Smith, and field names match in either case.
  const Case cases[] = {
      {"NAME", "S:[Smith]"},
      {"name+'|'", "S:[Smith|]"},
      {"QTY*2", "I:84"},
      {"BIG+1", "L:12345678902"},
      {"PRICE*2", "F:25"},
      {"DTOS(BORN)", "S:[19800102]"},
      {"OK", "B:T"},
      {"QTY > 40 AND OK", "B:T"},
      {"UPPER(CITY) = 'BERLIN'", "B:T"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // One parser goes through the whole table, which also checks that each parse fully replaces
    // the one before.
    p.ParseExpression(c.text);
    EXPECT_EQ(Show(p.ExtractFromBuffer(Record(1))), c.expected);
  }
  p.ParseExpression("QTY");
  EXPECT_EQ(Show(p.ExtractFromBuffer(Record(2))), "I:-3");
  // A blank date gives eight spaces, not an empty text, so the part after it keeps its place:
  // DTOS(BORN)+STR(QTY,3) is eight spaces, then -3 in three places.
  p.ParseExpression("DTOS(BORN)");
  EXPECT_EQ(Show(p.ExtractFromBuffer(Record(2))), "S:[        ]");
  p.ParseExpression("DTOS(BORN)+STR(QTY,3)");
  EXPECT_EQ(Show(p.ExtractFromBuffer(Record(2))), "S:[         -3]");
  // The source text is kept as given.
  EXPECT_EQ(p.CurrentExpression(), "DTOS(BORN)+STR(QTY,3)");
}

// A date-time before 1899-12-30 counts its days back and adds the time of day
// as a positive fraction; DTOS gives the calendar day, as the time stamp
// fields of such tables are read and shown.
TEST(ExprLanguage, DtosTakesTheCalendarDayOfDateTimesOnBothSidesOfTheEpoch) {
  // -1.25 is day -1, 1899-12-29, plus 0.25 of a day, so 06:00 on that date; plain rounding down
  // would give the 28th. -2.99999999999 is the 28th plus almost a full day and rounds up into the
  // 29th. 0.0 stands for no date and gives eight spaces.
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {45000.75, "S:[20230315]"},
      {-1.25, "S:[18991229]"},  // 1899-12-29 06:00
      {-0.5, "S:[18991230]"},   // 1899-12-30 12:00
      {-1.0, "S:[18991229]"},
      {-18109.25, "S:[18500601]"},             // 1850-06-01 06:00
      {-2.0 - 0.99999999999, "S:[18991229]"},  // rounds to the next midnight
      {0.0, "S:[        ]"},
  };
  for (const auto& c : cases) {
    Host h;
    // Set before Eval; the parser reads the member through the address it was given in the Host
    // constructor.
    h.day = c.value;
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Show(h.Eval("DTOS(DAY)")), c.expected);
  }
}

TEST_F(BoundParser, RawModeKeepsTheFieldWidth) {
  TDbfParser p(&file);
  p.SetStringFieldMode(smRaw);
  // The padding stays in place: 10 bytes of NAME and 8 of CITY give the 18 checked below. UPPER
  // covers NAME alone, so Berlin keeps its small letters.
  p.ParseExpression("UPPER(NAME)+CITY");
  EXPECT_EQ(Show(p.ExtractFromBuffer(Record(1))), "S:[SMITH     Berlin  ]");
  EXPECT_EQ(p.GetResultLen(), 18);
  // A second parser on the same table shows that UPPERCASE is the same function as UPPER in raw
  // mode too.
  TDbfParser q(&file);
  q.SetStringFieldMode(smRaw);
  q.ParseExpression("UPPERCASE(NAME)+CITY");
  // Both calls load the same record into the same buffer, so the order in which the two arguments
  // are evaluated makes no difference.
  EXPECT_EQ(q.ExtractFromBuffer(Record(1)).s, p.ExtractFromBuffer(Record(1)).s);
}

TEST_F(BoundParser, FilterErrors) {
  TDbfParser p(&file);
  const Case cases[] = {
      {"NAME CITY", "Missing operator between 'NAME' and 'CITY'"},
      {"QTY = 'a'", "Argument type mismatch"},
      {"NOPE > 1", "Unknown variable 'NOPE' found."},
      {"NOTES = 'a'", "Unknown variable 'NOTES' found."},  // memo fields are not variables
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      // No record is read here: parsing alone has to raise each of these errors.
      p.ParseExpression(c.text);
      ADD_FAILURE() << "no error";
    } catch (const EParserException& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
}

TEST_F(BoundParser, IndexKeyValidation) {
  // An index parser words its errors differently from the filter parser: an unknown field and a
  // memo field get messages of their own. OK parses, but a boolean cannot be a key. The last key
  // is ten times NAME plus CITY, 10*10+8 = 108 bytes against a limit of 100.
  const Case cases[] = {
      {"NOPE", "Index based on unknown field \"NOPE\"."},
      {"NOTES", "Field \"NOTES\" is an invalid field type to base index on."},
      {"OK", "Invalid index type: can only be string or float."},
      {"NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+CITY",
       "Index result for \"NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+CITY\" too long, "
       ">100 characters (108)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TDbfIndexParser p(&file);
    try {
      p.ValidateExpression(c.text);
      ADD_FAILURE() << "no error";
    } catch (const EParserException& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
  TDbfIndexParser ok(&file);
  // The key length is 10 for NAME plus 8 for the date text, 18 in all.
  EXPECT_NO_THROW(ok.ValidateExpression("UPPER(NAME)+DTOS(BORN)"));
  EXPECT_EQ(ok.GetResultLen(), 18);
  EXPECT_NO_THROW(ok.ValidateExpression("QTY/0"));  // fails only when a key is built
  // The parser still holds QTY/0, the expression validated last, so reading a record runs the
  // division.
  EXPECT_THROW(ok.ExtractFromBuffer(Record(1)), EParserException);
}

}  // namespace
}  // namespace lum::dbf
