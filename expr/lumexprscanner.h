// Tokenizer of the formula language. Works on 8-bit text, one byte per
// character; a NUL byte (or the end of the text) reads as end of text.
// Errors raise EExprScanner with the exact messages of the language.
#pragma once

#include <cstdint>
#include <string>

#include "expr/lumexprresult.h"

namespace lum::expr {

enum TTokenType : uint8_t {
  ttPlus,
  ttMinus,
  ttLessThan,
  ttLargerThan,
  ttEqual,
  ttDiv,
  ttMod,
  ttMul,
  ttLeft,
  ttRight,
  ttLessThanEqual,
  ttLargerThanEqual,
  ttUnequal,
  ttNumber,
  ttString,
  ttIdentifier,
  ttComma,
  ttAnd,
  ttOr,
  ttXor,
  ttTrue,
  ttFalse,
  ttNot,
  ttIf,
  ttCase,
  ttPower,
  ttEOF
};

// Token texts for diagnostics ("ttPlus", ...).
const char* TokenTypeName(TTokenType t);

class TLumExpressionScanner {
 public:
  TLumExpressionScanner() = default;
  virtual ~TLumExpressionScanner() = default;

  // Stores the text; Pos becomes 1 (0 for an empty text), the token is
  // cleared and its kind is ttEOF.
  virtual void SetSource(const std::string& text);
  const std::string& Source() const { return FSource; }

  // Reads the next token, stores and returns its kind. Afterwards Token()
  // holds its text (quotes removed) and Pos() the 1-based index of the first
  // character after it.
  TTokenType GetToken();

  const std::string& Token() const { return FToken; }
  TTokenType TokenType() const { return FTokenType; }
  int32_t Pos() const { return FPos; }

 private:
  char Cur() const { return FPos >= 1 && FPos <= LSource ? FSource[FPos - 1] : '\0'; }
  char Peek() const { return FPos + 1 <= LSource ? FSource[FPos] : '\0'; }
  void Next() { ++FPos; }
  TTokenType DoDelimiter();
  TTokenType DoString();
  TTokenType DoNumber(char kind);
  TTokenType DoIdentifier();

  std::string FSource;
  int32_t LSource = 0;
  int32_t FPos = 0;
  std::string FToken;
  TTokenType FTokenType = ttEOF;
};

// Number-token conversions, shared with the parser: a 64-bit integer from
// decimal digits or "$" hex, "&" octal, "%" binary text (hex, octal and
// binary take up to 64 bits, read as two's complement); a double from a
// decimal text with one optional '.' and an optional exponent.
bool TryTokenToInt64(const std::string& text, int64_t& out);
bool TryTokenToFloat(const std::string& text, double& out);

}  // namespace lum::expr
