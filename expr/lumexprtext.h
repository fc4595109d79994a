// Plain-text and JSON forms of formula results, as the command-line tool
// prints them, and the NAME=TYPE:VALUE variable form it reads.
#pragma once

#include <string>

#include "expr/lumexprpars.h"

namespace lum::expr {

// Boolean True/False, integer in decimal, float in the general form (15
// significant digits, '.'), currency with up to 4 decimals, date-time as
// yyyy-mm-dd hh:nn:ss.zzz, string unchanged.
std::string ResultValueText(const TLumExpressionResult& r);
// {"type": "rtFloat", "value": 1.5}; strings and date-times as JSON strings.
std::string ResultJson(const TLumExpressionResult& r);
// JSON string literal of 8-bit text (bytes >= 0x80 are copied unchanged).
std::string JsonQuote(const std::string& s);

// Adds a variable from "NAME=T:VALUE" (T one of B I F D S C) to `defs`.
// Boolean values are true/false in any case or a number; numbers use '.';
// date-times are yyyy-mm-dd[ hh:nn[:ss[.zzz]]]. Raises EExprParser for a
// malformed text and the platform's EConvertError for a bad value.
TLumExprIdentifierDef* AddVariableFromText(TLumExprIdentifierDefs& defs,
                                           const std::string& definition);

}  // namespace lum::expr
