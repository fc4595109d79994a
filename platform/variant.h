// TVariant: the tagged value that dataset fields and report data sources hand
// around: empty, null, or a boolean, 32/64-bit integer, double, currency,
// date-time, 8-bit string or a one-dimensional array of variants.
//
// Conversions follow the classic variant rules and are locale-free (they use
// DefaultFormatSettings):
//   - empty converts to false, 0, 0.0, the zero date, 0 currency or "";
//   - null converts only to text (VarToStr gives ""); every other conversion
//     of null raises EVariantTypeCastError;
//   - a text converts to a number, date or boolean only when it reads as
//     one; the empty text counts as empty (false, 0, 0.0, the zero date), so
//     that a value that was never filled in reads as zero rather than failing;
//   - doubles and currencies go to integers by rounding half to even, out of
//     range values raise EVariantOverflowError.
// Failed conversions raise EVariantTypeCastError, "Could not convert variant
// of type (%s) into type (%s)".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/currency.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"

namespace lum::platform {

LUM_DECLARE_EXCEPTION(EVariantError, Exception);
LUM_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
LUM_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);

enum TVarType : uint8_t {
  varEmpty,
  varNull,
  varBoolean,
  varInteger,  // 32-bit signed
  varInt64,
  varDouble,
  varCurrency,
  varDate,
  varString,
  varArray
};

// "Empty", "Null", "Boolean", "Integer", "Int64", "Double", "Currency",
// "Date", "String", "Array".
const char* VarTypeName(TVarType t);

class TVariant {
 public:
  TVariant() = default;  // empty
  TVariant(bool v) : FType(varBoolean) { FInt = v ? 1 : 0; }
  TVariant(int32_t v) : FType(varInteger), FInt(v) {}
  TVariant(int64_t v) : FType(varInt64), FInt(v) {}
  TVariant(double v) : FType(varDouble), FDouble(v) {}
  TVariant(Currency v) : FType(varCurrency), FInt(v.value) {}
  TVariant(std::string v) : FType(varString), FString(std::move(v)) {}
  TVariant(const char* v) : FType(varString), FString(v) {}
  TVariant(std::string_view v) : FType(varString), FString(v) {}

  static TVariant Null() {
    TVariant v;
    v.FType = varNull;
    return v;
  }
  static TVariant FromDateTime(TDateTime dt) {
    TVariant v;
    v.FType = varDate;
    v.FDouble = dt;
    return v;
  }
  static TVariant FromArray(std::vector<TVariant> items) {
    TVariant v;
    v.FType = varArray;
    v.FArray = std::move(items);
    return v;
  }

  TVarType VarType() const { return FType; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsNull() const { return FType == varNull; }
  // Empty or null.
  bool IsClear() const { return FType == varEmpty || FType == varNull; }
  bool IsArray() const { return FType == varArray; }
  bool IsNumeric() const;  // integer, int64, double or currency
  bool IsOrdinal() const { return FType == varBoolean || FType == varInteger || FType == varInt64; }

  // Conversions (see the header comment for the rules).
  bool AsBoolean() const;
  int32_t AsInteger() const;  // EVariantOverflowError when outside 32 bits
  int64_t AsInt64() const;
  double AsDouble() const;
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  // Text form; null gives "" (as VarToStr does).
  std::string AsString() const;

  // Array access; EVariantError ("Variant is not an array") for other types,
  // ERangeError for an index outside the array.
  size_t ArrayCount() const;
  const TVariant& ArrayItem(size_t index) const;
  const std::vector<TVariant>& Items() const;

  // Same type and same value (doubles bitwise equal as numbers; arrays item by item).
  bool Identical(const TVariant& other) const;

 private:
  [[noreturn]] void CastError(TVarType target) const;
  // The value of a non-text variant as a double; false for text, null and arrays.
  bool TryNumericAsDouble(double& out) const;

  TVarType FType = varEmpty;
  int64_t FInt = 0;      // boolean, integer, int64, raw currency
  double FDouble = 0.0;  // double, date
  std::string FString;
  std::vector<TVariant> FArray;
};

// Free-function spellings of the conversions.
inline bool VarToBool(const TVariant& v) {
  return v.AsBoolean();
}
inline int64_t VarToInt64(const TVariant& v) {
  return v.AsInt64();
}
inline double VarToDouble(const TVariant& v) {
  return v.AsDouble();
}
inline Currency VarToCurrency(const TVariant& v) {
  return v.AsCurrency();
}
inline TDateTime VarToDateTime(const TVariant& v) {
  return v.AsDateTime();
}
inline std::string VarToStr(const TVariant& v) {
  return v.AsString();
}
inline bool VarIsNull(const TVariant& v) {
  return v.IsNull();
}
inline bool VarIsEmpty(const TVariant& v) {
  return v.IsEmpty();
}

// Value comparison as used when matching keys: -1, 0 or 1.
//   - null/empty sort before every other value, and equal each other;
//   - two texts compare byte by byte (ASCII case folded when asked);
//   - a text against a non-text compares as numbers when the text reads as
//     a number, otherwise both sides compare as text;
//   - integers and booleans compare exactly, two currencies exactly, anything
//     else as doubles.
// Arrays compare item by item, a shorter prefix first; an array sorts after
// any single value.
int VarCompareValue(const TVariant& a, const TVariant& b, bool caseInsensitive = false);
inline bool VarSameValue(const TVariant& a, const TVariant& b) {
  return VarCompareValue(a, b) == 0;
}

}  // namespace lum::platform
