// Built-in operators and functions of the DBF expression language.
// Integer arithmetic is done in 64 bits and checked against the result type;
// text positions and counts are clamped to the text.
#include <charconv>
#include <cmath>
#include <limits>

#include "dbf/dbf_prscore.h"
#include "platform/datetime.h"
#include "platform/strutils.h"

namespace lum::dbf {

namespace {

// Evaluation routines of the expression language and the code that registers them as words.
// AddBuiltinWords adds one overload per pattern of argument types, and the result type of the
// chosen overload tells a shared routine such as FuncArith which form to compute. A routine reads
// the value buffers of its node's arguments and writes only its own node's buffer, so the
// arguments must be evaluated first and value.type must already be set. Case and partial matching
// are template parameters fixed at registration, so no routine looks up a setting while it runs.
constexpr const char* kDivByZero = "Division by zero in expression";
constexpr const char* kOverflow = "Integer overflow in expression";

// Widens either integer type for mixed arithmetic and comparisons. A 64-bit integer beyond 2^53
// may be rounded here, which is why pure integer operands take a separate path.
double AsFloat(const TExprValue& v) {
  return (v.type == etFloat || v.type == etDateTime) ? v.f : static_cast<double>(v.i);
}
bool IsInt(const TExprValue& v) {
  return v.type == etInteger || v.type == etLargeInt;
}

// Stores an integer result after the 32-bit range check. For an etInteger node 2147483647 + 1
// arrives as 2147483648 and raises; an etLargeInt node stores the same value.
void SetInt(TExprNode& n, int64_t v) {
  if (n.value.type == etInteger &&
      (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()))
    throw EParserException(kOverflow);
  n.value.i = v;
}

// Arithmetic: the node's result type (from its overload) decides the form.
enum TArith { aAdd, aSub, aMul, aDiv };

template <TArith Op>
void FuncArith(TExprNode& n) {
  const TExprValue& a = n.Arg(0);
  const TExprValue& b = n.Arg(1);
  if (n.value.type == etFloat) {
    double x = AsFloat(a), y = AsFloat(b);
    switch (Op) {
      case aAdd:
        n.value.f = x + y;
        break;
      case aSub:
        n.value.f = x - y;
        break;
      case aMul:
        n.value.f = x * y;
        break;
      case aDiv:
        // Negative zero compares equal to 0 as well, so it raises too.
        if (y == 0) throw EParserException(kDivByZero);
        n.value.f = x / y;
        break;
    }
    return;
  }
  int64_t x = a.i, y = b.i, r = 0;
  bool overflow = false;
  switch (Op) {
    case aAdd:
      // The builtin reports a 64-bit overflow instead of running into undefined signed arithmetic.
      // Two 32-bit operands cannot overflow here; their range is checked by SetInt at the end.
      overflow = __builtin_add_overflow(x, y, &r);
      break;
    case aSub:
      overflow = __builtin_sub_overflow(x, y, &r);
      break;
    case aMul:
      overflow = __builtin_mul_overflow(x, y, &r);
      break;
    case aDiv:
      if (y == 0) throw EParserException(kDivByZero);
      // The one quotient that does not fit 64 bits: it would be 2^63, and the division itself is
      // undefined in C++, so it must be caught before dividing.
      if (x == std::numeric_limits<int64_t>::min() && y == -1) {
        overflow = true;
      } else {
        // Integer division drops the fraction towards zero: 7/2 gives 3 and -7/2 gives -3. A
        // fractional result needs a float operand, which selects another overload.
        r = x / y;
      }
      break;
  }
  if (overflow) throw EParserException(kOverflow);
  SetInt(n, r);
}

void FuncConcat(TExprNode& n) {
  n.value.s = n.Arg(0).s;
  n.value.s += n.Arg(1).s;
}

void FuncNegate(TExprNode& n) {
  const TExprValue& a = n.Arg(0);
  if (n.value.type == etFloat) {
    n.value.f = -a.f;
    return;
  }
  // This test must precede the negation, as the lowest 64-bit value has no positive counterpart.
  // The lowest 32-bit value negates correctly in 64 bits and is then refused by SetInt.
  if (a.i == std::numeric_limits<int64_t>::min()) throw EParserException(kOverflow);
  SetInt(n, -a.i);
}

// Comparisons.
enum TCmp { cEq, cLt, cGt, cLe, cGe, cNe };

// Turns a three-way result (negative, zero, positive) into the answer of one operator, so numbers
// and texts share the same operator logic.
template <TCmp Op>
bool ApplyCmp(int c) {
  switch (Op) {
    case cEq:
      return c == 0;
    case cLt:
      return c < 0;
    case cGt:
      return c > 0;
    case cLe:
      return c <= 0;
    case cGe:
      return c >= 0;
    case cNe:
      return c != 0;
  }
  return false;
}

template <TCmp Op>
void FuncNumCmp(TExprNode& n) {
  const TExprValue& a = n.Arg(0);
  const TExprValue& b = n.Arg(1);
  int c;
  if (IsInt(a) && IsInt(b)) {
    // Compared as integers, since 9007199254740993 and 9007199254740992 would become equal as
    // doubles. Subtracting instead could overflow.
    c = a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
  } else {
    double x = AsFloat(a), y = AsFloat(b);
    // Without this branch a NaN would fail both < and > below, give 0 and count as equal.
    if (std::isnan(x) || std::isnan(y)) {
      n.value.b = Op == cNe;  // unordered: only "different" holds
      return;
    }
    c = x < y ? -1 : x > y ? 1 : 0;
  }
  n.value.b = ApplyCmp<Op>(c);
}

int CompareTexts(const std::string& a, const std::string& b, bool ci) {
  int c = ci ? platform::CompareText(a, b) : a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool TextEquals(const std::string& a, const std::string& b, bool ci) {
  return CompareTexts(a, b, ci) == 0;
}

// Partial "=": the right text is a pattern with an asterisk at its start,
// its end or both.
bool PartialEquals(const std::string& s, const std::string& pat, bool ci) {
  const size_t n = pat.size();
  bool lead = n >= 1 && pat.front() == '*';
  bool trail = n >= 2 && pat.back() == '*';
  if (n == 1 && lead) trail = false;
  std::string ls = ci ? platform::UpperCase(s) : s;
  std::string lp = ci ? platform::UpperCase(pat) : pat;
  // "*AB*" searches for "AB" anywhere in the text. For "**" the middle is empty, which is found in
  // every text.
  if (lead && trail) {
    return ls.find(lp.substr(1, n - 2)) != std::string::npos;
  }
  if (lead) {
    std::string tail = lp.substr(1);
    // The size test must come first, because the unsigned subtraction would wrap for a text
    // shorter than the tail. A lone "*" has an empty tail and matches every text.
    return ls.size() >= tail.size() && ls.compare(ls.size() - tail.size(), tail.size(), tail) == 0;
  }
  if (trail) {
    std::string head = lp.substr(0, n - 1);
    return ls.compare(0, head.size(), head) == 0 && ls.size() >= head.size();
  }
  // An asterisk inside the pattern has no special meaning: "A*B" equals only that literal text,
  // subject to case.
  return TextEquals(s, pat, ci);
}

template <TCmp Op, bool CI, bool PM>
void FuncStrCmp(TExprNode& n) {
  const std::string& a = n.Arg(0).s;
  const std::string& b = n.Arg(1).s;
  // Asterisks count only for "=" with partial matching on; the other operators compare the whole
  // texts.
  if (Op == cEq && PM) {
    n.value.b = PartialEquals(a, b, CI);
    return;
  }
  n.value.b = ApplyCmp<Op>(CompareTexts(a, b, CI));
}

void FuncNot(TExprNode& n) {
  n.value.b = !n.Arg(0).b;
}
void FuncAnd(TExprNode& n) {
  // No operand is evaluated here: the && only skips reading a buffer that is already filled.
  n.value.b = n.Arg(0).b && n.Arg(1).b;
}
void FuncOr(TExprNode& n) {
  n.value.b = n.Arg(0).b || n.Arg(1).b;
}

// STR(number [, width [, decimals]]): fixed notation, right-aligned, cut to
// the width. Width and decimals are clamped to sensible bounds so a hostile
// expression cannot ask for gigabytes.
constexpr int kMaxStrWidth = 255;
constexpr int kMaxStrDecimals = 30;

void FuncStr(TExprNode& n) {
  // The registered minimum is one argument, so width and decimals may be absent and must be tested
  // by args.size() before Arg is used.
  int64_t width = n.args.size() > 1 ? n.Arg(1).i : 18;
  int64_t decimals = n.args.size() > 2 ? n.Arg(2).i : 0;
  width = std::clamp<int64_t>(width, 0, kMaxStrWidth);
  decimals = std::clamp<int64_t>(decimals, 0, kMaxStrDecimals);
  const TExprValue& v = n.Arg(0);
  std::string text;
  if (IsInt(v)) {
    text = GetStrFromInt64(v.i);
    // An integer has only zeros to show after the point: STR(5, 6, 2) builds "5.00" and is then
    // padded to "  5.00".
    if (decimals > 0) text += "." + std::string(static_cast<size_t>(decimals), '0');
  } else {
    char buf[400];
    // The largest double has 309 digits before the point; with sign, point and 30 decimals that
    // makes 341 characters, so buf holds them. Raising kMaxStrDecimals means checking this size
    // again.
    auto r = std::to_chars(buf, buf + sizeof buf, v.f, std::chars_format::fixed,
                           static_cast<int>(decimals));
    text = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
  }
  const size_t w = static_cast<size_t>(width);
  // Cutting drops characters from the right: STR(12345, 3) gives "123".
  if (text.size() > w) {
    text.resize(w);
  } else {
    text.insert(0, w - text.size(), ' ');
  }
  n.value.s = std::move(text);
}

void FuncLeft(TExprNode& n) {
  const std::string& s = n.Arg(0).s;
  int64_t count = n.Arg(1).i;
  if (count <= 0) {
    n.value.s.clear();
  } else {
    // A count beyond the end takes the whole text: LEFT("ABC", 10) gives "ABC".
    n.value.s = s.substr(0, static_cast<size_t>(std::min<int64_t>(count, s.size())));
  }
}

void FuncSubstr(TExprNode& n) {
  const std::string& s = n.Arg(0).s;
  int64_t start = n.Arg(1).i;
  int64_t count = n.args.size() > 2 ? n.Arg(2).i : static_cast<int64_t>(s.size());
  // A start below 1 moves to the first character without shortening the count.
  if (start < 1) start = 1;
  const int64_t len = static_cast<int64_t>(s.size());
  if (start > len || count <= 0) {
    n.value.s.clear();
    return;
  }
  // With start already known to be within the text, at least one character remains.
  // SUBSTR("ABCDE", 4, 10) has 5 - 4 + 1 = 2 left and gives "DE".
  count = std::min(count, len - start + 1);
  n.value.s = s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

void FuncDtos(TExprNode& n) {
  double d = n.Arg(0).f;
  // An empty date (0) and values outside the calendar give blanks.
  if (!(d >= -693593.0 && d < 2958466.0) || d == 0) {
    // NaN ends here too, because the range test above is written as a negation. Eight blanks keep
    // the result as wide as a real date.
    n.value.s = "        ";
    return;
  }
  // Before 1899-12-30 a date-time counts its days back and adds the time of
  // day as a positive fraction (-1.25 is 1899-12-29 06:00), so the day is
  // not the floor of the value: the platform splits it.
  int64_t days, ms;
  platform::DateTimeToDaysMSecs(d, days, ms);
  int y, m, dd;
  DaysToDate(days, y, m, dd);
  // Zero padding gives eight digits, so text order is date order: day 1 becomes "18991231".
  n.value.s = GetStrFromInt_Width(y, 4, '0') + GetStrFromInt_Width(m, 2, '0') +
              GetStrFromInt_Width(dd, 2, '0');
}

void FuncUpper(TExprNode& n) {
  n.value.s = n.Arg(0).s;
  for (char& c : n.value.s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void FuncLower(TExprNode& n) {
  n.value.s = n.Arg(0).s;
  for (char& c : n.value.s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

struct Adder {
  std::vector<std::unique_ptr<TExprWord>>& list;
  // Appends one overload. The reference stays valid while the list grows, since the word lives on
  // the heap; callers use it to set prefix.
  TExprWord& Add(const char* name, const char* spec, int minArgs, TExpressionType result,
                 TExprFunc f, int prec = 0, const char* shortName = "") {
    auto w = std::make_unique<TExprWord>();
    w->kind = wkFunction;
    w->name = name;
    w->shortName = shortName;
    w->typeSpec = spec;
    w->minArgs = minArgs;
    w->resultType = result;
    w->func = f;
    w->precedence = prec;
    list.push_back(std::move(w));
    return *list.back();
  }
};

template <TCmp Op, bool CI, bool PM>
void AddCompare(Adder& ad, const char* name) {
  // Each numeric pairing is its own overload of the same routine, which looks at the value types
  // itself.
  static const char* numSpecs[] = {"FF", "FI", "IF", "FL", "LF", "II", "IL", "LI", "LL"};
  for (const char* s : numSpecs) ad.Add(name, s, 2, etBoolean, &FuncNumCmp<Op>, 80);
  ad.Add(name, "SS", 2, etBoolean, &FuncStrCmp<Op, CI, PM>, 80);
}

template <bool CI, bool PM>
void AddCompares(Adder& ad) {
  AddCompare<cEq, CI, PM>(ad, "=");
  AddCompare<cLt, CI, PM>(ad, "<");
  AddCompare<cGt, CI, PM>(ad, ">");
  AddCompare<cLe, CI, PM>(ad, "<=");
  AddCompare<cGe, CI, PM>(ad, ">=");
  AddCompare<cNe, CI, PM>(ad, "<>");
}

// The specifications fix the result type: a float operand gives a float, otherwise a 64-bit
// operand gives a 64-bit result, and two 32-bit integers stay 32-bit.
template <TArith Op>
void AddArith(Adder& ad, const char* name) {
  ad.Add(name, "FF", 2, etFloat, &FuncArith<Op>, 40);
  ad.Add(name, "FI", 2, etFloat, &FuncArith<Op>, 40);
  ad.Add(name, "IF", 2, etFloat, &FuncArith<Op>, 40);
  ad.Add(name, "FL", 2, etFloat, &FuncArith<Op>, 40);
  ad.Add(name, "LF", 2, etFloat, &FuncArith<Op>, 40);
  ad.Add(name, "II", 2, etInteger, &FuncArith<Op>, 40);
  ad.Add(name, "IL", 2, etLargeInt, &FuncArith<Op>, 40);
  ad.Add(name, "LL", 2, etLargeInt, &FuncArith<Op>, 40);
  ad.Add(name, "LI", 2, etLargeInt, &FuncArith<Op>, 40);
}

}  // namespace

void AddBuiltinWords(std::vector<std::unique_ptr<TExprWord>>& list, bool caseInsensitive,
                     bool partialMatch) {
  // Appends without clearing, so a caller that refills a list must empty it first.
  Adder ad{list};
  ad.Add("-@", "I", 1, etInteger, &FuncNegate, 20).prefix = true;
  ad.Add("-@", "F", 1, etFloat, &FuncNegate, 20).prefix = true;
  ad.Add("-@", "L", 1, etLargeInt, &FuncNegate, 20).prefix = true;
  ad.Add("+", "SS", 2, etString, &FuncConcat, 40);
  AddArith<aAdd>(ad, "+");
  AddArith<aSub>(ad, "-");
  AddArith<aMul>(ad, "*");
  AddArith<aDiv>(ad, "/");
  if (caseInsensitive) {
    if (partialMatch) {
      AddCompares<true, true>(ad);
    } else {
      AddCompares<true, false>(ad);
    }
  } else {
    if (partialMatch) {
      AddCompares<false, true>(ad);
    } else {
      AddCompares<false, false>(ad);
    }
  }
  // Binding looser than comparisons (80) but tighter than AND (90), NOT A = B AND C reads as (NOT
  // (A = B)) AND C.
  ad.Add("NOT", "B", 1, etBoolean, &FuncNot, 85).prefix = true;
  ad.Add("AND", "BB", 2, etBoolean, &FuncAnd, 90);
  ad.Add("OR", "BB", 2, etBoolean, &FuncOr, 100);

  ad.Add("STR", "FII", 1, etString, &FuncStr);
  ad.Add("STR", "III", 1, etString, &FuncStr);
  ad.Add("STR", "LII", 1, etString, &FuncStr);
  ad.Add("LEFT", "SI", 2, etString, &FuncLeft);
  ad.Add("DTOS", "D", 1, etString, &FuncDtos);
  ad.Add("SUBSTR", "SII", 2, etString, &FuncSubstr, 0, "SUBS");
  ad.Add("UPPERCASE", "S", 1, etString, &FuncUpper, 0, "UPPER");
  ad.Add("LOWERCASE", "S", 1, etString, &FuncLower, 0, "LOWER");
}

}  // namespace lum::dbf
