/*
 * Writes a result as plain text or as a small JSON object, and creates a variable from a
 * NAME=TYPE:VALUE text. ResultJson reuses the plain text for several types and decides by type
 * whether it needs quotes. AddVariableFromText stores the new variable in the caller's collection
 * and returns its definition.
 */
#include "expr/lumexprtext.h"

#include <cmath>

#include "platform/strutils.h"
#include "platform/textformat.h"

namespace lum::expr {

std::string ResultValueText(const TLumExpressionResult& r) {
  switch (r.ResultType) {
    case rtBoolean:
      return r.ResBoolean ? "True" : "False";
    case rtInteger:
      return platform::IntToStr(r.ResInteger);
    case rtFloat:
      return platform::FloatToStr(r.ResFloat);
    case rtDateTime:
      return platform::FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", r.ResDateTime);
    case rtString:
      return r.ResString;
    case rtCurrency:
      return platform::CurrToStr(r.ResCurrency);
  }
  return std::string();
}

std::string JsonQuote(const std::string& s) {
  return platform::JsonQuote(s);
}

std::string ResultJson(const TLumExpressionResult& r) {
  std::string value;
  switch (r.ResultType) {
    case rtBoolean:
      value = r.ResBoolean ? "true" : "false";
      break;
    case rtInteger:
      value = platform::IntToStr(r.ResInteger);
      break;
    case rtFloat:
      // JSON has no literal for NaN or infinity, so those are written as quoted strings.
      value = std::isfinite(r.ResFloat) ? ResultValueText(r) : JsonQuote(ResultValueText(r));
      break;
    case rtCurrency:
      value = ResultValueText(r);
      break;
    case rtDateTime:
    case rtString:
      value = JsonQuote(ResultValueText(r));
      break;
  }
  return std::string("{\"type\": \"") + ResultTypeName(r.ResultType) + "\", \"value\": " + value +
         "}";
}

TLumExprIdentifierDef* AddVariableFromText(TLumExprIdentifierDefs& defs,
                                           const std::string& definition) {
  // The first '=' splits the text, so a value may contain more of them: s=S:a=b has the value a=b.
  // In x=I:42 it is at index 1, the type letter at 2 and the colon at 3. The length test keeps
  // both reads in range and still allows an empty value.
  size_t eq = definition.find('=');
  if (eq == std::string::npos || eq == 0 || definition.size() < eq + 3 || definition[eq + 2] != ':')
    throw EExprParser("Invalid variable \"%s\": expected NAME=TYPE:VALUE", definition);
  std::string name = definition.substr(0, eq);
  TResultType type = CharToResultType(definition[eq + 1]);
  std::string text = definition.substr(eq + 3);
  // The value is converted before the Add call, so text that raises during conversion adds no
  // variable.
  switch (type) {
    case rtBoolean:
      return defs.AddBooleanVariable(name, platform::StrToBool(text));
    case rtInteger:
      return defs.AddIntegerVariable(name, platform::StrToInt64(text));
    case rtFloat:
      return defs.AddFloatVariable(name, platform::StrToFloat(text, FileFormatSettings()));
    case rtDateTime:
      return defs.AddDateTimeVariable(name, platform::StrToDateTime(text, FileFormatSettings()));
    case rtString:
      return defs.AddStringVariable(name, text);
    case rtCurrency:
      return defs.AddCurrencyVariable(name, platform::StrToCurr(text, FileFormatSettings()));
  }
  return nullptr;
}

}  // namespace lum::expr
