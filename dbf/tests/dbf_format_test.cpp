// Hand-built table images: version classification, every field layout and
// its decoding and encoding, and hostile headers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "dbf/dbf_codecs.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_lang.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using test::FieldSpec;
using test::TableImage;

// An opened table over an in-memory image.
struct OpenTable {
  // Declared before file because file keeps a pointer to it. Members are destroyed in reverse
  // order, so the stream is still there when the table goes away.
  TDbfMemoryStream stream;
  TDbfFile file;
  // The image is copied, so the caller's vector stays as it was and can be compared later. The
  // stream must be set before Open. An exception from Open leaves this constructor, which the
  // tests for rejected images rely on.
  explicit OpenTable(const std::vector<uint8_t>& bytes) {
    stream.Data() = bytes;
    file.SetMode(pmMemoryOpen);
    file.SetStream(&stream);
    file.Open();
  }
  // Record numbers count from 1. The buffer holds the whole record, with the deletion flag in byte
  // 0 and the first field from byte 1.
  std::vector<uint8_t> Record(int n) {
    std::vector<uint8_t> r(static_cast<size_t>(file.RecordSize()));
    file.ReadRecord(n, r.data());
    return r;
  }
};

// --- Version classification ------------------------------------------------

struct VersionCase {
  // A version byte and language byte, with the table family they should be classified as.
  uint8_t version;
  uint8_t lang;
  TXBaseVersion expected;
};

class VersionTest : public ::testing::TestWithParam<VersionCase> {};

// The image holds one three-character field, so nothing but the header bytes and the layout
// differs between cases.
TEST_P(VersionTest, ClassifiesTheVersionByte) {
  const auto& c = GetParam();
  TableImage t;
  t.version = c.version;
  t.lang = c.lang;
  // The header layout depends on the family, so the image builder is told which one to produce.
  // With the wrong layout the open could fail before the classification is checked.
  t.vfp = c.expected == TXBaseVersion::VisualFoxPro;
  t.d7 = c.expected == TXBaseVersion::BaseVII;
  t.fields = {{"A", 'C', 3}};
  t.records = {" abc"};
  OpenTable o(t.Build());
  EXPECT_EQ(o.file.DbfVersion(), c.expected);
}

// Byte 0x83 appears with language 0 and 3 to show that the language byte leaves dBase III as it
// is. Byte 0x03 counts as dBase IV and 0x8C as dBase 7, so the memo and memo-less forms of a level
// land in one family.
INSTANTIATE_TEST_SUITE_P(Bytes, VersionTest,
                         ::testing::Values(VersionCase{0x30, 3, TXBaseVersion::VisualFoxPro},
                                           VersionCase{0x31, 3, TXBaseVersion::VisualFoxPro},
                                           VersionCase{0x32, 3, TXBaseVersion::VisualFoxPro},
                                           VersionCase{0xF5, 3, TXBaseVersion::FoxPro},
                                           VersionCase{0xFB, 3, TXBaseVersion::FoxPro},
                                           VersionCase{0x02, 3, TXBaseVersion::FoxPro},
                                           VersionCase{0x03, 0, TXBaseVersion::BaseIV},
                                           VersionCase{0x8B, 0, TXBaseVersion::BaseIV},
                                           VersionCase{0x83, 0, TXBaseVersion::BaseIII},
                                           VersionCase{0x83, 3, TXBaseVersion::BaseIII},
                                           VersionCase{0x04, 0, TXBaseVersion::BaseVII},
                                           VersionCase{0x8C, 0, TXBaseVersion::BaseVII},
                                           VersionCase{0x05, 0, TXBaseVersion::FoxPro}));

TEST(Bytes, RejectsUnknownVersionBytes) {
  // ADD_FAILURE does not stop the test, so the remaining bytes are still tried after one is
  // wrongly accepted. The value is printed through int because a uint8_t would be streamed as a
  // character.
  for (uint8_t v : {0x00, 0x01, 0x06, 0x07, 0x40, 0xFF}) {
    TableImage t;
    t.version = v;
    t.fields = {{"A", 'C', 3}};
    t.records = {" abc"};
    try {
      OpenTable o(t.Build());
      ADD_FAILURE() << "version " << int(v) << " accepted";
    } catch (const EDbfError& e) {
      EXPECT_STREQ(e.what(), "Invalid DBF file.");
    }
  }
}

// --- Decoding --------------------------------------------------------------

// Also when the type letter is stored in lower case.
TEST(Bytes, FoxProCharacterWidthUsesTheDecimalsByteAsHighByte) {
  // A width of 300 does not fit one byte: it is stored as 44 in the length byte and 1 in the
  // decimals byte, and 44 + 1 * 256 = 300.
  for (uint8_t letter : {uint8_t{'C'}, uint8_t{'c'}}) {
    TableImage t;
    t.version = 0xF5;
    t.fields = {{"WIDE", 'C', 300}};
    std::string rec = " " + std::string(299, 'x') + "y";
    t.records = {rec};
    auto bytes = t.Build();
    // The first descriptor starts at byte 32 and its type letter is its byte 11. It is patched
    // after the build, so the builder itself sees the upper-case letter in both rounds.
    bytes[32 + 11] = letter;
    OpenTable o(bytes);
    ASSERT_EQ(o.file.FieldDefs().Items(0).Size(), 300) << letter;
    EXPECT_EQ(o.file.FieldDefs().Items(0).NativeFieldType(), 'C');
    // One byte more than the field, for the terminating NUL. The final 'y' of the record shows
    // that the last position was really read.
    std::vector<char> buf(301);
    auto r = o.Record(1);
    ASSERT_TRUE(o.file.GetFieldData(0, ftString, r.data(), buf.data(), false));
    EXPECT_EQ(std::string(buf.data()), std::string(299, 'x') + "y");
  }
}

// The decimals byte of a character field is the width's high byte only
// when that alone makes the fields fill the record (any version); a
// decimals byte the record length contradicts is ignored, also in FoxPro.
TEST(Bytes, LongCharacterFieldsWhenOnlyThatFitsTheRecord) {
  // The record is 1 + 4 + 2 = 7 bytes long. With 2 as a high byte, A would be 4 + 2 * 256 = 516
  // wide and could not fit, so its width stays 4 and B begins at 1 + 4 = 5.
  for (uint8_t version : {uint8_t{0x03}, uint8_t{0xF5}}) {
    TableImage t;
    t.version = version;
    t.fields = {{"A", 'C', 4}, {"B", 'N', 2}};
    t.records = {" abcd12"};
    auto bytes = t.Build();
    // Byte 17 of a descriptor holds the decimals.
    bytes[32 + 17] = 2;  // a stray decimals byte on A
    OpenTable o(bytes);
    EXPECT_EQ(o.file.FieldDefs().Items(0).Size(), 4) << int(version);
    EXPECT_EQ(o.file.FieldDefs().Items(1).Offset(), 5);
  }
}

// Nullable and variable-length flags count only with a _NULLFLAGS column,
// and only as far as it has bits.
TEST(Bytes, NullFlagsBeyondTheColumnAreIgnored) {
  // Nine nullable fields share a flags column of one byte, which has bits 0 to 7. The byte is
  // 0xFF, so F0 is null, while F8 has no bit of its own and keeps its stored value.
  TableImage t;
  t.version = 0x30;
  t.vfp = true;
  for (int i = 0; i < 9; ++i) t.fields.push_back({"F" + std::to_string(i), 'C', 1, 0, 0x02});
  t.fields.push_back({"_NULLFLAGS", '0', 1, 0, 0x05});
  t.records = {" abcdefghi\xFF"};
  OpenTable o(t.Build());
  auto r = o.Record(1);
  // Room for a single character and its terminator.
  char buf[4] = {};
  EXPECT_FALSE(o.file.GetFieldData(0, ftString, r.data(), buf, false));  // bit 0 set
  EXPECT_TRUE(o.file.GetFieldData(8, ftString, r.data(), buf, false));   // no bit 8
  EXPECT_EQ(std::string(buf), "i");
}

// A numeric column's width and decimals, with the field type the engine should choose for it.
struct NumericTypeCase {
  int size, decimals;
  TFieldType type;
};

class NumericTypeTest : public ::testing::TestWithParam<NumericTypeCase> {};

// The record holds blanks, so the type comes from the descriptor alone and not from a stored
// value.
TEST_P(NumericTypeTest, NumberFieldsMapByWidthAndDecimals) {
  const auto& c = GetParam();
  TableImage t;
  t.fields = {{"N", 'N', c.size, c.decimals}};
  t.records = {" " + std::string(static_cast<size_t>(c.size), ' ')};
  OpenTable o(t.Build());
  EXPECT_EQ(o.file.FieldDefs().Items(0).FieldType(), c.type);
}

// The widths sit on both sides of each limit. Four digits reach 9999 and fit 16 bits, five do not.
// Nine digits reach 999999999 and fit 32 bits, ten may not and go to 64 bits. Decimals lead to a
// float whatever the width, as 3,1 shows against 3,0.
INSTANTIATE_TEST_SUITE_P(
    Bytes, NumericTypeTest,
    ::testing::Values(NumericTypeCase{3, 0, ftSmallint}, NumericTypeCase{4, 0, ftSmallint},
                      NumericTypeCase{5, 0, ftInteger}, NumericTypeCase{9, 0, ftInteger},
                      NumericTypeCase{10, 0, ftLargeint}, NumericTypeCase{10, 2, ftFloat},
                      NumericTypeCase{3, 1, ftFloat}));

// Stored text for a single field and what it should decode to. When present is false the test
// stops before looking at expected.
struct TextCase {
  char type;
  int size;
  int decimals;
  std::string stored;
  bool present;
  double expected;  // numeric value (dates: days since 1899-12-30)
};

class TextDecodeTest : public ::testing::TestWithParam<TextCase> {};

// Asks for each field in the type the engine itself gave it, then brings the result to a double so
// that one expected value serves all types.
TEST_P(TextDecodeTest, DecodesTextStoredFields) {
  const auto& c = GetParam();
  TableImage t;
  t.fields = {{"F", c.type, c.size, c.decimals}};
  t.records = {" " + c.stored};
  OpenTable o(t.Build());
  auto r = o.Record(1);
  const auto& def = o.file.FieldDefs().Items(0);
  // Aligned and large enough for the widest value copied out below, which takes 8 bytes.
  alignas(8) uint8_t buf[16] = {};
  bool present = o.file.GetFieldData(0, def.FieldType(), r.data(), buf, false);
  EXPECT_EQ(present, c.present) << c.stored;
  if (!present) return;
  double v = 0;
  // The buffer has no type of its own, so the copy must match the size used for the field type: 2
  // bytes for small integers and logicals, 4 for integers, 8 for large integers. Dates and floats
  // take the default branch as doubles.
  switch (def.FieldType()) {
    case ftSmallint:
    case ftBoolean: {
      int16_t x;
      std::memcpy(&x, buf, 2);
      v = x;
      break;
    }
    case ftInteger: {
      int32_t x;
      std::memcpy(&x, buf, 4);
      v = x;
      break;
    }
    case ftLargeint: {
      int64_t x;
      std::memcpy(&x, buf, 8);
      // The conversion is exact for the case tested, 12345678901, as it lies well below 2^53.
      v = static_cast<double>(x);
      break;
    }
    default:
      std::memcpy(&v, buf, 8);
  }
  EXPECT_DOUBLE_EQ(v, c.expected) << c.stored;
}

// Text-coded values: blanks, NUL padding, '*' overflow marks, unparsable
// numbers, zero or invalid dates and unknown logicals are null (as other
// readers show them), never 0 or an invented date.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TextDecodeTest,
    ::testing::Values(
        TextCase{'L', 1, 0, "T", true, 1}, TextCase{'L', 1, 0, "t", true, 1},
        TextCase{'L', 1, 0, "Y", true, 1}, TextCase{'L', 1, 0, "y", true, 1},
        TextCase{'L', 1, 0, "F", true, 0}, TextCase{'L', 1, 0, "f", true, 0},
        TextCase{'L', 1, 0, "N", true, 0}, TextCase{'L', 1, 0, "n", true, 0},
        TextCase{'L', 1, 0, "?", false, 0}, TextCase{'L', 1, 0, " ", false, 0},
        TextCase{'L', 1, 0, std::string(1, '\0'), false, 0},
        TextCase{'D', 8, 0, "        ", false, 0}, TextCase{'D', 8, 0, "00000000", false, 0},
        TextCase{'D', 8, 0, std::string(8, '\0'), false, 0},
        TextCase{'D', 8, 0, "20240230", false, 0}, TextCase{'D', 8, 0, "2024 1 2", false, 0},
        TextCase{'D', 8, 0, "19000101", true, 2}, TextCase{'D', 8, 0, "20240229", true, 45351},
        TextCase{'N', 5, 0, "  -42", true, -42},
        TextCase{'N', 5, 0, std::string("-42\0\0", 5), true, -42},
        TextCase{'N', 5, 0, "  abc", false, 0}, TextCase{'N', 5, 0, "*****", false, 0},
        TextCase{'N', 8, 2, "  -12.50", true, -12.5}, TextCase{'N', 8, 2, "  -12,50", true, -12.5},
        TextCase{'N', 8, 2, "********", false, 0}, TextCase{'N', 8, 2, "        ", false, 0},
        TextCase{'N', 8, 2, std::string(8, '\0'), false, 0},
        TextCase{'N', 12, 0, " 12345678901", true, 12345678901.0},
        TextCase{'N', 24, 15, "       3.141592653589793", true, 3.141592653589793},
        TextCase{'N', 30, 0, "      123456789012345678901234", true, 123456789012345678901234.0},
        TextCase{'N', 0, 0, "", false, 0}, TextCase{'F', 6, 1, "  1e2 ", true, 100}));

// --- Number text: the plain fast path against the general parsers ----------

// Same presence and the same bits (so -0.0 and 0.0 differ).
void ExpectSameNumber(const std::optional<double>& fast, const std::optional<double>& general,
                      const std::string& text) {
  // The assertion leaves this helper when one side has a value and the other has none, so the
  // dereferences below are reached with both set or not at all.
  ASSERT_EQ(fast.has_value(), general.has_value()) << '"' << text << '"';
  if (!fast) return;
  // The bits are compared as integers because == on doubles treats -0.0 and 0.0 as equal.
  uint64_t a, b;
  std::memcpy(&a, &*fast, 8);
  std::memcpy(&b, &*general, 8);
  EXPECT_EQ(a, b) << '"' << text << "\" " << *fast << " vs " << *general;
}

// The integer counterpart of ExpectSameNumber. Plain equality is enough because an integer has one
// representation for each value.
void ExpectSameInteger(const std::optional<int64_t>& fast, const std::optional<int64_t>& general,
                       const std::string& text) {
  ASSERT_EQ(fast.has_value(), general.has_value()) << '"' << text << '"';
  if (fast) {
    EXPECT_EQ(*fast, *general) << '"' << text << '"';
  }
}

// The flags say whether the fast path accepts the text, not whether it is a number. A text marked
// false is left to the general parser, which may still read it.
struct NumberTextCase {
  std::string text;
  bool plainNumber;   // the fast path takes it as a number
  bool plainInteger;  // ... and as an integer
};

TEST(NumberText, FastPathsGiveTheGeneralParsersValues) {
  using namespace std::string_literals;
  // Many cases mark limits. 9007199254740992 is 2^53, up to which a double holds each integer: it
  // is taken as a number and the next one is not, though both are taken as integers. A point
  // doesn't change this, as 900719925474099.2 and 900719925474099.3 show. The integer limit is
  // 9223372036854775807. Texts with NUL bytes need the s suffix, or they would end at the first
  // NUL.
  const NumberTextCase cases[] = {// Plain forms, padded with spaces or NULs.
                                  {"0", true, true},
                                  {"-0", true, true},
                                  {"+0", true, true},
                                  {"-0.00", true, false},
                                  {"   42", true, true},
                                  {"42   ", true, true},
                                  {"\0\0-42\0"s, true, true},
                                  {"  -123.45", true, false},
                                  {"+7.5", true, false},
                                  {"0.1", true, false},
                                  {"0.3", true, false},
                                  {"999999.99", true, false},
                                  {"12345678", true, true},
                                  {"-12345678", true, true},
                                  {"123456789", true, true},
                                  {"12345678.9", true, false},
                                  {"1234567.89", true, false},
                                  {"123456789.123456789", false, false},
                                  {"123456789012345678", false, true},
                                  {"1234567890123456789", false, true},
                                  {"9007199254740992", true, true},
                                  {"9007199254740993", false, true},
                                  {"900719925474099.2", true, false},
                                  {"900719925474099.3", false, false},
                                  {"0.000000000000000001", true, false},
                                  {"0.0000000000000000001", false, false},
                                  {"0000000000000000001.5", false, false},
                                  {"9223372036854775807", false, true},
                                  {"-9223372036854775808", false, false},
                                  {"12345678.5", true, false},
                                  {"-12345678.25", true, false},
                                  {"123456781234.5678", true, false},
                                  {"        1.5", true, false},
                                  {"       -5", true, true},
                                  {"  +00001234", true, true},
                                  {"0.0000000", true, false},
                                  // Everything else goes to the general parsers.
                                  {"", false, false},
                                  {"     ", false, false},
                                  {"\0\0\0"s, false, false},
                                  {"5.", false, false},
                                  {".5", false, false},
                                  {"-.5", false, false},
                                  {"-5.", false, false},
                                  {".", false, false},
                                  {"-", false, false},
                                  {"+", false, false},
                                  {"+-5", false, false},
                                  {"-+5", false, false},
                                  {"--5", false, false},
                                  {"1 2", false, false},
                                  {"1.2.3", false, false},
                                  {"       .5", false, false},
                                  {"        5.", false, false},
                                  {"      1.2.3", false, false},
                                  {"12345678.", false, false},
                                  {"12345678..5", false, false},
                                  {"12345678.5.", false, false},
                                  {"    12-34", false, false},
                                  {"   1234 56", false, false},
                                  {"1,5", false, false},
                                  {"-1,25", false, false},
                                  {"1,234,5", false, false},
                                  {"1e5", false, false},
                                  {"1E5", false, false},
                                  {"-1.5e-3", false, false},
                                  {"1e400", false, false},
                                  {"inf", false, false},
                                  {"nan", false, false},
                                  {"0x10", false, false},
                                  {"*", false, false},
                                  {"******", false, false},
                                  {"****.**", false, false},
                                  {"12*", false, false},
                                  {"\t1", false, false},
                                  {"1\t", false, false},
                                  {"12a", false, false},
                                  {"a12", false, false},
                                  {"9223372036854775808", false, false},
                                  {"-9223372036854775809", false, false},
                                  {"99999999999999999999", false, false},
                                  {"12345678901234567890123", false, false},
                                  {"1.7976931348623157e308", false, false}};
  // Two things are checked per text: that the fast path accepts just the forms marked for it, and
  // that the parsers in normal use agree with the general ones. The second holds for refused texts
  // too.
  for (const auto& c : cases) {
    double d = 0;
    int64_t i = 0;
    EXPECT_EQ(ParsePlainNumber(c.text, d), c.plainNumber) << '"' << c.text << '"';
    EXPECT_EQ(ParsePlainInteger(c.text, i), c.plainInteger) << '"' << c.text << '"';
    ExpectSameNumber(ParseNumber(c.text), ParseNumberGeneral(c.text), c.text);
    ExpectSameInteger(ParseInteger(c.text), ParseIntegerGeneral(c.text), c.text);
  }
}

TEST(NumberText, FastPathsMatchOverGeneratedPlainText) {
  // Signs, up to 19 digits, a point anywhere between digits, padding on
  // either side: every one is plain, and must read bit for bit as the
  // general parsers read it.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  // A small xorshift generator answering a number from 0 to n - 1. Its state must not start at
  // zero, since it would then stay zero. The fixed seed repeats the sequence from run to run.
  auto next = [&seed](uint64_t n) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed % n;
  };
  int fastNumbers = 0;
  for (int k = 0; k < 100000; ++k) {
    // From 1 to 19 digits, the longest plain text the fast paths are meant to see.
    const int digits = 1 + static_cast<int>(next(19));
    std::string s(next(4), ' ');
    // About one text in three gets a sign.
    if (next(3) == 0) s += next(2) ? '-' : '+';
    // The point goes in front of the digit with this index. With three digits, 1 gives a form like
    // 1.23 and 2 gives 12.3. Both 0 and an index equal to the digit count leave the text without a
    // point, so a point never ends it.
    const int point = next(2) ? 1 + static_cast<int>(next(static_cast<uint64_t>(digits))) : 0;
    for (int j = 0; j < digits; ++j) {
      if (j == point && j != 0) s += '.';
      // Mostly no leading zero, sometimes one.
      s += static_cast<char>(j == 0 && next(4) != 0 ? '1' + next(9) : '0' + next(10));
    }
    // Trailing padding of up to two characters, either blanks or NULs, as programs leave both in
    // numeric fields.
    s.append(next(3), next(2) ? ' ' : '\0');
    double d;
    // The bool counts as 0 or 1. d is not looked at, because the comparison below goes through
    // ParseNumber.
    fastNumbers += ParsePlainNumber(s, d);
    ExpectSameNumber(ParseNumber(s), ParseNumberGeneral(s), s);
    ExpectSameInteger(ParseInteger(s), ParseIntegerGeneral(s), s);
  }
  // Texts of up to 15 digits stay below 2^53 and make up 15 of the 19 lengths, about 79000 texts.
  // Most 16-digit ones fit as well, which lifts the count to around 83000. A lower count means the
  // fast path refuses forms it should take, and the comparisons above would then prove little.
  EXPECT_GT(fastNumbers, 80000);  // the sweep exercises the fast path
}

// Which codec reads a field: by letter, the table family, the Visual FoxPro
// width 4 of memo references, and the binary flag of character fields.
TEST(Bytes, CodecsByLetterFamilyWidthAndBinaryFlag) {
  // The descriptor facts that choose a codec, and the codec's name.
  struct Case {
    char letter;
    TXBaseVersion version;
    int size;
    bool binary;
    const char* codec;
  };
  // Several letters appear more than once because the letter alone does not decide. B is a double
  // in FoxPro but a memo reference in dBase IV. M is a binary block number only with width 4 in
  // Visual FoxPro, while the same width in FoxPro stays text. Unknown letters fall back to text.
  const Case cases[] = {{'C', TXBaseVersion::BaseIII, 10, false, "text"},
                        {'C', TXBaseVersion::VisualFoxPro, 10, true, "binary text"},
                        {'N', TXBaseVersion::BaseIV, 4, false, "decimal text"},
                        {'F', TXBaseVersion::FoxPro, 4, false, "decimal text"},
                        {'M', TXBaseVersion::VisualFoxPro, 4, false, "memo block binary"},
                        {'M', TXBaseVersion::VisualFoxPro, 10, false, "memo block text"},
                        {'M', TXBaseVersion::FoxPro, 4, false, "memo block text"},
                        {'B', TXBaseVersion::FoxPro, 8, false, "double (FoxPro)"},
                        {'B', TXBaseVersion::BaseIV, 10, false, "memo block text"},
                        {'I', TXBaseVersion::VisualFoxPro, 4, false, "integer (FoxPro)"},
                        {'I', TXBaseVersion::BaseVII, 4, false, "integer (dBase)"},
                        {'+', TXBaseVersion::BaseVII, 4, false, "integer (dBase)"},
                        {'@', TXBaseVersion::BaseVII, 8, false, "time stamp"},
                        {'V', TXBaseVersion::VisualFoxPro, 10, true, "variable length"},
                        {'0', TXBaseVersion::VisualFoxPro, 1, false, "null flags"},
                        {'X', TXBaseVersion::BaseIV, 3, false, "text"},
                        {'\0', TXBaseVersion::BaseIV, 3, false, "text"}};
  for (const auto& c : cases) {
    // A new definition for each case, so no setting carries over from the one before.
    TDbfFieldDef def;
    def.SetReadDescriptor(c.letter, c.size, 0, c.binary);
    EXPECT_STREQ(CodecOf(def, c.version).name, c.codec) << c.letter << ' ' << c.size;
  }
}

TEST(Bytes, CurrencyIsTheScaledInteger) {
  TableImage t;
  t.version = 0x30;
  t.vfp = true;
  t.fields = {{"Y", 'Y', 8, 4}};
  // One deletion flag and the eight bytes of the value.
  std::string rec(9, '\0');
  rec[0] = ' ';
  platform::PutLE64(rec.data() + 1, 12345678901ULL);
  t.records = {rec};
  OpenTable o(t.Build());
  auto r = o.Record(1);
  EXPECT_EQ(o.file.FieldDefs().Items(0).FieldType(), ftBCD);
  // Asked for as ftBCD, the field gives the stored integer unchanged. Asked for as ftCurrency, it
  // gives that integer divided by 10000: 12345678901 becomes 1234567.8901.
  int64_t raw = 0;
  ASSERT_TRUE(o.file.GetFieldData(0, ftBCD, r.data(), &raw, false));
  EXPECT_EQ(raw, 12345678901LL);
  double d = 0;
  ASSERT_TRUE(o.file.GetFieldData(0, ftCurrency, r.data(), &d, false));
  EXPECT_DOUBLE_EQ(d, 1234567.8901);
}

TEST(Bytes, CurrencyWritesRoundToNearestAndRejectOverflow) {
  TableImage t;
  t.version = 0x30;
  t.vfp = true;
  t.fields = {{"Y", 'Y', 8, 4}};
  t.records = {};
  OpenTable o(t.Build());
  // No record is read here. The buffer stands for one, with the value at bytes 1 to 8.
  std::vector<uint8_t> rec(9, 0);
  // The value is scaled by 10000 and rounded to an integer. 0.57 and -0.57 give 5700 and -5700, so
  // the sign does not change the amount, and 123456.78905, with one decimal too many, ends at
  // 1234567890.
  for (auto [value, raw] :
       {std::pair<double, int64_t>{0.57, 5700}, {-0.57, -5700}, {123456.78905, 1234567890}}) {
    o.file.SetFieldData(0, ftCurrency, &value, rec.data(), false);
    EXPECT_EQ(static_cast<int64_t>(platform::GetLE64(rec.data() + 1)), raw) << value;
  }
  // Scaled by 10000 this is far beyond 64 bits. It must raise, because converting such a double to
  // an integer is undefined in C++.
  double huge = 1e300;
  EXPECT_THROW(o.file.SetFieldData(0, ftCurrency, &huge, rec.data(), false), EDbfError);
}

TEST(Bytes, VisualFoxProVarcharUsesItsLengthBit) {
  TableImage t;
  t.version = 0x30;
  t.vfp = true;
  // The column V is both variable-length and nullable, so it takes two bits in the flags column,
  // the length bit before the null bit. A record is 1 + 10 + 1 = 12 bytes.
  t.fields = {{"V", 'V', 10, 0, 0x02}, {"_NULLFLAGS", '0', 1, 0, 0x05}};
  // length bit (bit 0) set, null bit (bit 1) clear; last byte holds 3.
  std::string r1 = " abcdefghi" + std::string(1, '\x03') + std::string(1, '\x01');
  // length byte lies (200): capped at the field width.
  std::string r2 = " abcdefghi" + std::string(1, '\xC8') + std::string(1, '\x01');
  // null bit set.
  std::string r3 = " abcdefghij" + std::string(1, '\x02');
  t.records = {r1, r2, r3};
  OpenTable o(t.Build());
  EXPECT_EQ(o.file.FieldDefs().Items(0).VarLengthPosition(), 0);
  EXPECT_EQ(o.file.FieldDefs().Items(0).NullPosition(), 1);
  // Holds the full ten characters and a terminator.
  char buf[16];
  auto a = o.Record(1);
  ASSERT_TRUE(o.file.GetFieldData(0, ftString, a.data(), buf, false));
  EXPECT_STREQ(buf, "abc");
  auto b = o.Record(2);
  ASSERT_TRUE(o.file.GetFieldData(0, ftString, b.data(), buf, false));
  // A length of 200 is limited to the width of 10, so the result includes the length byte itself
  // as its last character and nothing beyond the field.
  EXPECT_EQ(std::string(buf, 10), std::string("abcdefghi\xC8", 10));
  auto c = o.Record(3);
  EXPECT_FALSE(o.file.GetFieldData(0, ftString, c.data(), buf, false));
  // Without a buffer GetFieldData just reports whether the field has a value, which is how callers
  // can test for null.
  EXPECT_FALSE(o.file.GetFieldData(0, ftString, c.data(), nullptr, false));
  EXPECT_TRUE(o.file.GetFieldData(0, ftString, a.data(), nullptr, false));
}

TEST(Bytes, VarcharWriteSetsLengthBitAndLastByte) {
  TableImage t;
  t.version = 0x30;
  t.vfp = true;
  t.fields = {{"V", 'V', 6, 0, 0x02}, {"_NULLFLAGS", '0', 1, 0, 0x05}};
  OpenTable o(t.Build());
  // Flag byte, six bytes for V and one for the null flags, which is therefore rec[7].
  std::vector<uint8_t> rec(8, 0);
  o.file.InitRecord(rec.data());
  EXPECT_EQ(rec[7], 0xFF);  // new records start all null
  // Shorter than the field: the text is padded with blanks, its length 2 goes into the last byte,
  // the length bit is set and the null bit left by InitRecord is cleared.
  o.file.SetFieldData(0, ftString, "ab", rec.data(), false);
  EXPECT_EQ(std::string(rec.begin() + 1, rec.begin() + 7), std::string("ab   \x02", 6));
  EXPECT_EQ(rec[7] & 0x03, 0x01);
  // Eight characters are cut to the six that fit. The text then fills the field and leaves no byte
  // for a length, so the length bit must be cleared, or the 'f' would be read as a length.
  o.file.SetFieldData(0, ftString, "abcdefgh", rec.data(), false);
  EXPECT_EQ(std::string(rec.begin() + 1, rec.begin() + 7), "abcdef");
  EXPECT_EQ(rec[7] & 0x03, 0x00);
  // A null source pointer stores null by setting the null bit.
  o.file.SetFieldData(0, ftString, nullptr, rec.data(), false);
  EXPECT_EQ(rec[7] & 0x02, 0x02);
}

// Stored bytes of one dBase 7 field with the value they stand for. The number of bytes also serves
// as the field width.
struct BinaryCase {
  const char* name;
  char type;
  std::vector<uint8_t> bytes;
  bool present;
  double value;
};

class Dbase7BinaryTest : public ::testing::TestWithParam<BinaryCase> {};

// Decodes the bytes, then encodes the result into an empty buffer and expects the same bytes back,
// so reading and writing are held to one layout.
TEST_P(Dbase7BinaryTest, DecodesAndReEncodes) {
  const auto& c = GetParam();
  TableImage t;
  t.version = 0x04;
  t.d7 = true;
  t.fields = {{"F", c.type, static_cast<int>(c.bytes.size())}};
  t.records = {" " + std::string(c.bytes.begin(), c.bytes.end())};
  OpenTable o(t.Build());
  auto r = o.Record(1);
  const auto& def = o.file.FieldDefs().Items(0);
  alignas(8) uint8_t buf[8] = {};
  bool present = o.file.GetFieldData(0, def.FieldType(), r.data(), buf, false);
  ASSERT_EQ(present, c.present);
  // An empty field has no value to encode, so those cases end here.
  if (!present) return;
  double v;
  if (c.type == 'I' || c.type == '+') {
    int32_t x;
    std::memcpy(&x, buf, 4);
    v = x;
  } else {
    std::memcpy(&v, buf, 8);
  }
  EXPECT_DOUBLE_EQ(v, c.value);
  // Starts as zeros, so bytes the encoder fails to write show up. Byte 0, the deletion flag, is
  // left out of the comparison.
  std::vector<uint8_t> again(r.size(), 0);
  o.file.SetFieldData(0, def.FieldType(), buf, again.data(), false);
  EXPECT_EQ(std::vector<uint8_t>(again.begin() + 1, again.end()), c.bytes);
}

// Values are big-endian with the sign bit flipped, so 5 is 80 00 00 05 and -5, normally FF FF FF
// FB, is 7F FF FF FB. Negative doubles have all bits inverted: -2.0 is C0 followed by zeros and
// becomes 3F FF and so on. Stored this way, larger numbers have larger bytes, and all zero bytes
// are left to mean empty.
INSTANTIATE_TEST_SUITE_P(
    Bytes, Dbase7BinaryTest,
    ::testing::Values(
        BinaryCase{"DoubleZeroIsEmpty", 'O', {0, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        BinaryCase{"DoublePositive", 'O', {0xC0, 0, 0, 0, 0, 0, 0, 0}, true, 2.0},
        BinaryCase{
            "DoubleNegative", 'O', {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, -2.0},
        BinaryCase{"IntegerFive", 'I', {0x80, 0, 0, 5}, true, 5},
        BinaryCase{"IntegerMinusFive", 'I', {0x7F, 0xFF, 0xFF, 0xFB}, true, -5},
        BinaryCase{"IntegerEmpty", 'I', {0, 0, 0, 0}, false, 0},
        BinaryCase{"AutoInc", '+', {0x80, 0, 0, 9}, true, 9}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bytes, TimestampFieldsDecodeToDateTimes) {
  // 'T': Julian day 2460312 = 2024-01-01, 3723000 ms = 01:02:03.
  TableImage t;
  t.version = 0x30;
  t.vfp = true;
  t.fields = {{"T", 'T', 8}};
  std::string rec(9, '\0');
  rec[0] = ' ';
  // The day number takes the first four bytes and the milliseconds of the day the next four, both
  // little-endian. 3723000 ms is 3600 + 120 + 3 seconds, or 01:02:03.
  platform::PutLE32(rec.data() + 1, 2460311);
  platform::PutLE32(rec.data() + 5, 3723000);
  // The second record holds eight zero bytes, which must read as null and not as a date.
  t.records = {rec, std::string(" ") + std::string(8, '\0')};
  OpenTable o(t.Build());
  auto r = o.Record(1);
  double dt = 0;
  ASSERT_TRUE(o.file.GetFieldData(0, ftDateTime, r.data(), &dt, false));
  double expected = static_cast<double>(DateToDays(2024, 1, 1)) + 3723.0 / 86400.0;
  // The tolerance is in days: 1e-9 is less than a tenth of a millisecond.
  EXPECT_NEAR(dt, expected, 1e-9);
  std::vector<uint8_t> again(r.size(), 0);
  // Writing the decoded value must give back the same bytes. A day fraction is seldom exact in
  // binary, so an encoder that cut it off could end one millisecond short.
  o.file.SetFieldData(0, ftDateTime, &dt, again.data(), false);
  EXPECT_EQ(std::vector<uint8_t>(again.begin() + 1, again.end()),
            std::vector<uint8_t>(rec.begin() + 1, rec.end()));
  auto e = o.Record(2);
  EXPECT_FALSE(o.file.GetFieldData(0, ftDateTime, e.data(), &dt, false));
}

TEST(Bytes, Dbase7TimestampCountsMilliseconds) {
  TableImage t;
  t.version = 0x04;
  t.d7 = true;
  t.fields = {{"TS", '@', 8}};
  OpenTable o(t.Build());
  std::vector<uint8_t> rec(9, 0);
  double dt = static_cast<double>(DateToDays(2001, 2, 3)) + 0.5;
  o.file.SetFieldData(0, ftDateTime, &dt, rec.data(), false);
  // Here the double is read as plain big-endian, with no change to the sign bit.
  double stored = platform::GetBEDouble(rec.data() + 1);
  // kDateDelta moves the day count to the starting day the format counts from. The half day adds
  // 43200000 ms, which is 12 hours.
  double days = static_cast<double>(DateToDays(2001, 2, 3) + kDateDelta);
  EXPECT_DOUBLE_EQ(stored, days * 86400000.0 + 43200000.0);
  double back = 0;
  ASSERT_TRUE(o.file.GetFieldData(0, ftDateTime, rec.data(), &back, false));
  EXPECT_DOUBLE_EQ(back, dt);
  // With this setting the same field gives the stored millisecond count unconverted, so the caller
  // gets the number from the file and not a date-time.
  o.file.SetDateTimeHandling(dtDateTime);
  ASSERT_TRUE(o.file.GetFieldData(0, ftDateTime, rec.data(), &back, false));
  EXPECT_DOUBLE_EQ(back, stored);
}

TEST(Bytes, Dbase7FieldPropertiesInsideTheHeaderOnly) {
  TableImage t;
  t.version = 0x04;
  t.d7 = true;
  t.fields = {{"A", 'C', 4}, {"B", 'C', 4}};
  // Properties block at P (right after the terminator): 3 descriptors from
  // offset 16; values follow at P + 61.
  std::vector<uint8_t> props(16 + 45 + 8, 0);
  platform::PutLE16(props.data(), 3);
  platform::PutLE16(props.data() + 2, 16);
  // Fills descriptor i, 15 bytes long, in the table that starts at offset 16. Fields are counted
  // from 1, so 1 is A. The value offset counts from the start of the block: three descriptors end
  // at 16 + 45 = 61, where the default text begins.
  auto put = [&](int i, int field, int kind, int valueOff, int len) {
    uint8_t* d = props.data() + 16 + 15 * i;
    platform::PutLE16(d + 2, static_cast<uint16_t>(field));
    d[4] = static_cast<uint8_t>(kind);
    platform::PutLE16(d + 11, static_cast<uint16_t>(valueOff));
    platform::PutLE16(d + 13, static_cast<uint16_t>(len));
  };
  put(0, 1, 1, 0, 0);      // A required
  put(1, 1, 4, 61, 8);     // A default "dfltXXXX": copied only up to 4 bytes
  put(2, 2, 4, 60000, 4);  // B default outside the header: ignored
  std::memcpy(props.data() + 61, "dfltXXXX", 8);
  // The block goes into the header, so the header size covers it. That size is the limit the
  // offset 60000 fails against.
  t.extraHeader = props;
  t.records = {" aaaabbbb"};
  OpenTable o(t.Build());
  const auto& a = o.file.FieldDefs().Items(0);
  const auto& b = o.file.FieldDefs().Items(1);
  EXPECT_TRUE(a.Required());
  ASSERT_TRUE(a.HasDefault());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.DefaultBuf()), 4), "dflt");
  EXPECT_FALSE(b.HasDefault());
  std::vector<uint8_t> rec(9, 0);
  o.file.InitRecord(rec.data());
  // A new record takes the default of A, cut to its four bytes, and blanks for B, whose default
  // was ignored.
  EXPECT_EQ(std::string(rec.begin(), rec.end()), " dflt    ");
}

TEST(Bytes, VisualFoxProAutoIncrementIsThirtyTwoBits) {
  TableImage t;
  t.version = 0x31;
  t.vfp = true;
  // 70000 needs more than 16 bits: a reader that took just two bytes would see 4464. The step
  // between values is 5.
  t.fields = {{"ID", 'I', 4, 0, 0x0C, 70000, 5}};
  OpenTable o(t.Build());
  const auto& def = o.file.FieldDefs().Items(0);
  EXPECT_EQ(def.FieldType(), ftAutoInc);
  EXPECT_EQ(def.AutoInc(), 70000u);
  std::vector<uint8_t> rec(5, 0);
  // Each call writes the current counter into the record and then advances it by the step, giving
  // 70000 and 70005.
  o.file.ApplyAutoIncToBuffer(rec.data());
  EXPECT_EQ(platform::GetLE32(rec.data() + 1), 70000u);
  o.file.ApplyAutoIncToBuffer(rec.data());
  EXPECT_EQ(platform::GetLE32(rec.data() + 1), 70005u);
  // The header holds the next value to hand out, not the last one used: 70010 after two records.
  // The counter sits at byte 19 of the first descriptor.
  EXPECT_EQ(platform::GetLE32(o.file.Header() + 32 + 19), 70010u);
}

TEST(Bytes, NullFlagsFieldIsASystemField) {
  TableImage t;
  t.version = 0x30;
  t.vfp = true;
  t.fields = {{"N", 'N', 5, 0, 0x02}, {"_NULLFLAGS", '0', 1, 0, 0x05}};
  // The lengths are given because the text contains a NUL, which would otherwise end it. The
  // seventh byte is the flags column, and N owns its bit 0.
  t.records = {std::string("    12\0", 7), std::string("      \x01", 7)};
  OpenTable o(t.Build());
  EXPECT_TRUE(o.file.FieldDefs().Items(1).IsSystemField());
  // NullField points to the definition inside the table's own list, not to a copy.
  EXPECT_EQ(o.file.NullField(), &o.file.FieldDefs().Items(1));
  auto r1 = o.Record(1);
  auto r2 = o.Record(2);
  EXPECT_TRUE(o.file.GetFieldData(0, ftInteger, r1.data(), nullptr, false));
  EXPECT_FALSE(o.file.GetFieldData(0, ftInteger, r2.data(), nullptr, false));
}

// --- Encoding --------------------------------------------------------------

TEST(Bytes, NumbersThatDoNotFitRaiseInsteadOfSpilling) {
  TableImage t;
  t.fields = {{"N", 'N', 5, 2}, {"M", 'N', 3, 0}, {"Z", 'C', 2}};
  OpenTable o(t.Build());
  // The fields take bytes 1 to 5, 6 to 8 and 9 to 10. The blanks let the test see a write that
  // runs into a neighbour.
  std::vector<uint8_t> rec(11, ' ');
  double fits = 12.345;
  o.file.SetFieldData(0, ftFloat, &fits, rec.data(), false);
  EXPECT_EQ(std::string(rec.begin() + 1, rec.begin() + 6), "12.35");  // 12.345 is 12.3449...
  // With two decimals this is 123.40, six characters for a field of five.
  double tooWide = 123.4;
  EXPECT_THROW(o.file.SetFieldData(0, ftFloat, &tooWide, rec.data(), false), EDbfWriteError);
  // Four digits for a field of three.
  int16_t big = 1000;
  EXPECT_THROW(o.file.SetFieldData(1, ftSmallint, &big, rec.data(), false), EDbfWriteError);
  // The bytes of M and Z are still blank after both failures, so the width is checked before
  // anything is written to them.
  EXPECT_EQ(std::string(rec.begin() + 6, rec.end()), "     ");  // neighbours untouched
  int16_t ok = -12;
  o.file.SetFieldData(1, ftSmallint, &ok, rec.data(), false);
  EXPECT_EQ(std::string(rec.begin() + 6, rec.begin() + 9), "-12");
}

TEST(Bytes, DatesAndLogicalsEncodeAsText) {
  TableImage t;
  t.fields = {{"D", 'D', 8}, {"L", 'L', 1}};
  OpenTable o(t.Build());
  std::vector<uint8_t> rec(10, ' ');
  // The year is padded to four digits, or the month and day would move to the left in the fixed
  // eight-character form.
  double d = static_cast<double>(DateToDays(987, 6, 5));
  o.file.SetFieldData(0, ftDate, &d, rec.data(), false);
  int16_t yes = 1;
  o.file.SetFieldData(1, ftBoolean, &yes, rec.data(), false);
  EXPECT_EQ(std::string(rec.begin() + 1, rec.end()), "09870605T");
  // A null date is stored as blanks, the form the decoder reads as null.
  o.file.SetFieldData(0, ftDate, nullptr, rec.data(), false);
  EXPECT_EQ(std::string(rec.begin() + 1, rec.begin() + 9), "        ");
}

// --- Code pages --------------------------------------------------------------

// Malformed UTF-8 becomes one U+FFFD per maximal invalid subpart (the
// platform's decoder), in both directions of conversion.
TEST(Text, MalformedUtf8GivesOneReplacementPerMaximalSubpart) {
  // U+FFFD in UTF-8. E2 82 is the start of a three-byte character and counts as one error. C0
  // can't begin a character, so C0 AF gives two. A0 may not follow ED, so ED A0 80 gives three.
  // The literals are split before the A because it would otherwise be read as part of the hex
  // escape.
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(ToUtf8(kCodePageUtf8,
                   "\xE2\x82"
                   "A"),
            r + "A");
  EXPECT_EQ(ToUtf8(kCodePageUtf8, "\xC0\xAF"), r + r);
  EXPECT_EQ(ToUtf8(kCodePageUtf8, "\xED\xA0\x80"), r + r + r);
  EXPECT_EQ(ToUtf8(kCodePageUtf8, "ok \xC3\xA9"), "ok \xC3\xA9");
  // Windows-1252 has no replacement character, so the malformed bytes become a question mark.
  EXPECT_EQ(FromUtf8(1252,
                     "\xE2\x82"
                     "A"),
            "?A");
  // The limit of 3 bytes falls inside the second character. The result stops after the first one,
  // so no half character is stored.
  EXPECT_EQ(FromUtf8(kCodePageUtf8, "\xC3\xA9\xC3\xA9", 3), "\xC3\xA9");
}

TEST(Text, CodePageFilesNameTheirCodePage) {
  // Letter case, line ends, prefixes and separators vary between programs and must not matter.
  // ISO-8859 parts map to 28590 plus the part number, so part 15 is 28605. An unknown or empty
  // name gives 0.
  const std::pair<const char*, int> cases[] = {
      {"UTF-8\r\n", kCodePageUtf8},
      {"utf8", kCodePageUtf8},
      {"1252", 1252},
      {"CP1251", 1251},
      {"ANSI 1250\n", 1250},
      {"windows-1253", 1253},
      {"OEM 866", 866},
      {"ISO-8859-1", 28591},
      {"88591", 28591},
      {"8859_15", 28605},
      {"LATIN1", 28591},
      {"KOI8-R", 20866},
      {"no such thing", 0},
      {"", 0},
  };
  for (const auto& [text, cp] : cases) EXPECT_EQ(CodePageFromName(text), cp) << text;
  EXPECT_EQ(ToUtf8(28591, "\xE9"), "\xC3\xA9");
}

// --- Header and hostile input ---------------------------------------------

// The header's count decides; bytes behind the counted records (an end
// marker, fragments of an older last record) are no records, and a file
// shorter than the count holds only its whole records.
TEST(Bytes, RecordCountIsTheHeadersOrTheWholeRecordsTheFileHolds) {
  // Twelve records are stored while the header counts 10, so the last two must not be shown.
  TableImage t;
  t.fields = {{"A", 'C', 2}};
  for (int i = 0; i < 12; ++i) t.records.push_back(" ab");
  t.countOverride = 10;
  auto bytes = t.Build();
  OpenTable o(bytes);
  EXPECT_EQ(o.file.GetRecordCount(), 10);
  o.file.Close();
  EXPECT_EQ(o.stream.Data(), bytes);  // opening only to read changed nothing

  // Now the header counts more than the file holds. The end marker is replaced by one stray byte,
  // less than a record of 3 bytes, so 12 whole records remain.
  t.countOverride = 15;
  auto longCount = t.Build();
  longCount.pop_back();      // no end marker
  longCount.push_back('x');  // and a fragment of one more record
  OpenTable p(longCount);
  EXPECT_EQ(p.file.GetRecordCount(), 12);
  EXPECT_EQ(platform::GetLE32(p.file.Header() + 4), 12u);  // corrected in memory only
}

// A damaged image and the start of the message it should raise. The image is made by a function,
// so it is built when its test runs.
struct HostileCase {
  const char* name;
  std::function<std::vector<uint8_t>()> build;
  const char* message;  // expected start of the message
};

// A small valid table with records of 1 + 4 + 3 = 8 bytes, the second one marked deleted. tweak
// runs before Build, so the builder works from the changed description. Cases that need a
// contradiction use an override or change the finished bytes.
std::vector<uint8_t> Basic(std::function<void(TableImage&)> tweak = nullptr) {
  TableImage t;
  t.fields = {{"A", 'C', 4}, {"B", 'N', 3}};
  t.records = {" abcd123", "*efgh456"};
  if (tweak) tweak(t);
  return t.Build();
}

class HostileTest : public ::testing::TestWithParam<HostileCase> {};

// The constructor of OpenTable must raise EDbfError. An exception of another type is not caught
// here and fails the test.
TEST_P(HostileTest, FailsCleanly) {
  const auto& c = GetParam();
  try {
    OpenTable o(c.build());
    ADD_FAILURE() << "opened";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, HostileTest,
    ::testing::Values(
        HostileCase{"Truncated",
                    [] {
                      auto b = Basic();
                      // Shorter than the 32 bytes of the fixed header part.
                      b.resize(20);
                      return b;
                    },
                    "Invalid DBF file."},
        HostileCase{"HeaderPastEnd",
                    [] {
                      auto b = Basic();
                      // The fixed part is complete, but two descriptors need 32 + 2 * 32 = 96
                      // bytes, so the file ends inside the second one.
                      b.resize(80);
                      return b;
                    },
                    "Invalid DBF file. The header runs past"},
        HostileCase{"FieldsOverrunRecordAndFile",
                    [] {
                      return Basic([](TableImage& t) {
                        // The fields need 8 bytes and the header says 6. The records are 6 bytes
                        // long as well, so the file bears out the header and not the field widths.
                        t.recordSizeOverride = 6;
                        t.records = {" abcd1", " efgh2"};
                      });
                    },
                    "Invalid DBF file. The field widths overrun"},
        HostileCase{"IntegerNarrowerThanItsBytes",
                    [] { return Basic([](TableImage& t) {
                           // A binary integer takes four bytes, so a width of 3 would have it read
                           // past its field.
                           t.fields[1] = {"B", 'I', 3};
                         }); },
                    "Invalid DBF file. Invalid field definition."},
        HostileCase{"EmptyName", [] { return Basic([](TableImage& t) { t.fields[0].name = ""; }); },
                    "Invalid DBF file. Invalid field definition."},
        HostileCase{"UnknownLetter",
                    [] { return Basic([](TableImage& t) { t.fields[1].type = 'X'; }); },
                    "Invalid DBF file. Invalid field definition."},
        HostileCase{"PlusOutsideDbase7",
                    [] { return Basic([](TableImage& t) {
                           // The auto-increment letter belongs to dBase 7, and this image has the
                           // builder's default version.
                           t.fields[1] = {"B", '+', 3};
                         }); },
                    "Invalid DBF file. Invalid field definition."},
        HostileCase{"NarrowLockField",
                    [] {
                      return Basic([](TableImage& t) { t.fields[0] = {"_DBASELOCK", 'C', 4}; });
                    },
                    "Invalid DBF file. The _DBASELOCK field"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Bytes, ZeroRecordSizeShowsNoFieldsAndNoRecords) {
  auto b = Basic();
  // Bytes 10 and 11 hold the record size. Zero does not raise: the table opens empty with
  // ForceClose set, and nothing gets to divide the file size by zero.
  platform::PutLE16(b.data() + 10, 0);
  OpenTable o(b);
  EXPECT_TRUE(o.file.ForceClose());
  EXPECT_EQ(o.file.FieldDefs().Count(), 0);
  EXPECT_EQ(o.file.GetRecordCount(), 0);
}

TEST(Bytes, RandomDamageNeverCrashes) {
  // Flip bytes of a valid image; every open either works or raises EDbfError,
  // and every decode stays inside the record (checked by the sanitizers).
  auto good = Basic();
  // A fixed seed, so a failing round can be repeated.
  uint32_t seed = 12345;
  for (int round = 0; round < 400; ++round) {
    auto b = good;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245 + 12345;
      // The lowest bits of this kind of generator repeat quickly, so the position and the value
      // are taken from higher bits.
      size_t at = (seed >> 8) % b.size();
      seed = seed * 1103515245 + 12345;
      b[at] = static_cast<uint8_t>(seed >> 16);
    }
    // One round in seven also cuts the image short, possibly to nothing, so damage and truncation
    // occur together.
    if (round % 7 == 0) b.resize((seed >> 4) % b.size());
    try {
      OpenTable o(b);
      // The count is limited to the whole records in the file, so a damaged count can't make this
      // loop run on for long.
      int n = o.file.GetRecordCount();
      for (int r = 1; r <= n; ++r) {
        auto rec = o.Record(r);
        for (int f = 0; f < o.file.FieldDefs().Count(); ++f) {
          const auto& def = o.file.FieldDefs().Items(f);
          // The size comes from the damaged descriptor. The additional 16 bytes leave room for a
          // terminator and for 8-byte values of fields narrower than that.
          std::vector<uint8_t> buf(static_cast<size_t>(def.Size()) + 16, 0);
          o.file.GetFieldData(f, def.FieldType(), rec.data(), buf.data(), false);
        }
      }
    } catch (const EDbfError&) {
    }
  }
}

}  // namespace
}  // namespace lum::dbf
