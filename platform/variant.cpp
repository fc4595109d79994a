/*
 * Turns a tagged value into the plain type the caller asks for, and orders two such values.
 * Conversions go by the type tag, read the storage field that belongs to it and end in CastError
 * when nothing fits. AsInteger is built on AsInt64, while AsDouble and AsDateTime share
 * TryNumericAsDouble and differ in the parser they use for text. VarCompareValue sits on top of
 * these conversions and picks the most exact common form of both sides.
 */
#include "platform/variant.h"

#include <cmath>
#include <limits>

#include "platform/checked.h"
#include "platform/textformat.h"

namespace lum::platform {

const char* VarTypeName(TVarType t) {
  switch (t) {
    case varEmpty:
      return "Empty";
    case varNull:
      return "Null";
    case varBoolean:
      return "Boolean";
    case varInteger:
      return "Integer";
    case varInt64:
      return "Int64";
    case varDouble:
      return "Double";
    case varCurrency:
      return "Currency";
    case varDate:
      return "Date";
    case varString:
      return "String";
    case varArray:
      return "Array";
  }
  return "Unknown";
}

// Declared noreturn, which is why the conversions below can end on this call without a return
// statement.
void TVariant::CastError(TVarType target) const {
  throw EVariantTypeCastError("Could not convert variant of type (%s) into type (%s)",
                              VarTypeName(FType), VarTypeName(target));
}

bool TVariant::IsNumeric() const {
  return FType == varInteger || FType == varInt64 || FType == varDouble || FType == varCurrency;
}

bool TVariant::AsBoolean() const {
  if (FType == varString && FString.empty()) return {};
  switch (FType) {
    case varEmpty:
      return false;
    case varBoolean:
    case varInteger:
    case varInt64:
    case varCurrency:
      // Currency keeps its raw value in FInt, so even the smallest amount, 0.0001 stored as 1,
      // counts as true.
      return FInt != 0;
    case varDouble:
    case varDate:
      return FDouble != 0.0;
    case varString: {
      bool b = false;
      if (TryStrToBool(FString, b)) return b;
      break;
    }
    default:
      break;
  }
  CastError(varBoolean);
}

namespace {

// Doubles go to integers rounded half to even; NaN, infinities and values
// outside the 64-bit range are overflows of the variant, not UB.
int64_t RoundDoubleToInt64(double d) {
  if (std::isnan(d) || std::isinf(d))
    throw EVariantOverflowError(
        "Overflow while converting variant of type (Double) into type (Int64)");
  // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
  // gives 4.
  double r = std::nearbyint(d);
  // The upper test is >= because 2^63 is already one too many, while -2^63 itself is a valid
  // int64_t.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0)
    throw EVariantOverflowError(
        "Overflow while converting variant of type (Double) into type (Int64)");
  return static_cast<int64_t>(r);
}

// Currency raw value (x 10000) to an integer, half to even.
int64_t RoundCurrencyToInt64(int64_t raw) {
  int64_t q = raw / Currency::Scale;
  int64_t r = raw % Currency::Scale;  // same sign as raw
  int64_t twice = r < 0 ? -2 * r : 2 * r;
  // Division truncates towards zero, so the size of the remainder decides whether to step away
  // from zero. Raw 25000 (2.5) is a tie on the even q = 2 and stays 2; raw 35000 goes to 4 and raw
  // -35000 to -4.
  if (twice > Currency::Scale || (twice == Currency::Scale && (q % 2) != 0)) q += raw < 0 ? -1 : 1;
  return q;
}

}  // namespace

int64_t TVariant::AsInt64() const {
  if (FType == varString && FString.empty()) return {};
  switch (FType) {
    case varEmpty:
      return 0;
    case varBoolean:
    case varInteger:
    case varInt64:
      return FInt;
    case varCurrency:
      return RoundCurrencyToInt64(FInt);
    case varDouble:
    case varDate:
      return RoundDoubleToInt64(FDouble);
    case varString: {
      int64_t i = 0;
      // The integer parser goes first because a double holds only 53 bits exactly and long numbers
      // would lose their last digits. Text such as "2.5" then goes through the float parser and is
      // rounded to 2.
      if (TryStrToInt64(FString, i)) return i;
      double d = 0;
      if (TryStrToFloat(FString, d)) return RoundDoubleToInt64(d);
      break;
    }
    default:
      break;
  }
  CastError(varInt64);
}

int32_t TVariant::AsInteger() const {
  int64_t v;
  // Null and arrays are turned away here so that the message names Integer; AsInt64 would name
  // Int64 as the target.
  if (FType == varNull || FType == varArray) CastError(varInteger);
  v = AsInt64();
  // The range is tested on the 64-bit value before narrowing, so 3000000000 raises an overflow
  // instead of wrapping to a negative number.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EVariantOverflowError("Overflow while converting variant of type (%s) into type (%s)",
                                VarTypeName(FType), VarTypeName(varInteger));
  return static_cast<int32_t>(v);
}

// Int64 values beyond 2^53 may be rounded to a nearby double here. When the result is false, out
// is left untouched.
bool TVariant::TryNumericAsDouble(double& out) const {
  switch (FType) {
    case varEmpty:
      out = 0.0;
      return true;
    case varBoolean:
    case varInteger:
    case varInt64:
      out = static_cast<double>(FInt);
      return true;
    case varCurrency:
      out = Currency::FromRaw(FInt).ToDouble();
      return true;
    case varDouble:
    case varDate:
      out = FDouble;
      return true;
    default:
      return false;
  }
}

double TVariant::AsDouble() const {
  double d = 0;
  if (FType == varString) {
    if (FString.empty() || TryStrToFloat(FString, d)) return d;
  } else if (TryNumericAsDouble(d)) {
    return d;
  }
  CastError(varDouble);
}

Currency TVariant::AsCurrency() const {
  // An EConvertError raised inside this block is reported as an overflow of the variant. CastError
  // stays outside it, for types and texts that have no currency form at all.
  try {
    switch (FType) {
      case varEmpty:
        return Currency{};
      case varBoolean:
      case varInteger:
      case varInt64:
        return Currency::FromInt(FInt);
      case varCurrency:
        return Currency::FromRaw(FInt);
      case varDouble:
      case varDate:
        return Currency::FromDouble(FDouble);
      case varString: {
        if (FString.empty()) return Currency{};
        Currency c;
        if (TryStrToCurr(FString, c)) return c;
        double d = 0;
        if (TryStrToFloat(FString, d)) return Currency::FromDouble(d);
        break;
      }
      default:
        break;
    }
  } catch (const EConvertError&) {
    throw EVariantOverflowError("Overflow while converting variant of type (%s) into type (%s)",
                                VarTypeName(FType), VarTypeName(varCurrency));
  }
  CastError(varCurrency);
}

TDateTime TVariant::AsDateTime() const {
  TDateTime dt = 0;
  if (FType == varString) {
    if (FString.empty() || TryStrToDateTime(FString, dt)) return dt;
  } else if (TryNumericAsDouble(dt)) {
    return dt;
  }
  CastError(varDate);
}

std::string TVariant::AsString() const {
  switch (FType) {
    case varEmpty:
    case varNull:
      return std::string();
    case varBoolean:
      return FInt != 0 ? "True" : "False";
    case varInteger:
    case varInt64:
      return IntToStr(FInt);
    case varCurrency:
      return CurrToStr(Currency::FromRaw(FInt));
    case varDouble:
      return FloatToStr(FDouble);
    case varDate:
      return DateTimeToStr(FDouble);
    case varString:
      return FString;
    default:
      break;
  }
  CastError(varString);
}

size_t TVariant::ArrayCount() const {
  if (FType != varArray) throw EVariantError("Variant is not an array");
  return FArray.size();
}

const TVariant& TVariant::ArrayItem(size_t index) const {
  if (FType != varArray) throw EVariantError("Variant is not an array");
  if (index >= FArray.size())
    throw ERangeError("Variant array index %d out of bounds", static_cast<int64_t>(index));
  return FArray[index];
}

const std::vector<TVariant>& TVariant::Items() const {
  if (FType != varArray) throw EVariantError("Variant is not an array");
  return FArray;
}

// Stricter than VarCompareValue: an Integer 1 and an Int64 1 differ here by their tag but compare
// as 0 there. Within one type, a NaN is not identical to itself.
bool TVariant::Identical(const TVariant& other) const {
  if (FType != other.FType) return false;
  switch (FType) {
    case varEmpty:
    case varNull:
      return true;
    case varDouble:
    case varDate:
      return FDouble == other.FDouble;
    case varString:
      return FString == other.FString;
    case varArray:
      if (FArray.size() != other.FArray.size()) return false;
      for (size_t i = 0; i < FArray.size(); ++i)
        if (!FArray[i].Identical(other.FArray[i])) return false;
      return true;
    default:
      return FInt == other.FInt;
  }
}

namespace {

// Compares rather than subtracts, since a - b can overflow for values of opposite sign.
int Sign(int64_t a, int64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}
int SignD(double a, double b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CompareText(const std::string& a, const std::string& b, bool caseInsensitive) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (caseInsensitive) {
      if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
      if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    }
    // The bytes are compared unsigned, so those from 0x80 up sort after ASCII whether or not char
    // is signed.
    if (x != y) return x < y ? -1 : 1;
  }
  return Sign(static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
}

bool IsExactOrdinal(const TVariant& v) {
  return v.IsOrdinal();
}

}  // namespace

// The order of the tests matters: AsDouble would raise for null and arrays, so both are settled
// before a number is read.
int VarCompareValue(const TVariant& a, const TVariant& b, bool caseInsensitive) {
  if (a.IsClear() || b.IsClear()) {
    if (a.IsClear() && b.IsClear()) return 0;
    return a.IsClear() ? -1 : 1;
  }
  if (a.IsArray() || b.IsArray()) {
    if (!(a.IsArray() && b.IsArray())) return a.IsArray() ? 1 : -1;
    const auto& x = a.Items();
    const auto& y = b.Items();
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i) {
      int c = VarCompareValue(x[i], y[i], caseInsensitive);
      if (c != 0) return c;
    }
    return Sign(static_cast<int64_t>(x.size()), static_cast<int64_t>(y.size()));
  }
  bool sa = a.VarType() == varString;
  bool sb = b.VarType() == varString;
  if (sa && sb) return CompareText(a.AsString(), b.AsString(), caseInsensitive);
  if (sa || sb) {
    // A text against a number: compare as numbers when the text reads as one.
    const TVariant& text = sa ? a : b;
    double d = 0;
    if (!TryStrToFloat(text.AsString(), d))
      return CompareText(a.AsString(), b.AsString(), caseInsensitive);
    // The parsed number must stay on the side its text came from, or the sign would flip. "10"
    // against 9 gives 1 here, whereas byte order would put "10" first.
    return sa ? SignD(d, b.AsDouble()) : SignD(a.AsDouble(), d);
  }
  // Ordinals skip the double path because 2^53 and 2^53 + 1 would become equal there.
  if (IsExactOrdinal(a) && IsExactOrdinal(b)) return Sign(a.AsInt64(), b.AsInt64());
  if (a.VarType() == varCurrency && b.VarType() == varCurrency)
    return Sign(a.AsCurrency().value, b.AsCurrency().value);
  return SignD(a.AsDouble(), b.AsDouble());
}

}  // namespace lum::platform
