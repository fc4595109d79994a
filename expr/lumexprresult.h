// Typed values of the formula language: the result-type enumeration, the
// value record every formula produces, the exception classes of the
// language, and small helpers that read a value by its run-time type.
// Value records own their string; everything else is plain data.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/enumset.h"
#include "platform/exceptions.h"

namespace lum::expr {

// Scanner errors (bad characters, numbers, unterminated strings).
LUM_DECLARE_EXCEPTION(EExprScanner, platform::Exception);
// Parser, check and identifier errors.
LUM_DECLARE_EXCEPTION(EExprParser, platform::Exception);

enum TResultType : uint8_t { rtBoolean, rtInteger, rtFloat, rtDateTime, rtString, rtCurrency };
constexpr int ResultTypeCount = 6;

// Sets of result types, of built-in categories: the platform's set.
template <typename E>
using TEnumSet = platform::TSet<E>;

using TResultTypes = TEnumSet<TResultType>;

// The value of a formula. Only the member named by ResultType is meaningful.
// The members are kept apart rather than overlaid so that a value read
// through the wrong member is a stale number, never a reinterpretation of
// another member's bits; readers should use the ArgTo... helpers below, which
// go by the run-time type.
struct TLumExpressionResult {
  std::string ResString;
  TResultType ResultType = rtBoolean;
  bool ResBoolean = false;
  int64_t ResInteger = 0;
  double ResFloat = 0.0;
  platform::Currency ResCurrency{};
  platform::TDateTime ResDateTime = 0.0;

  static TLumExpressionResult Boolean(bool v) {
    TLumExpressionResult r;
    r.ResultType = rtBoolean;
    r.ResBoolean = v;
    return r;
  }
  static TLumExpressionResult Integer(int64_t v) {
    TLumExpressionResult r;
    r.ResultType = rtInteger;
    r.ResInteger = v;
    return r;
  }
  static TLumExpressionResult Float(double v) {
    TLumExpressionResult r;
    r.ResultType = rtFloat;
    r.ResFloat = v;
    return r;
  }
  static TLumExpressionResult DateTime(platform::TDateTime v) {
    TLumExpressionResult r;
    r.ResultType = rtDateTime;
    r.ResDateTime = v;
    return r;
  }
  static TLumExpressionResult String(std::string v) {
    TLumExpressionResult r;
    r.ResultType = rtString;
    r.ResString = std::move(v);
    return r;
  }
  static TLumExpressionResult CurrencyValue(platform::Currency v) {
    TLumExpressionResult r;
    r.ResultType = rtCurrency;
    r.ResCurrency = v;
    return r;
  }
};

using TExprParameterArray = std::vector<TLumExpressionResult>;

// `to = from` for the copies nodes make on every evaluation (constants,
// variables): the same value record, but the string is only assigned when
// either side holds text, as numbers, dates and logicals carry none.
inline void AssignResult(TLumExpressionResult& to, const TLumExpressionResult& from) {
  if (!from.ResString.empty() || !to.ResString.empty()) to.ResString = from.ResString;
  to.ResultType = from.ResultType;
  to.ResBoolean = from.ResBoolean;
  to.ResInteger = from.ResInteger;
  to.ResFloat = from.ResFloat;
  to.ResCurrency = from.ResCurrency;
  to.ResDateTime = from.ResDateTime;
}

// v = TLumExpressionResult::Boolean(b) (Float(f)) without the temporary.
inline void SetBooleanResult(TLumExpressionResult& v, bool b) {
  AssignResult(v, TLumExpressionResult{});
  v.ResBoolean = b;
}
inline void SetFloatResult(TLumExpressionResult& v, double f) {
  AssignResult(v, TLumExpressionResult{});
  v.ResultType = rtFloat;
  v.ResFloat = f;
}

namespace detail {
// The members AssignResult copies; a member added to the value record must
// be added there (and here).
struct TResultMembers {
  std::string s;
  TResultType t;
  bool b;
  int64_t i;
  double f;
  platform::Currency c;
  platform::TDateTime d;
};
static_assert(sizeof(TResultMembers) == sizeof(TLumExpressionResult));
}  // namespace detail

// "rtBoolean", "rtInteger", ... exactly as the enumeration members are named.
const char* ResultTypeName(TResultType t);
// Type letters B I F D S C (either case); anything else raises EExprParser
// "\"%s\" is not a valid return type indicator". Inline: function calls
// read their argument letters on every evaluation.
[[noreturn]] void RaiseNotAResultTypeLetter(char c);
inline TResultType CharToResultType(char c) {
  switch (c) {
    case 'B':
    case 'b':
      return rtBoolean;
    case 'I':
    case 'i':
      return rtInteger;
    case 'F':
    case 'f':
      return rtFloat;
    case 'D':
    case 'd':
      return rtDateTime;
    case 'S':
    case 's':
      return rtString;
    case 'C':
    case 'c':
      return rtCurrency;
    default:
      RaiseNotAResultTypeLetter(c);
  }
}
// Allowed type names joined by "," in enumeration order.
std::string ResultTypesText(TResultTypes types);

// Readers by run-time type. Numbers convert among themselves (integer to
// double exactly, currency to its decimal value, date-time as its day count);
// doubles reach integers only through the checked conversions. A value that
// cannot be read as asked (a string as a number, ...) raises EExprParser.
double ArgToFloat(const TLumExpressionResult& v);
int64_t ArgToInt(const TLumExpressionResult& v);
platform::TDateTime ArgToDateTime(const TLumExpressionResult& v);
platform::Currency ArgToCurrency(const TLumExpressionResult& v);
bool ArgToBool(const TLumExpressionResult& v);
const std::string& ArgToString(const TLumExpressionResult& v);

// Converts `v` in place to `target` when both are numeric types (integer,
// float, date-time, currency) or already equal; raises EExprParser otherwise.
// (ConvertResultType does the conversion; the inline test of ConvertResult
// spares a call when the types already agree, as they mostly do.)
void ConvertResultType(TLumExpressionResult& v, TResultType target);
inline void ConvertResult(TLumExpressionResult& v, TResultType target) {
  if (v.ResultType != target) ConvertResultType(v, target);
}

// Floating-point fault checks: the language raises instead of producing NaN
// or infinity from finite operands. NaN raises platform::EInvalidOp
// ("Invalid floating point operation"), an infinity platform::EInvalidOp
// ("Floating point overflow").
// Inline, as every floating-point operation asks; RaiseFloatFault raises
// for a value that is not finite.
[[noreturn]] void RaiseFloatFault(double r);
inline double CheckFloatResult(double r) {
  if (!std::isfinite(r)) [[unlikely]] {
    RaiseFloatFault(r);
  }
  return r;
}

}  // namespace lum::expr
