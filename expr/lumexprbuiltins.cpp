/*
 * Supplies the standard function library of the expression language. RegisterStdBuiltins enters
 * the functions of the requested categories into a manager under their names, each with a result
 * type letter and one letter per argument. When an expression calls one, its handler receives the
 * evaluated arguments and a result slot, reads the arguments through the ArgTo helpers and fills
 * the slot's field for the registered type. The handlers keep no state between calls. Aggregates
 * need totals across records, so they are registered as node classes instead of handlers.
 */
#include "expr/lumexprbuiltins.h"

#include <cmath>
#include <numbers>

#include "expr/lumexpraggregates.h"
#include "platform/checked.h"
#include "platform/datetime.h"
#include "platform/strutils.h"
#include "platform/textformat.h"

namespace lum::expr {

namespace {

using R = TLumExpressionResult;
using A = TExprParameterArray;
namespace pf = lum::platform;

// One source of separators and names for both directions, so text written by the conversion
// functions and text read by them follow the same settings.
const pf::TFormatSettings& Locale() {
  return pf::DefaultFormatSettings();
}

// Positions, counts and name indices are 32-bit values; calendar parts of
// the encode functions 16-bit unsigned ones.
int32_t Arg32(const R& v) {
  // Keeps the low 32 bits and raises no error: 4294967297 arrives as 1.
  return static_cast<int32_t>(ArgToInt(v));
}
// Keeps the low 16 bits, so 65537 becomes 1 and -1 becomes 65535. A negative date part thus
// reaches the encode functions as a large number.
int ArgWord(const R& v) {
  return static_cast<uint16_t>(ArgToInt(v));
}

// --- math ---------------------------------------------------------------------------

double X(const A& a) {
  // Reads the first argument without a size check, so it suits only functions registered with at
  // least one argument.
  return ArgToFloat(a[0]);
}

void FnCos(R& r, const A& a) {
  r.ResFloat = CheckFloatResult(std::cos(X(a)));
}
void FnSin(R& r, const A& a) {
  r.ResFloat = CheckFloatResult(std::sin(X(a)));
}
void FnArcTan(R& r, const A& a) {
  r.ResFloat = CheckFloatResult(std::atan(X(a)));
}
void FnAbs(R& r, const A& a) {
  // Taking the absolute value cannot overflow a double, so no result check is needed here, unlike
  // in the squaring below.
  r.ResFloat = std::fabs(X(a));
}
void FnSqr(R& r, const A& a) {
  double x = X(a);
  r.ResFloat = CheckFloatResult(x * x);
}
void FnSqrt(R& r, const A& a) {
  double x = X(a);
  // Tested up front because std::sqrt would quietly return NaN for a negative number.
  if (x < 0)
    throw pf::EInvalidOp("Invalid floating point operation: square root of a negative number");
  r.ResFloat = std::sqrt(x);
}
void FnExp(R& r, const A& a) {
  r.ResFloat = CheckFloatResult(std::exp(X(a)));
}
double CheckedLn(double x) {
  // Written as a negated comparison so that NaN is refused along with zero and negative numbers; x
  // <= 0 would let NaN through.
  if (!(x > 0))
    throw pf::EInvalidOp("Invalid floating point operation: logarithm of a non-positive number");
  return CheckFloatResult(std::log(x));
}
void FnLn(R& r, const A& a) {
  r.ResFloat = CheckedLn(X(a));
}
void FnLog(R& r, const A& a) {
  // Base 10 by dividing natural logarithms, so exact powers of ten may be off in the last digit.
  // The range check comes from CheckedLn.
  r.ResFloat = CheckedLn(X(a)) / std::log(10.0);
}
void FnFrac(R& r, const A& a) {
  double x = X(a);
  // The fraction keeps the sign of the number: -2.5 gives -0.5.
  r.ResFloat = x - std::trunc(x);
}
void FnInt(R& r, const A& a) {
  // Cuts towards zero but stays a float, so -2.7 gives -2.0. FnTrunc is the variant with an
  // integer result.
  r.ResFloat = std::trunc(X(a));
}
void FnRound(R& r, const A& a) {
  r.ResInteger = pf::Round64(X(a));
}
void FnTrunc(R& r, const A& a) {
  r.ResInteger = pf::Trunc64(X(a));
}

// --- strings ----------------------------------------------------------------------------

void FnLength(R& r, const A& a) {
  // Counts bytes, as FnCopy, FnDelete and FnPos do, so a character stored in several bytes counts
  // more than once.
  r.ResInteger = static_cast<int64_t>(ArgToString(a[0]).size());
}

// Substring from the 1-based `index`, at most `count` bytes. An index below
// 1 counts from 1; past the end, or a count of 0 or less, gives ''.
void FnCopy(R& r, const A& a) {
  const std::string& s = ArgToString(a[0]);
  // Narrowed to 32 bits but held in 64, so the arithmetic on index and count below cannot
  // overflow.
  int64_t index = Arg32(a[1]), count = Arg32(a[2]);
  const int64_t len = static_cast<int64_t>(s.size());
  if (index < 1) index = 1;
  if (index > len || count <= 0) {
    r.ResString.clear();
    return;
  }
  // Limits the count to what is left from index on: copying 10 bytes from position 4 of ABCDE
  // gives min(10, 5-4+1) = 2, so DE.
  count = std::min(count, len - index + 1);
  r.ResString.assign(s, static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// `s` without `count` bytes from the 1-based `index`; clamps like FnCopy and
// leaves the text unchanged where FnCopy would give ''.
void FnDelete(R& r, const A& a) {
  const std::string& s = ArgToString(a[0]);
  int64_t index = Arg32(a[1]), count = Arg32(a[2]);
  const int64_t len = static_cast<int64_t>(s.size());
  // Assigned before the range checks, so the early return leaves the whole text as the result.
  // Deleting 3 bytes from position 2 of ABCDE gives AE.
  r.ResString = s;
  if (index < 1) index = 1;
  if (index > len || count <= 0) return;
  count = std::min(count, len - index + 1);
  r.ResString.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

void FnPos(R& r, const A& a) {
  const std::string& sub = ArgToString(a[0]);
  const std::string& s = ArgToString(a[1]);
  // An empty search text counts as not found. std::string::find would report it at offset 0, which
  // would come out as position 1.
  size_t p = sub.empty() ? std::string::npos : s.find(sub);
  r.ResInteger = p == std::string::npos ? 0 : static_cast<int64_t>(p) + 1;
}

void FnLowercase(R& r, const A& a) {
  r.ResString = platform::LowerCase(ArgToString(a[0]));
}
void FnUppercase(R& r, const A& a) {
  r.ResString = platform::UpperCase(ArgToString(a[0]));
}

void FnStringReplace(R& r, const A& a) {
  const std::string& s = ArgToString(a[0]);
  const std::string& from = ArgToString(a[1]);
  const std::string& to = ArgToString(a[2]);
  const bool all = ArgToBool(a[3]), ignoreCase = ArgToBool(a[4]);
  // An empty search text matches everywhere without moving start forward, so replacing all matches
  // would never end.
  if (from.empty()) {
    r.ResString = s;
    return;
  }
  // Matches are looked up in upper-case copies, but the kept pieces are cut from s at the same
  // offsets. This works only while UpperCase leaves the byte length unchanged.
  const std::string hay = ignoreCase ? platform::UpperCase(s) : s;
  const std::string needle = ignoreCase ? platform::UpperCase(from) : from;
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t p = hay.find(needle, start);
    if (p == std::string::npos) break;
    out.append(s, start, p - start);
    out += to;
    // Continues behind the match in the source, so inserted text is not searched again and
    // replacing a with aa ends. For a-b-c with - turned into +, start goes from 0 to 2 to 4, and
    // the tail c is added after the loop.
    start = p + needle.size();
    if (!all) break;
  }
  // Also covers the case without a match: start is still 0 and the whole text is copied.
  out.append(s, start, std::string::npos);
  r.ResString = std::move(out);
}

void FnCompareText(R& r, const A& a) {
  r.ResInteger = platform::CompareText(ArgToString(a[0]), ArgToString(a[1]));
}

// --- date-time ------------------------------------------------------------------------------

void FnDate(R& r, const A&) {
  r.ResDateTime = pf::Date();
}
void FnTime(R& r, const A&) {
  r.ResDateTime = pf::Time();
}
void FnNow(R& r, const A&) {
  r.ResDateTime = pf::Now();
}
void FnDayOfWeek(R& r, const A& a) {
  r.ResInteger = pf::DayOfWeek(ArgToDateTime(a[0]));
}

// Decodes a date-time into its seven parts on construction. Each extract function builds one and
// takes a single part, so asking for year and month in one expression decodes twice.
struct DateParts {
  int y, mo, d, h, mi, s, ms;
  explicit DateParts(const R& v) { pf::DecodeDateTime(ArgToDateTime(v), y, mo, d, h, mi, s, ms); }
};
void FnExtractYear(R& r, const A& a) {
  r.ResInteger = DateParts(a[0]).y;
}
void FnExtractMonth(R& r, const A& a) {
  r.ResInteger = DateParts(a[0]).mo;
}
void FnExtractDay(R& r, const A& a) {
  r.ResInteger = DateParts(a[0]).d;
}
void FnExtractHour(R& r, const A& a) {
  r.ResInteger = DateParts(a[0]).h;
}
void FnExtractMin(R& r, const A& a) {
  r.ResInteger = DateParts(a[0]).mi;
}
void FnExtractSec(R& r, const A& a) {
  r.ResInteger = DateParts(a[0]).s;
}
void FnExtractMSec(R& r, const A& a) {
  r.ResInteger = DateParts(a[0]).ms;
}

void FnEncodeDate(R& r, const A& a) {
  r.ResDateTime = pf::EncodeDate(ArgWord(a[0]), ArgWord(a[1]), ArgWord(a[2]));
}
void FnEncodeTime(R& r, const A& a) {
  r.ResDateTime = pf::EncodeTime(ArgWord(a[0]), ArgWord(a[1]), ArgWord(a[2]), ArgWord(a[3]));
}
void FnEncodeDateTime(R& r, const A& a) {
  // Reads seven arguments, which the seven letters of its registration guarantee. The order is
  // year to millisecond, as in DateParts.
  r.ResDateTime = pf::EncodeDateTime(ArgWord(a[0]), ArgWord(a[1]), ArgWord(a[2]), ArgWord(a[3]),
                                     ArgWord(a[4]), ArgWord(a[5]), ArgWord(a[6]));
}

// Names for indices outside 1..7 / 1..12 are ''.
template <size_t N>
std::string NameAt(const std::array<std::string, N>& names, int32_t i) {
  // The test for i >= 1 comes first, so the subtraction and the array access are reached only with
  // a valid index: 1 reads element 0.
  return i >= 1 && static_cast<size_t>(i) <= N ? names[static_cast<size_t>(i) - 1] : std::string();
}
void FnShortDayName(R& r, const A& a) {
  r.ResString = NameAt(Locale().ShortDayNames, Arg32(a[0]));
}
void FnLongDayName(R& r, const A& a) {
  r.ResString = NameAt(Locale().LongDayNames, Arg32(a[0]));
}
void FnShortMonthName(R& r, const A& a) {
  r.ResString = NameAt(Locale().ShortMonthNames, Arg32(a[0]));
}
void FnLongMonthName(R& r, const A& a) {
  r.ResString = NameAt(Locale().LongMonthNames, Arg32(a[0]));
}

// --- boolean ------------------------------------------------------------------------------------

void FnShl(R& r, const A& a) {
  uint64_t x = static_cast<uint64_t>(ArgToInt(a[0]));
  // Shifting a 64-bit value by 64 or more is undefined in C++, so the distance is taken modulo 64:
  // a shift by 64 changes nothing and one by 65 doubles the value. Shifting the unsigned copy
  // keeps the sign bit out of it.
  r.ResInteger = static_cast<int64_t>(x << (static_cast<uint64_t>(ArgToInt(a[1])) & 63));
}
void FnShr(R& r, const A& a) {
  uint64_t x = static_cast<uint64_t>(ArgToInt(a[0]));
  // The unsigned shift brings in zeros from the left, even for negative numbers: -1 shifted right
  // by 63 gives 1.
  r.ResInteger = static_cast<int64_t>(x >> (static_cast<uint64_t>(ArgToInt(a[1])) & 63));
}
void FnIFS(R& r, const A& a) {
  // Both choices have been evaluated before this runs, so an error in the one not chosen is still
  // raised. ResString is read directly, which relies on the registration declaring both as
  // strings.
  r.ResString = ArgToBool(a[0]) ? a[1].ResString : a[2].ResString;
}
void FnIFF(R& r, const A& a) {
  // The condition picks the index, so only the chosen argument is converted.
  r.ResFloat = ArgToFloat(a[ArgToBool(a[0]) ? 1 : 2]);
}
void FnIFD(R& r, const A& a) {
  r.ResDateTime = ArgToDateTime(a[ArgToBool(a[0]) ? 1 : 2]);
}
void FnIFI(R& r, const A& a) {
  r.ResInteger = ArgToInt(a[ArgToBool(a[0]) ? 1 : 2]);
}

// --- conversion
// ------------------------------------------------------------------------------------

void FnIntToStr(R& r, const A& a) {
  r.ResString = pf::IntToStr(ArgToInt(a[0]));
}
void FnStrToInt(R& r, const A& a) {
  r.ResInteger = pf::StrToInt(ArgToString(a[0]));
}
void FnStrToIntDef(R& r, const A& a) {
  // Left without a value on purpose of the check below: it is read only when the conversion
  // reported success. The other Def functions follow the same pattern.
  int32_t v;
  // Text and fallback are both limited to 32 bits; the fallback is cut by Arg32, so 4294967297 as
  // a default yields 1.
  r.ResInteger = pf::TryStrToInt(ArgToString(a[0]), v) ? v : Arg32(a[1]);
}
void FnFloatToStr(R& r, const A& a) {
  r.ResString = pf::FloatToStr(X(a), Locale());
}
void FnStrToFloat(R& r, const A& a) {
  r.ResFloat = pf::StrToFloat(ArgToString(a[0]), Locale());
}
void FnStrToFloatDef(R& r, const A& a) {
  double v;
  r.ResFloat = pf::TryStrToFloat(ArgToString(a[0]), v, Locale()) ? v : ArgToFloat(a[1]);
}
void FnBoolToStr(R& r, const A& a) {
  r.ResString = pf::BoolToStr(ArgToBool(a[0]), false);
}
void FnStrToBool(R& r, const A& a) {
  r.ResBoolean = pf::StrToBool(ArgToString(a[0]));
}
void FnStrToBoolDef(R& r, const A& a) {
  bool v;
  r.ResBoolean = pf::TryStrToBool(ArgToString(a[0]), v) ? v : ArgToBool(a[1]);
}
void FnDateToStr(R& r, const A& a) {
  r.ResString = pf::DateToStr(ArgToDateTime(a[0]), Locale());
}
void FnTimeToStr(R& r, const A& a) {
  r.ResString = pf::TimeToStr(ArgToDateTime(a[0]), Locale());
}
void FnStrToDate(R& r, const A& a) {
  r.ResDateTime = pf::StrToDate(ArgToString(a[0]), Locale());
}
void FnStrToTime(R& r, const A& a) {
  r.ResDateTime = pf::StrToTime(ArgToString(a[0]), Locale());
}
void FnStrToDateTime(R& r, const A& a) {
  r.ResDateTime = pf::StrToDateTime(ArgToString(a[0]), Locale());
}
void FnStrToDateDef(R& r, const A& a) {
  double v;
  r.ResDateTime = pf::TryStrToDate(ArgToString(a[0]), v, Locale()) ? v : ArgToDateTime(a[1]);
}
void FnStrToTimeDef(R& r, const A& a) {
  double v;
  r.ResDateTime = pf::TryStrToTime(ArgToString(a[0]), v, Locale()) ? v : ArgToDateTime(a[1]);
}
void FnStrToDateTimeDef(R& r, const A& a) {
  double v;
  r.ResDateTime = pf::TryStrToDateTime(ArgToString(a[0]), v, Locale()) ? v : ArgToDateTime(a[1]);
}
void FnFormatFloat(R& r, const A& a) {
  // The format text is the first argument and the value the second, as in FnFormatDateTime.
  r.ResString = pf::FormatFloat(ArgToString(a[0]), ArgToFloat(a[1]), Locale());
}
void FnFormatDateTime(R& r, const A& a) {
  r.ResString = pf::FormatDateTime(ArgToString(a[0]), ArgToDateTime(a[1]), Locale());
}

}  // namespace

// Adds the functions of the categories in the set and skips the other blocks, so a host can offer
// a reduced language. A new function needs its handler and a line here whose letters match what
// the handler reads and writes.
void RegisterStdBuiltins(TExprBuiltInManager& m, TBuiltInCategories categories) {
  if (categories.Contains(bcMath)) {
    // Registered as a variable, so expressions use it without brackets.
    m.AddFloatVariable(bcMath, "pi", std::numbers::pi);
    m.AddFunction(bcMath, "cos", 'F', "F", FnCos);
    m.AddFunction(bcMath, "sin", 'F', "F", FnSin);
    m.AddFunction(bcMath, "arctan", 'F', "F", FnArcTan);
    m.AddFunction(bcMath, "abs", 'F', "F", FnAbs);
    m.AddFunction(bcMath, "sqr", 'F', "F", FnSqr);
    m.AddFunction(bcMath, "sqrt", 'F', "F", FnSqrt);
    m.AddFunction(bcMath, "exp", 'F', "F", FnExp);
    m.AddFunction(bcMath, "ln", 'F', "F", FnLn);
    m.AddFunction(bcMath, "log", 'F', "F", FnLog);
    m.AddFunction(bcMath, "frac", 'F', "F", FnFrac);
    m.AddFunction(bcMath, "int", 'F', "F", FnInt);
    m.AddFunction(bcMath, "round", 'I', "F", FnRound);
    m.AddFunction(bcMath, "trunc", 'I', "F", FnTrunc);
  }
  if (categories.Contains(bcStrings)) {
    m.AddFunction(bcStrings, "length", 'I', "S", FnLength);
    m.AddFunction(bcStrings, "copy", 'S', "SII", FnCopy);
    m.AddFunction(bcStrings, "delete", 'S', "SII", FnDelete);
    m.AddFunction(bcStrings, "pos", 'I', "SS", FnPos);
    m.AddFunction(bcStrings, "lowercase", 'S', "S", FnLowercase);
    m.AddFunction(bcStrings, "uppercase", 'S', "S", FnUppercase);
    // Three strings and two booleans: text, search text, replacement, replace all, ignore case.
    m.AddFunction(bcStrings, "stringreplace", 'S', "SSSBB", FnStringReplace);
    m.AddFunction(bcStrings, "comparetext", 'I', "SS", FnCompareText);
  }
  if (categories.Contains(bcDateTime)) {
    m.AddFunction(bcDateTime, "date", 'D', "", FnDate);
    m.AddFunction(bcDateTime, "time", 'D', "", FnTime);
    m.AddFunction(bcDateTime, "now", 'D', "", FnNow);
    m.AddFunction(bcDateTime, "dayofweek", 'I', "D", FnDayOfWeek);
    m.AddFunction(bcDateTime, "extractyear", 'I', "D", FnExtractYear);
    m.AddFunction(bcDateTime, "extractmonth", 'I', "D", FnExtractMonth);
    m.AddFunction(bcDateTime, "extractday", 'I', "D", FnExtractDay);
    m.AddFunction(bcDateTime, "extracthour", 'I', "D", FnExtractHour);
    m.AddFunction(bcDateTime, "extractmin", 'I', "D", FnExtractMin);
    m.AddFunction(bcDateTime, "extractsec", 'I', "D", FnExtractSec);
    m.AddFunction(bcDateTime, "extractmsec", 'I', "D", FnExtractMSec);
    m.AddFunction(bcDateTime, "encodedate", 'D', "III", FnEncodeDate);
    m.AddFunction(bcDateTime, "encodetime", 'D', "IIII", FnEncodeTime);
    m.AddFunction(bcDateTime, "encodedatetime", 'D', "IIIIIII", FnEncodeDateTime);
    m.AddFunction(bcDateTime, "shortdayname", 'S', "I", FnShortDayName);
    m.AddFunction(bcDateTime, "shortmonthname", 'S', "I", FnShortMonthName);
    m.AddFunction(bcDateTime, "longdayname", 'S', "I", FnLongDayName);
    m.AddFunction(bcDateTime, "longmonthname", 'S', "I", FnLongMonthName);
  }
  if (categories.Contains(bcBoolean)) {
    m.AddFunction(bcBoolean, "shl", 'I', "II", FnShl);
    m.AddFunction(bcBoolean, "shr", 'I', "II", FnShr);
    // One function per result type, because a registration has a single fixed result letter; the
    // last letter of the name tells which.
    m.AddFunction(bcBoolean, "IFS", 'S', "BSS", FnIFS);
    m.AddFunction(bcBoolean, "IFF", 'F', "BFF", FnIFF);
    m.AddFunction(bcBoolean, "IFD", 'D', "BDD", FnIFD);
    m.AddFunction(bcBoolean, "IFI", 'I', "BII", FnIFI);
  }
  if (categories.Contains(bcConversion)) {
    m.AddFunction(bcConversion, "inttostr", 'S', "I", FnIntToStr);
    m.AddFunction(bcConversion, "strtoint", 'I', "S", FnStrToInt);
    m.AddFunction(bcConversion, "strtointdef", 'I', "SI", FnStrToIntDef);
    m.AddFunction(bcConversion, "floattostr", 'S', "F", FnFloatToStr);
    m.AddFunction(bcConversion, "strtofloat", 'F', "S", FnStrToFloat);
    m.AddFunction(bcConversion, "strtofloatdef", 'F', "SF", FnStrToFloatDef);
    m.AddFunction(bcConversion, "booltostr", 'S', "B", FnBoolToStr);
    m.AddFunction(bcConversion, "strtobool", 'B', "S", FnStrToBool);
    m.AddFunction(bcConversion, "strtobooldef", 'B', "SB", FnStrToBoolDef);
    m.AddFunction(bcConversion, "datetostr", 'S', "D", FnDateToStr);
    m.AddFunction(bcConversion, "timetostr", 'S', "D", FnTimeToStr);
    m.AddFunction(bcConversion, "strtodate", 'D', "S", FnStrToDate);
    m.AddFunction(bcConversion, "strtodatedef", 'D', "SD", FnStrToDateDef);
    m.AddFunction(bcConversion, "strtotime", 'D', "S", FnStrToTime);
    m.AddFunction(bcConversion, "strtotimedef", 'D', "SD", FnStrToTimeDef);
    m.AddFunction(bcConversion, "strtodatetime", 'D', "S", FnStrToDateTime);
    m.AddFunction(bcConversion, "strtodatetimedef", 'D', "SD", FnStrToDateTimeDef);
    m.AddFunction(bcConversion, "formatfloat", 'S', "SF", FnFormatFloat);
    m.AddFunction(bcConversion, "formatdatetime", 'S', "SD", FnFormatDateTime);
  }
  if (categories.Contains(bcAggregate)) {
    // Passes the address of a class record instead of a handler. The records have static storage,
    // so the pointers stay valid for the whole run of the program.
    m.AddFunction(bcAggregate, "count", 'I', "", &AggregateCountClass);
    // The F letters are only the declared types. TAggregateSum lets integer and currency arguments
    // through unconverted, and its total takes the type of the argument.
    m.AddFunction(bcAggregate, "sum", 'F', "F", &AggregateSumClass);
    m.AddFunction(bcAggregate, "avg", 'F', "F", &AggregateAvgClass);
    m.AddFunction(bcAggregate, "min", 'F', "F", &AggregateMinClass);
    m.AddFunction(bcAggregate, "max", 'F', "F", &AggregateMaxClass);
  }
}

}  // namespace lum::expr
