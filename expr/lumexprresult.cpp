/*
 * Reads a value record by its run-time type and converts it among the four numeric kinds: integer,
 * float, date-time and currency. The ArgTo... readers look at ResultType first, so they touch only
 * the member in use, and they raise EExprParser through CannotRead when no conversion exists.
 * ConvertResultType is built on the numeric readers and writes the new member and type back into
 * the record.
 */
#include "expr/lumexprresult.h"

#include <cmath>

#include "platform/checked.h"

namespace lum::expr {

namespace {
const char* const kTypeNames[ResultTypeCount] = {"rtBoolean",  "rtInteger", "rtFloat",
                                                 "rtDateTime", "rtString",  "rtCurrency"};

// Names the held type first: a string asked for as a float gives "Cannot use a value of type
// rtString as rtFloat".
[[noreturn]] void CannotRead(const TLumExpressionResult& v, TResultType asked) {
  throw EExprParser("Cannot use a value of type %s as %s", ResultTypeName(v.ResultType),
                    ResultTypeName(asked));
}
}  // namespace

const char* ResultTypeName(TResultType t) {
  // A value beyond the enumeration, such as 6, must not index the table, so it gives "rtUnknown".
  unsigned i = static_cast<unsigned>(t);
  return i < ResultTypeCount ? kTypeNames[i] : "rtUnknown";
}

void RaiseNotAResultTypeLetter(char c) {
  throw EExprParser("\"%s\" is not a valid return type indicator", std::string(1, c));
}

std::string ResultTypesText(TResultTypes types) {
  std::string s;
  for (int i = 0; i < ResultTypeCount; ++i) {
    auto t = static_cast<TResultType>(i);
    if (!types.Contains(t)) continue;
    // The comma goes before a name unless it is the first, so integer and string give
    // "rtInteger,rtString" and an empty set gives an empty text.
    if (!s.empty()) s += ',';
    s += kTypeNames[i];
  }
  return s;
}

double ArgToFloat(const TLumExpressionResult& v) {
  switch (v.ResultType) {
    case rtInteger:
      return static_cast<double>(v.ResInteger);
    case rtCurrency:
      return v.ResCurrency.ToDouble();
    case rtFloat:
      return v.ResFloat;
    case rtDateTime:
      return v.ResDateTime;
    default:
      CannotRead(v, rtFloat);
  }
}

int64_t ArgToInt(const TLumExpressionResult& v) {
  switch (v.ResultType) {
    case rtInteger:
      return v.ResInteger;
    case rtFloat:
      return platform::Trunc64(v.ResFloat);
    case rtDateTime:
      return platform::Trunc64(v.ResDateTime);
    case rtCurrency:
      // The division drops the fraction toward zero: 1.5 gives 1 and -1.5 gives -1.
      return v.ResCurrency.value / platform::Currency::Scale;
    default:
      CannotRead(v, rtInteger);
  }
}

platform::TDateTime ArgToDateTime(const TLumExpressionResult& v) {
  switch (v.ResultType) {
    case rtDateTime:
      return v.ResDateTime;
    case rtFloat:
      return v.ResFloat;
    case rtInteger:
      return static_cast<double>(v.ResInteger);
    case rtCurrency:
      return v.ResCurrency.ToDouble();
    default:
      CannotRead(v, rtDateTime);
  }
}

platform::Currency ArgToCurrency(const TLumExpressionResult& v) {
  switch (v.ResultType) {
    case rtCurrency:
      return v.ResCurrency;
    case rtInteger:
      return platform::Currency::FromInt(v.ResInteger);
    case rtFloat:
      return platform::Currency::FromDouble(v.ResFloat);
    case rtDateTime:
      return platform::Currency::FromDouble(v.ResDateTime);
    default:
      CannotRead(v, rtCurrency);
  }
}

bool ArgToBool(const TLumExpressionResult& v) {
  if (v.ResultType != rtBoolean) CannotRead(v, rtBoolean);
  return v.ResBoolean;
}

const std::string& ArgToString(const TLumExpressionResult& v) {
  if (v.ResultType != rtString) CannotRead(v, rtString);
  return v.ResString;
}

void ConvertResultType(TLumExpressionResult& v, TResultType target) {
  if (v.ResultType == target) return;
  switch (target) {
    case rtInteger:
      v.ResInteger = ArgToInt(v);
      break;
    case rtFloat:
      v.ResFloat = ArgToFloat(v);
      break;
    case rtDateTime:
      v.ResDateTime = ArgToDateTime(v);
      break;
    case rtCurrency:
      v.ResCurrency = ArgToCurrency(v);
      break;
    default:
      CannotRead(v, target);
  }
  // The type changes last because the readers above go by the old one. If a reader raises, the
  // record keeps its former type and value.
  v.ResultType = target;
}

void RaiseFloatFault(double r) {
  if (std::isnan(r)) throw platform::EInvalidOp("Invalid floating point operation");
  throw platform::EInvalidOp("Floating point overflow");
}

}  // namespace lum::expr
