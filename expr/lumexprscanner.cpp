/*
 * Cuts formula text into tokens, one for each GetToken call. GetToken skips blanks and picks a
 * reader by the first character; the reader collects the token in FToken and moves FPos past it.
 * SetSource must load a text first, as an unloaded scanner yields only ttEOF. The end of the text
 * reads as NUL, which is what stops the reading loops. Number text is also run through the two
 * conversions at the end, so a malformed number fails while scanning.
 */
#include "expr/lumexprscanner.h"

#include <charconv>

#include "platform/strutils.h"

namespace lum::expr {

namespace {

// TAB LF CR space % ( ) * + , - / < = > ^
bool IsWordDelimiter(char c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '%':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '^':
      return true;
    default:
      return false;
  }
}

// '%' ends a word but opens a binary number, so it must not reach DoDelimiter, which would take it
// for '^'.
bool IsDelimiterChar(char c) {
  return c != '%' && c != '\t' && c != '\n' && c != '\r' && c != ' ' && IsWordDelimiter(c);
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDecDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
  return IsDecDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Indexed by the token kind, so the order must match TTokenType entry for entry.
const char* const kTokenNames[] = {
    "ttPlus",    "ttMinus",  "ttLessThan", "ttLargerThan", "ttEqual",         "ttDiv",
    "ttMod",     "ttMul",    "ttLeft",     "ttRight",      "ttLessThanEqual", "ttLargerThanEqual",
    "ttUnequal", "ttNumber", "ttString",   "ttIdentifier", "ttComma",         "ttAnd",
    "ttOr",      "ttXor",    "ttTrue",     "ttFalse",      "ttNot",           "ttIf",
    "ttCase",    "ttPower",  "ttEOF"};

}  // namespace

const char* TokenTypeName(TTokenType t) {
  return static_cast<unsigned>(t) <= ttEOF ? kTokenNames[t] : "ttUnknown";
}

void TLumExpressionScanner::SetSource(const std::string& text) {
  FSource = text;
  // The position is 32-bit; a longer text is scanned as far as it reaches.
  LSource = text.size() > 0x7FFFFFF0u ? 0x7FFFFFF0 : static_cast<int32_t>(text.size());
  // Positions count from 1, and 0 marks an empty text, for which Cur returns NUL.
  FPos = LSource > 0 ? 1 : 0;
  FToken.clear();
  FTokenType = ttEOF;
}

TTokenType TLumExpressionScanner::GetToken() {
  FToken.clear();
  while (FPos <= LSource && FPos >= 1) {
    char c = Cur();
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
    Next();
  }
  char c = Cur();
  TTokenType t;
  // The position does not move here, so further calls keep returning ttEOF. A NUL byte inside the
  // text ends it in the same way.
  if (c == '\0') {
    t = ttEOF;
  } else if (IsDelimiterChar(c)) {
    t = DoDelimiter();
  } else if (c == '\'') {
    t = DoString();
  } else if (c == '$' || c == '&' || c == '%') {
    t = DoNumber(c);
  } else if (IsDecDigit(c) || c == '.') {
    // The kind '0' stands for decimal text. A leading point is let in so that .5 is a number; a
    // lone point is refused later by the conversion.
    t = DoNumber('0');
  } else if (IsLetter(c) || c == '"') {
    t = DoIdentifier();
  } else {
    throw EExprScanner("Unknown character at pos %d: \"%s\"", FPos, std::string(1, c));
  }
  // Set only on success: after an exception the kind is still that of the previous token, while
  // FToken may hold part of the new one.
  FTokenType = t;
  return t;
}

TTokenType TLumExpressionScanner::DoDelimiter() {
  char d = Cur();
  FToken += d;
  Next();
  if (d == '<' || d == '>') {
    // "<=", "<>" and ">=" are the two-character operators; ">>" stays two tokens.
    char c = Cur();
    if (c == '=' || (c == '>' && d == '<')) {
      FToken += c;
      Next();
      if (d == '>') return ttLargerThanEqual;
      return c == '>' ? ttUnequal : ttLessThanEqual;
    }
  }
  switch (d) {
    case '(':
      return ttLeft;
    case ')':
      return ttRight;
    case '*':
      return ttMul;
    case '+':
      return ttPlus;
    case ',':
      return ttComma;
    case '-':
      return ttMinus;
    case '/':
      return ttDiv;
    case '<':
      return ttLessThan;
    case '=':
      return ttEqual;
    case '>':
      return ttLargerThan;
    default:
      return ttPower;  // '^', the last delimiter character
  }
}

TTokenType TLumExpressionScanner::DoString() {
  Next();  // opening quote
  for (;;) {
    char c = Cur();
    if (c == '\0') throw EExprScanner("Unterminated string");
    if (c == '\'') {
      // A doubled quote stands for one quote character: 'it''s' yields it's. One quote is stored
      // and both are skipped; a quote without a twin closes the string.
      if (Peek() != '\'') break;
      FToken += '\'';
      Next();
      Next();
      continue;
    }
    FToken += c;
    Next();
  }
  Next();  // closing quote
  return ttString;
}

TTokenType TLumExpressionScanner::DoNumber(char kind) {
  char prev = '\0';
  for (char c = Cur(); c != '\0'; c = Cur()) {
    if (IsWordDelimiter(c)) {
      // Some delimiters belong to the number. In 1E-5 the '-' follows E and is kept, while in 1-5
      // it follows a digit and ends the token. For binary text the opening '%' is itself a
      // delimiter, so it passes only while prev is still NUL.
      bool stop;
      switch (kind) {
        case '0':
          stop = !(prev == 'E' || prev == '+' || prev == '-');
          break;
        case '%':
          stop = prev != '\0';
          break;
        default:
          stop = true;
          break;
      }
      if (stop) break;
    }
    // This looks at single characters, not at the whole shape: 1.2.3 and 1E5E3 pass here and are
    // refused by TryTokenToFloat below.
    bool valid;
    switch (kind) {
      case '$':
        valid = IsHexDigit(c) || (c == '$' && FToken.empty());
        break;
      case '&':
        valid = (c >= '0' && c <= '7') || (c == '&' && FToken.empty());
        break;
      case '%':
        valid = c == '0' || c == '1' || (c == '%' && FToken.empty());
        break;
      default:
        valid = IsDecDigit(c) || c == '.' || ((c == 'E' || c == 'e') && !FToken.empty()) ||
                ((c == '+' || c == '-') && !FToken.empty() && prev == 'E');
        break;
    }
    if (!valid) throw EExprScanner("Unexpected character in number : %s", std::string(1, c));
    FToken += c;
    // Stored in upper case so that the exponent tests above need to compare with 'E' alone.
    prev = Upper(c);
    Next();
  }
  // The converted value is dropped; only success counts, since the token is handed on as text. A
  // bare "$" has no digits and fails here.
  bool ok;
  if (kind == '0') {
    double d;
    ok = TryTokenToFloat(FToken, d);
  } else {
    int64_t i;
    ok = TryTokenToInt64(FToken, i);
  }
  if (!ok) throw EExprScanner("Invalid numerical value : %s", FToken);
  return ttNumber;
}

TTokenType TLumExpressionScanner::DoIdentifier() {
  // Quoted parts may contain delimiters and join the text around them: a."b c".d becomes the
  // single identifier a.b c.d.
  for (char c = Cur(); c != '\0' && !IsWordDelimiter(c); c = Cur()) {
    if (c == '"') {
      Next();
      for (;;) {
        char q = Cur();
        if (q == '\0') throw EExprScanner("Unterminated quoted identifier: %s", FToken);
        Next();
        if (q == '"') break;
        FToken += q;
      }
    } else {
      FToken += c;
      Next();
    }
  }
  // Keywords match in any case, but FToken keeps the spelling of the source.
  std::string s = platform::LowerCase(FToken);
  if (s == "or") return ttOr;
  if (s == "xor") return ttXor;
  if (s == "and") return ttAnd;
  if (s == "true") return ttTrue;
  if (s == "false") return ttFalse;
  if (s == "not") return ttNot;
  if (s == "if") return ttIf;
  if (s == "case") return ttCase;
  if (s == "mod") return ttMod;
  return ttIdentifier;
}

bool TryTokenToInt64(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  unsigned base = 10;
  size_t i = 0;
  switch (text[0]) {
    case '$':
      base = 16;
      i = 1;
      break;
    case '&':
      base = 8;
      i = 1;
      break;
    case '%':
      base = 2;
      i = 1;
      break;
    default:
      break;
  }
  if (i >= text.size()) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else
      return false;
    // Refuses digits too large for the base, such as 8 after "&" or A in decimal text.
    if (d >= base) return false;
    // Tested before multiplying, as the product would wrap around. In decimal with v =
    // 1844674407370955161, the digit 5 just fits as the largest 64-bit value, while 6 is refused.
    if (v > (UINT64_MAX - d) / base) return false;
    v = v * base + d;
  }
  // Decimal text must fit the signed range; the prefixed forms may use all 64 bits.
  if (base == 10 && v > static_cast<uint64_t>(INT64_MAX)) return false;
  // Prefixed text with the top bit set turns negative: $FFFFFFFFFFFFFFFF gives -1. On failure the
  // output is left untouched.
  out = static_cast<int64_t>(v);
  return true;
}

bool TryTokenToFloat(const std::string& text, double& out) {
  // digits [ '.' digits ] [ ('E'|'e') ['+'|'-'] digits ], at least one mantissa digit.
  size_t i = 0, n = text.size();
  // Counts digits on both sides of the point, so "5." and ".5" pass but "." does not.
  size_t mant = 0;
  while (i < n && IsDecDigit(text[i])) ++i, ++mant;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDecDigit(text[i])) ++i, ++mant;
  }
  if (mant == 0) return false;
  bool negExp = false;
  if (i < n && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) negExp = text[i++] == '-';
    size_t e = 0;
    while (i < n && IsDecDigit(text[i])) ++i, ++e;
    if (e == 0) return false;
  }
  // The whole text must fit the grammar before from_chars sees it, because from_chars alone would
  // also accept a minus sign, "inf" or "nan".
  if (i != n) return false;
  double d = 0;
  auto res = std::from_chars(text.data(), text.data() + n, d);
  // from_chars reports too large and too small with the same code, so the exponent's sign decides:
  // 1E400 fails, 1E-400 gives 0.
  if (res.ec == std::errc::result_out_of_range) {
    if (!negExp) return false;  // too large for a double
    d = 0.0;                    // too small: underflows to zero
  } else if (res.ec != std::errc() || res.ptr != text.data() + n) {
    return false;
  }
  out = d;
  return true;
}

}  // namespace lum::expr
