/*
 * Turns numbers, currency, dates and booleans into text and back, taking separators and names from
 * TFormatSettings instead of the process locale. A float becomes a Decimal, a digit string with an
 * exponent, which is rounded as text and then laid out in general, fixed, exponent or pattern
 * form; currency enters the same path from its scaled integer and so keeps all its digits. Dates
 * are split into DateParts and written token by token. For parsing, the Try functions do the work
 * and report failure as false, and the throwing and defaulting functions wrap them. Date parsing
 * shares one Scanner whose position moves from part to part.
 */
#include "platform/textformat.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <vector>

#include "platform/exceptions.h"
#include "platform/format.h"

namespace lum::platform {

// The settings are built on the first call and then shared as one constant object, so callers may
// hold on to the reference.
const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

namespace {

// A decimal number 0.d1d2d3... x 10^exponent; `digits` carries no leading
// and no trailing zeros, empty meaning zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  // 1234.5 is held as digits 12345 with exponent 4, and 0.00012 as digits 12 with exponent -3. A
  // positive exponent is thus the number of integer digits.
  int exponent = 0;
  bool IsZero() const { return digits.empty(); }
};

// Restores the digit rule after digits were collected or rounded. A dropped leading zero lowers
// the exponent by one, while dropping trailing zeros leaves the value alone: digits 0123 with
// exponent 0 become 123 with exponent -1. The sign is kept even for zero, so code that writes a
// minus has to test IsZero as well.
void Normalize(Decimal& d) {
  size_t lead = d.digits.find_first_not_of('0');
  if (lead == std::string::npos) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  d.digits.erase(0, lead);
  d.exponent -= static_cast<int>(lead);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// Declared ahead because ToDecimal uses it before its definition.
void RoundDigits(Decimal& d, int keep);

// Shortest-correct decimal of a finite double rounded to `precision`
// significant digits (locale-free).
Decimal ToDecimal(double v, int precision) {
  Decimal d;
  // signbit also sees negative zero, which leaves here as an empty digit string with negative set.
  d.negative = std::signbit(v);
  if (v == 0) return d;
  char buf[64];
  // Shortest round-trip digits first, then half-away rounding on that text,
  // so 1234.5 at 4 digits gives 1235 and 0.1 + 0.2 at 15 digits gives 0.3.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') d.digits += text[i];
  int exp10 = 0;
  // from_chars doesn't accept a leading plus, which to_chars writes in front of exponents that
  // aren't negative, so it is stepped over.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exp10);
  // Scientific text has one digit before the point and Decimal has none, hence the extra one:
  // 1234.5 arrives as 1.2345e+03 and gets exponent 4.
  d.exponent = exp10 + 1;
  Normalize(d);
  RoundDigits(d, precision);
  return d;
}

Decimal CurrencyDecimal(Currency c) {
  Decimal d;
  d.negative = c.value < 0;
  // The negation is done in unsigned arithmetic, because the smallest 64-bit value has no positive
  // counterpart and negating it as signed would overflow.
  uint64_t mag = d.negative ? 0 - static_cast<uint64_t>(c.value) : static_cast<uint64_t>(c.value);
  d.digits = std::to_string(mag);
  // The last four digits are the decimals. A raw value of 12345 gets exponent 1 and means 1.2345;
  // a raw value of 1 gets exponent -3 and means 0.0001.
  d.exponent = static_cast<int>(d.digits.size()) - 4;
  Normalize(d);
  return d;
}

// Keeps the first `keep` significant digits, rounding half away from zero
// on the decimal text.
void RoundDigits(Decimal& d, int keep) {
  // Returning when all digits are kept also makes sure that the index keep used below exists.
  if (d.IsZero() || keep >= static_cast<int>(d.digits.size())) return;
  // A negative count means that the value is less than a tenth of the last place wanted, so it
  // rounds to zero. A count of 0 goes on: 0.5 without decimals keeps no digit, rounds up and
  // becomes 1.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    // The carry runs left through the nines. If it passes the first digit, a 1 goes in front and
    // the exponent grows: 9.996 at three digits becomes 000, then 1000 with exponent 2, which is
    // 10.
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9')
      d.digits[static_cast<size_t>(i--)] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
    } else {
      d.digits[static_cast<size_t>(i)]++;
    }
  }
  Normalize(d);
}

// Digit at 0-based decimal position `pos` counted from the first significant
// digit place (0 = first digit of 0.d1d2...), zero outside the digits.
char DigitAt(const Decimal& d, int pos) {
  return pos >= 0 && pos < static_cast<int>(d.digits.size()) ? d.digits[static_cast<size_t>(pos)]
                                                             : '0';
}

// Empty for values below 1, so callers that want a leading zero add it themselves. Where the
// digits run out before the point zeros are filled in: digits 1 with exponent 4 give 1000.
std::string IntegerDigits(const Decimal& d) {
  std::string s;
  for (int i = 0; i < d.exponent; ++i) s += DigitAt(d, i);
  return s;
}

// Starts at the decimal point, which lies at position exponent. With a negative exponent the first
// positions fall before the digits and read as zeros, so 0.05 with two decimals gives 05.
std::string FractionDigits(const Decimal& d, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += DigitAt(d, d.exponent + i);
  return s;
}

std::string Group(const std::string& intDigits, char sep) {
  std::string out;
  size_t n = intDigits.size();
  for (size_t i = 0; i < n; ++i) {
    out += intDigits[i];
    // A separator follows a digit when a multiple of three digits is still to come: in 1234567 six
    // remain after the 1. A separator of 0 turns grouping off.
    size_t remaining = n - 1 - i;
    if (sep && remaining > 0 && remaining % 3 == 0) out += sep;
  }
  return out;
}

std::string NonFinite(double v) {
  if (std::isnan(v)) return "Nan";
  return v < 0 ? "-Inf" : "Inf";
}

std::string ExponentText(int e, int minDigits, bool alwaysSign) {
  std::string s = std::to_string(e < 0 ? -e : e);
  if (static_cast<int>(s.size()) < minDigits)
    s.insert(0, static_cast<size_t>(minDigits) - s.size(), '0');
  if (e < 0) return "-" + s;
  return alwaysSign ? "+" + s : s;
}

// General form of an already rounded decimal.
std::string GeneralText(const Decimal& d, int precision, int minExpDigits, char decSep) {
  // Returning before the sign is written keeps a minus away from zero.
  if (d.IsZero()) return "0";
  std::string out = d.negative ? "-" : "";
  // Exponent form starts when there are more integer digits than the precision covers, or more
  // than three zeros after the point. So 0.0001 with exponent -3 stays plain and 0.00001 with
  // exponent -4 becomes 1E-5.
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += decSep;
      out += d.digits.substr(1);
    }
    out += 'E';
    out += ExponentText(d.exponent - 1, minExpDigits, false);
    return out;
  }
  std::string intPart = IntegerDigits(d);
  out += intPart.empty() ? "0" : intPart;
  // The digits have no trailing zeros, so this is the exact number of decimals needed. For 0.0001
  // it is 1 + 3 = 4, and the zeros after the point come out of FractionDigits.
  int fracCount = static_cast<int>(d.digits.size()) - d.exponent;
  if (fracCount > 0) {
    out += decSep;
    out += FractionDigits(d, fracCount);
  }
  return out;
}

// The lower bound leaves at least one digit to print. Seventeen digits are enough to tell any two
// doubles apart.
int ClampPrecision(int p) {
  return p < 1 ? 1 : (p > 17 ? 17 : p);
}

// The number comes in without its sign, and the format code decides where sign, symbol and blank
// go. An unlisted code puts the symbol in front, and for negative amounts adds parentheses.
std::string CurrencyText(const std::string& number, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1:
        return number + c;
      case 2:
        return c + " " + number;
      case 3:
        return number + " " + c;
      default:
        return c + number;
    }
  }
  switch (fs.NegCurrFormat) {
    case 1:
      return "-" + c + number;
    case 2:
      return c + "-" + number;
    case 3:
      return c + number + "-";
    case 4:
      return "(" + number + c + ")";
    case 5:
      return "-" + number + c;
    case 6:
      return number + "-" + c;
    case 7:
      return number + c + "-";
    case 8:
      return "-" + number + " " + c;
    case 9:
      return "-" + c + " " + number;
    case 10:
      return number + " " + c + "-";
    case 11:
      return c + " " + number + "-";
    case 12:
      return c + " -" + number;
    case 13:
      return number + "- " + c;
    case 14:
      return "(" + c + " " + number + ")";
    case 15:
      return "(" + number + " " + c + ")";
    default:
      return "(" + c + number + ")";
  }
}

// Fixed, number and currency forms of a decimal with `digits` decimals.
std::string FixedText(Decimal d, int digits, bool thousands, bool currency,
                      const TFormatSettings& fs) {
  if (digits < 0) digits = 0;
  if (digits > 18) digits = 18;
  // The exponent turns decimals into a count of significant digits: 1234.567 has exponent 4, so
  // two decimals keep six digits and give 1234.57. For tiny values the sum is negative and
  // RoundDigits returns zero.
  RoundDigits(d, d.exponent + digits);
  // The sign is decided after rounding, so -0.001 with two decimals prints 0.00 and not -0.00.
  bool negative = d.negative && !d.IsZero();
  std::string intPart = IntegerDigits(d);
  if (intPart.empty()) intPart = "0";
  std::string number = thousands ? Group(intPart, fs.ThousandSeparator) : intPart;
  if (digits > 0) {
    number += fs.DecimalSeparator;
    number += FractionDigits(d, digits);
  }
  if (currency) return CurrencyText(number, negative, fs);
  return negative ? "-" + number : number;
}

std::string FloatToText(double v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  // The digit code below needs a finite value, because NaN and infinity have no decimal digits.
  if (!std::isfinite(v)) return NonFinite(v);
  precision = ClampPrecision(precision);
  // The value is cut to the precision first, and the fixed forms then round that result again to
  // their decimals.
  Decimal d = ToDecimal(v, precision);
  switch (format) {
    case ffExponent: {
      // In this form digits is the least number of exponent digits, held between 0 and 4; the
      // mantissa length comes from precision.
      if (digits < 0) digits = 0;
      if (digits > 4) digits = 4;
      std::string out = d.negative && !d.IsZero() ? "-" : "";
      out += DigitAt(d, 0);
      if (precision > 1) {
        out += fs.DecimalSeparator;
        // Places beyond the stored digits read as zero, so the mantissa is filled up to the full
        // precision: 0.00012 at three digits gives 1.20.
        for (int i = 1; i < precision; ++i) out += DigitAt(d, i);
      }
      out += 'E';
      out += ExponentText(d.IsZero() ? 0 : d.exponent - 1, digits, true);
      return out;
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency:
      // With more integer digits than the precision covers, the fixed form would print zeros that
      // stand for unknown digits, so 1e20 comes out as 1E20.
      if (d.exponent > precision) return GeneralText(d, precision, 0, fs.DecimalSeparator);
      return FixedText(d, digits, format != ffFixed, format == ffCurrency, fs);
    case ffGeneral:
    default:
      if (digits < 0) digits = 0;
      if (digits > 4) digits = 4;
      return GeneralText(d, precision, digits, fs.DecimalSeparator);
  }
}

// ---- Numeric patterns ------------------------------------------------------

std::vector<std::string_view> SplitSections(std::string_view pattern) {
  // The sections are views into the pattern, so its text has to outlive them. A semicolon inside
  // quotes doesn't split.
  std::vector<std::string_view> sections;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last section is added even when it is empty, so the result has at least one entry and
  // sections[0] can be read without a check.
  sections.push_back(pattern.substr(start));
  return sections;
}

struct SectionInfo {
  int before = 0;        // digit placeholders before the decimal point
  int after = 0;         // digit placeholders after it
  int forcedBefore = 0;  // integer digits always shown ('0' from the first one on)
  int forcedAfter = 0;   // decimals always shown (up to the last '0')
  bool thousands = false;
  bool scientific = false;
};

SectionInfo ScanSection(std::string_view s) {
  SectionInfo info;
  bool afterPoint = false;
  // Holds the place of the first 0 among the integer placeholders, or -1 if there is none.
  int firstZero = -1;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      // Placeholder characters inside quotes are plain text and must not be counted. A quote that
      // isn't closed runs to the end of the section.
      size_t end = s.find(c, i + 1);
      i = end == std::string_view::npos ? s.size() : end;
    } else if (c == '0' || c == '#') {
      if (afterPoint) {
        info.after++;
        if (c == '0') info.forcedAfter = info.after;
      } else {
        if (c == '0' && firstZero < 0) firstZero = info.before;
        info.before++;
      }
    } else if (c == '.') {
      afterPoint = true;
    } else if (c == ',') {
      // One comma anywhere before the point turns grouping on; its place in the pattern doesn't
      // matter.
      if (!afterPoint) info.thousands = true;
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      info.scientific = true;
      break;  // placeholders after the exponent mark belong to the exponent
    }
  }
  // Zeros are forced from the first 0 up to the point, later # marks included. In "#,##0" that is
  // the fourth of four placeholders, so one digit is forced; in "0##" it would be three.
  if (firstZero >= 0) info.forcedBefore = info.before - firstZero;
  return info;
}

// Writes one section for the (already rounded) magnitude `d`.
std::string ApplySection(std::string_view s, const SectionInfo& info, const Decimal& d, bool minus,
                         const TFormatSettings& fs) {
  std::string intDigits;
  std::string fracDigits;
  int exponentValue = 0;
  if (info.scientific) {
    int mantInt = info.before;
    // The mantissa takes as many integer digits as the pattern has placeholders, and the exponent
    // makes up for them. For 12345, which has exponent 5, the pattern "00.0E+0" takes two digits
    // and leaves 3, which prints 12.3E+3.
    exponentValue = d.IsZero() ? 0 : d.exponent - mantInt;
    for (int i = 0; i < mantInt; ++i) intDigits += DigitAt(d, i);
    fracDigits = "";
    for (int i = 0; i < info.after; ++i) fracDigits += DigitAt(d, mantInt + i);
    // Leading zeros go here so that # can leave a place blank. The padding further down puts back
    // the ones that 0 asks for.
    size_t lead = intDigits.find_first_not_of('0');
    intDigits.erase(0, lead == std::string::npos ? intDigits.size() : lead);
  } else {
    intDigits = IntegerDigits(d);
    fracDigits = FractionDigits(d, info.after);
  }
  // Optional trailing decimals disappear when zero.
  int fracShown = static_cast<int>(fracDigits.size());
  // Only zeros behind the last forced decimal are dropped: 1.2 in "0.###" has the decimals 200 and
  // shows one of them.
  while (fracShown > info.forcedAfter && fracDigits[static_cast<size_t>(fracShown - 1)] == '0')
    --fracShown;
  if (static_cast<int>(intDigits.size()) < info.forcedBefore)
    intDigits.insert(0, static_cast<size_t>(info.forcedBefore) - intDigits.size(), '0');

  std::string out = minus ? "-" : "";
  const int n = static_cast<int>(intDigits.size());
  const char sep = info.thousands ? fs.ThousandSeparator : 0;
  // Separators depend on how many digits follow, counted after zero padding, so extra digits
  // written at the first placeholder are grouped as well.
  auto putInt = [&](int idx) {
    out += intDigits[static_cast<size_t>(idx)];
    int remaining = n - 1 - idx;
    if (sep && remaining > 0 && remaining % 3 == 0) out += sep;
  };
  bool afterPoint = false;
  bool intWritten = info.before > 0;
  int intSeen = 0, fracSeen = 0;
  auto flushIntIfNone = [&]() {
    // A pattern without integer placeholders still shows the integer part.
    if (info.before == 0 && !intWritten) {
      for (int k = 0; k < n; ++k) putInt(k);
      intWritten = true;
    }
  };
  // This walk has to recognise the same quotes, placeholders and exponent marks as ScanSection,
  // because the digit positions are worked out from the counts made there.
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"' || c == '\'') {
      size_t end = s.find(c, i + 1);
      if (end == std::string_view::npos) end = s.size();
      out.append(s.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '0' || c == '#') {
      if (!afterPoint) {
        // The digits are aligned to the right end of the placeholders. For 123 in "00.00" the
        // first placeholder stands for index 1 and also writes the digits before it, and the
        // second writes index 2. For 7 in "#,##0" the index is negative until the last
        // placeholder, so the earlier ones write nothing.
        int j = n - info.before + intSeen;  // digit index this placeholder stands for
        if (intSeen == 0) {
          for (int k = 0; k <= j && k < n; ++k) putInt(k);
        } else if (j >= 0) {
          putInt(j);
        }
        intSeen++;
      } else {
        if (fracSeen < fracShown) out += fracDigits[static_cast<size_t>(fracSeen)];
        fracSeen++;
      }
    } else if (c == '.') {
      if (!afterPoint) {
        // In a pattern such as ".00" the integer digits have no placeholder of their own, so they
        // have to be written before the point: 12.5 gives 12.50.
        flushIntIfNone();
        afterPoint = true;
        // The separator is left out when no decimal will follow, so 1 in "#.##" prints as 1.
        if (fracShown > 0) out += fs.DecimalSeparator;
      }
    } else if (c == ',') {
      // Thousands flag, not printed itself.
    } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      flushIntIfNone();
      bool alwaysSign = s[i + 1] == '+';
      size_t k = i + 2;
      int minDigits = 0;
      // The placeholders after the sign are consumed here as a width for the exponent; left to the
      // main loop they would be taken for digits of the number.
      while (k < s.size() && (s[k] == '0' || s[k] == '#')) {
        if (s[k] == '0') minDigits++;
        ++k;
      }
      out += c;
      out += ExponentText(exponentValue, minDigits < 1 ? 1 : minDigits, alwaysSign);
      // The loop adds one, so this goes on with the first character after the exponent
      // placeholders.
      i = k - 1;
      afterPoint = true;
      fracSeen = info.after;  // nothing more to place
    } else {
      out += c;
    }
  }
  // A section without a point or integer placeholder gets its integer digits after its literals. A
  // zero has no integer digits, so a section holding just the quoted word zero prints that word
  // alone.
  if (!afterPoint) flushIntIfNone();
  return out;
}

// Rounds the magnitude for a section; returns the rounded decimal.
Decimal RoundForSection(Decimal d, const SectionInfo& info) {
  if (info.scientific) {
    // A scientific section shows a fixed number of significant digits, not decimals: "0.00E+00"
    // keeps three. If rounding carries, as with 9.999, the exponent has already grown when
    // ApplySection reads it, giving 1.00E+01.
    int keep = info.before + info.after;
    if (keep < 1) keep = 1;
    RoundDigits(d, keep);
  } else {
    RoundDigits(d, d.exponent + info.after);
  }
  return d;
}

std::string PatternFormat(std::string_view pattern, const Decimal& value,
                          const TFormatSettings& fs) {
  std::vector<std::string_view> sections = SplitSections(pattern);
  // The sections stand for positive, negative and zero values in that order. An absent or empty
  // one falls back to the first.
  auto usable = [&](size_t i) { return i < sections.size() && !sections[i].empty(); };
  size_t index = 0;
  if (value.IsZero()) {
    index = usable(2) ? 2 : 0;
  } else if (value.negative) {
    index = usable(1) ? 1 : 0;
  }
  SectionInfo info = ScanSection(sections[index]);
  Decimal rounded = RoundForSection(value, info);
  if (rounded.IsZero() && !value.IsZero()) {
    // Rounded away to zero: the zero section (if any) takes over, without sign.
    if (usable(2)) {
      index = 2;
      info = ScanSection(sections[index]);
      // Rounding starts again from the full value because the zero section may ask for more
      // decimals than the section chosen before.
      rounded = RoundForSection(value, info);
    }
    return ApplySection(sections[index], info, rounded, false, fs);
  }
  // The first section gets a minus for negative values. The negative section brings its own marks,
  // so -3.5 in "0.00;(0.00)" gives (3.50) without a sign.
  bool minus = value.negative && index == 0 && !rounded.IsZero();
  return ApplySection(sections[index], info, rounded, minus, fs);
}

// ---- Parsing helpers ---------------------------------------------------------

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

locale_t CLocale() {
  // The locale is created once and kept for the life of the program. It lets strtod_l expect a
  // point whatever locale the process has set.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// Checks the classic float syntax and converts it to the C form:
// [sign] digits [sep digits] [e [sign] digits], at least one digit in the mantissa.
bool NormalizeFloatText(std::string_view s, char decSep, std::string& out) {
  size_t i = 0;
  out.clear();
  // The checks move forward once through the text and copy what they accept, with the decimal
  // separator turned into a point. On failure out may hold a part of the number and must not be
  // used.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
  int mantDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    out += s[i++];
    mantDigits++;
  }
  if (i < s.size() && s[i] == decSep) {
    out += '.';
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      out += s[i++];
      mantDigits++;
    }
  }
  // One digit on either side of the separator is enough, so "5." and ".5" pass and a lone
  // separator doesn't.
  if (mantDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    out += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
    int expDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      out += s[i++];
      expDigits++;
    }
    if (expDigits == 0) return false;
  }
  // Anything left over makes the text invalid. Hexadecimal numbers and words such as inf, which
  // strtod would accept, are stopped by this routine.
  return i == s.size();
}

}  // namespace

// ---- Integers -------------------------------------------------------------------

std::string IntToStr(int64_t v) {
  return std::to_string(v);
}

std::string IntToHex(uint64_t v, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  // The loop runs at least once, so 0 gives the digit 0 and not an empty text.
  do {
    s.insert(s.begin(), kHex[v & 15]);
    v >>= 4;
  } while (v);
  if (digits > 16) digits = 16;
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

namespace {
// Parses decimal or hexadecimal ('$' / '0x') integer text; leading blanks are
// allowed, nothing may follow. Hex text wraps into `bits` (it is a bit
// pattern); decimal text must fit.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  bool neg = false;
  // A plus or a minus is stepped over, and the minus alone sets neg.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Refuses empty text, a lone sign and a prefix without digits.
  if (i >= s.size()) return false;
  uint64_t mag = 0;
  if (hex) {
    int count = 0;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) return false;
      // Leading zeros don't count towards the length limit, so a padded hexadecimal number still
      // fits.
      if (mag == 0 && d == 0) continue;
      if (++count > bits / 4) return false;
      mag = (mag << 4) | static_cast<uint64_t>(d);
    }
    // For 32 bits the pattern is read as a signed 32-bit number and then widened, so $FFFFFFFF
    // becomes -1 and not 4294967295.
    int64_t v = bits == 32 ? static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(mag)))
                           : static_cast<int64_t>(mag);
    out = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : v;
    // Negating the smallest 32-bit value leaves the range, and this wraps it back: -$80000000
    // gives -2147483648.
    if (bits == 32) out = static_cast<int32_t>(static_cast<uint32_t>(out));
    return true;
  }
  // The negative side reaches one further than the positive side.
  const uint64_t limit = bits == 32 ? (neg ? 2147483648ULL : 2147483647ULL)
                                    : (neg ? 9223372036854775808ULL : 9223372036854775807ULL);
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // The test comes before the multiplication so that mag can't wrap. With a limit of 2147483647
    // and mag 214748364, a next digit 7 passes because (limit - 7) / 10 is 214748364, but for 8
    // the quotient is one less and the text is refused.
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  // Subtracting in unsigned arithmetic also yields the smallest 64-bit value, whose magnitude
  // doesn't fit a signed integer.
  out = neg ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}
}  // namespace

bool TryStrToInt64(std::string_view s, int64_t& out) {
  return ParseInteger(s, 64, out);
}

bool TryStrToInt(std::string_view s, int32_t& out) {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  // out is written on success alone, so a caller's value survives a text that can't be read.
  out = static_cast<int32_t>(v);
  return true;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) throw EConvertError("'%s' is not a valid integer value", s);
  return v;
}

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) throw EConvertError("'%s' is not a valid integer value", s);
  return v;
}

// The default covers both malformed text and numbers out of range, and the caller can't tell it
// from a parsed number of the same value.
int64_t StrToInt64Def(std::string_view s, int64_t def) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
  int32_t v;
  return TryStrToInt(s, v) ? v : def;
}

// ---- Floats ---------------------------------------------------------------------

std::string FloatToStr(double v, const TFormatSettings& fs) {
  return FloatToText(v, ffGeneral, 15, 0, fs);
}

std::string FloatToStrPrec(double v, int precision, const TFormatSettings& fs) {
  return FloatToText(v, ffGeneral, precision, 0, fs);
}

std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs) {
  return FloatToText(v, format, precision, digits, fs);
}

std::string FormatFloat(std::string_view pattern, double v, const TFormatSettings& fs) {
  // An empty pattern means the general form. Values that aren't finite go the same way because the
  // section code needs digits.
  if (!std::isfinite(v) || pattern.empty()) return FloatToStr(v, fs);
  Decimal d = ToDecimal(v, 15);
  if (d.IsZero()) d.negative = false;
  // Integer parts past 18 digits fall back to the general form, as the
  // classic formatter does (unless the pattern is scientific).
  if (d.exponent > 18) {
    // The first section decides for the whole pattern, even if the value would use the negative or
    // zero section.
    auto sections = SplitSections(pattern);
    if (!ScanSection(sections[0]).scientific) return FloatToStr(v, fs);
  }
  return PatternFormat(pattern, d, fs);
}

bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs) {
  std::string text;
  if (!NormalizeFloatText(TrimBlanks(s), fs.DecimalSeparator, text)) return false;
  // strtod_l sets errno on a range error but doesn't clear it, so a value left by an earlier call
  // would be mistaken for one.
  errno = 0;
  char* end = nullptr;
  double v = strtod_l(text.c_str(), &end, CLocale());
  if (end != text.c_str() + text.size()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;  // overflow; underflow gives 0 or a denormal
  out = v;
  return true;
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : def;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) throw EConvertError("'%s' is not a valid floating point value", s);
  return v;
}

// ---- Currency -------------------------------------------------------------------

std::string CurrToStr(Currency c, const TFormatSettings& fs) {
  // A currency has at most 15 integer digits and four decimals, so with a precision of 19 neither
  // limit of the exponent form is reached and the text stays plain.
  return GeneralText(CurrencyDecimal(c), 19, 0, fs.DecimalSeparator);
}

std::string CurrToStrF(double v, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  return FloatToText(v, ffCurrency, 15, digits, fs);
}

std::string FormatCurr(std::string_view pattern, Currency c, const TFormatSettings& fs) {
  if (pattern.empty()) return CurrToStr(c, fs);
  // The digits come straight from the scaled integer, so the largest amounts keep decimals that a
  // double would lose.
  return PatternFormat(pattern, CurrencyDecimal(c), fs);
}

bool TryStrToCurr(std::string_view s, Currency& out, const TFormatSettings& fs) {
  std::string text;
  if (!NormalizeFloatText(TrimBlanks(s), fs.DecimalSeparator, text)) return false;
  // Exact decimal: collect the digits and the power of ten.
  size_t i = 0;
  bool neg = false;
  // The text has passed the syntax check and holds a mantissa digit, so reading at i stays inside
  // it.
  if (text[i] == '+' || text[i] == '-') neg = text[i++] == '-';
  std::string digits;
  int64_t exp10 = 0;
  bool point = false;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      point = true;
      continue;
    }
    digits += text[i];
    // A digit behind the point moves the power of ten down by one: 1.23456789 becomes the digits
    // 123456789 with exp10 -8.
    if (point) exp10--;
  }
  if (i < text.size()) {
    int64_t e = 0;
    ++i;
    bool eneg = false;
    if (text[i] == '+' || text[i] == '-') eneg = text[i++] == '-';
    for (; i < text.size(); ++i) {
      e = e * 10 + (text[i] - '0');
      // The cap keeps e from overflowing on a long exponent while leaving it far out of range.
      if (e > 100000) e = 100000;  // far beyond any representable value
    }
    exp10 += eneg ? -e : e;
  }
  size_t lead = digits.find_first_not_of('0');
  // Zero is settled here, before the size checks, so a zero with a huge exponent is still zero.
  if (lead == std::string::npos) {
    out = Currency{0};
    return true;
  }
  digits.erase(0, lead);
  exp10 += 4;  // scale to units of 1/10000
  // Split into integer digits and a discarded remainder.
  std::string intDigits, rest;
  if (exp10 >= 0) {
    // More than 20 integer digits can't fit 64 bits. The test also keeps a large exponent from
    // building a huge string of zeros.
    if (static_cast<int64_t>(digits.size()) + exp10 > 20) return false;
    intDigits = digits + std::string(static_cast<size_t>(exp10), '0');
  } else {
    // For 1.23456789 exp10 is now -4, so five of the nine digits are kept: 12345 units and a
    // remainder of 6789, which rounds up to 12346.
    int64_t keep = static_cast<int64_t>(digits.size()) + exp10;
    if (keep > 0) {
      intDigits = digits.substr(0, static_cast<size_t>(keep));
      rest = digits.substr(static_cast<size_t>(keep));
    } else {
      // No digit reaches a whole unit, so zeros are put back in front to keep the first remainder
      // digit meaning tenths of a unit.
      rest = std::string(static_cast<size_t>(-keep > 8 ? 8 : -keep), '0') + digits;
      if (-keep > 8) rest = "0";  // far below half a unit
    }
  }
  if (intDigits.size() > 20) return false;
  // Twenty digits can exceed 64 bits, so the sum is kept in 128 bits until the range has been
  // checked.
  unsigned __int128 mag = 0;
  for (char c : intDigits) mag = mag * 10 + static_cast<unsigned>(c - '0');
  if (!rest.empty()) {
    // Tells whether anything other than zero follows the first discarded digit, which separates an
    // exact half from more than half.
    bool sticky = rest.find_first_not_of('0', 1) != std::string::npos;
    // An exact half goes to the even unit, unlike RoundDigits, which rounds it away from zero. So
    // 0.00005 gives 0 units and 0.00015 gives 2.
    if (rest[0] > '5' || (rest[0] == '5' && (sticky || (mag & 1)))) mag += 1;
  }
  // Checked after rounding, because rounding up can push the largest amount over the limit.
  unsigned __int128 limit = neg ? (static_cast<unsigned __int128>(1) << 63)
                                : (static_cast<unsigned __int128>(1) << 63) - 1;
  if (mag > limit) return false;
  out = Currency{neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(mag))
                     : static_cast<int64_t>(mag)};
  return true;
}

Currency StrToCurr(std::string_view s, const TFormatSettings& fs) {
  Currency c;
  if (!TryStrToCurr(s, c, fs)) throw EConvertError("'%s' is not a valid floating point value", s);
  return c;
}

// ---- Date-time patterns -------------------------------------------------------

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool StartsNoCase(std::string_view s, size_t at, std::string_view word) {
  // A word that would run past the end is no match, so callers can probe near the end of a
  // pattern.
  if (at + word.size() > s.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Upper(s[at + i]) != Upper(word[i])) return false;
  return true;
}

std::string Pad2(int v) {
  return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
}

std::string PadN(int v, size_t n) {
  std::string s = std::to_string(v);
  if (s.size() < n) s.insert(0, n - s.size(), '0');
  return s;
}

struct DateParts {
  // dow and month count from 1; the name lookups subtract 1 to get an index.
  int year, month, day, hour, min, sec, msec, dow;
};

// True when an am/pm marker follows in the pattern before the next hour token.
bool UsesAmPm(std::string_view p, size_t from) {
  for (size_t i = from; i < p.size(); ++i) {
    char c = p[i];
    if (c == '"' || c == '\'') {
      // Quoted text is skipped, since letters in it don't form a marker.
      size_t end = p.find(c, i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == 'h' || c == 'H') {
      // A later hour token looks for its own marker, so the search for this one ends here.
      return false;
    } else if (StartsNoCase(p, i, "am/pm") || StartsNoCase(p, i, "a/p") ||
               StartsNoCase(p, i, "ampm")) {
      return true;
    }
  }
  return false;
}

void FormatInto(std::string& out, std::string_view p, const DateParts& t, TDateTime dt,
                const TFormatSettings& fs, int depth) {
  if (depth > 2) return;  // nested formats ('c', 'ddddd', 't') cannot recurse further
  // Remembers the latest letter token. Separators, digits and quoted text leave it unchanged,
  // which is how the m in "hh:mm" still sees the hour before it.
  char last = 0;
  bool twelveHour = false;
  size_t i = 0;
  while (i < p.size()) {
    char c = p[i];
    char u = Upper(c);
    size_t run = 1;
    while (i + run < p.size() && Upper(p[i + run]) == u) ++run;
    if (u >= 'A' && u <= 'Z') {
      // Turning the token into N also makes N the latest letter, so a further m in the pattern is
      // a month again.
      if (u == 'M' && last == 'H') u = 'N';
    }
    switch (u) {
      case '"':
      case '\'': {
        size_t end = p.find(c, i + 1);
        if (end == std::string_view::npos) end = p.size();
        out.append(p.substr(i + 1, end - i - 1));
        // The quoted part has moved i by itself, so continue skips the shared step at the end of
        // the loop.
        i = end + 1;
        continue;
      }
      case 'Y':
        out += run <= 2 ? Pad2(t.year % 100) : PadN(t.year, 4);
        break;
      case 'M':
        if (run == 1)
          out += std::to_string(t.month);
        else if (run == 2)
          out += Pad2(t.month);
        else if (run == 3)
          out += fs.ShortMonthNames[static_cast<size_t>(t.month - 1)];
        else
          out += fs.LongMonthNames[static_cast<size_t>(t.month - 1)];
        break;
      case 'D':
        if (run == 1)
          out += std::to_string(t.day);
        else if (run == 2)
          out += Pad2(t.day);
        else if (run == 3)
          out += fs.ShortDayNames[static_cast<size_t>(t.dow - 1)];
        else if (run == 4)
          out += fs.LongDayNames[static_cast<size_t>(t.dow - 1)];
        else if (run == 5)
          FormatInto(out, fs.ShortDateFormat, t, dt, fs, depth + 1);
        else
          FormatInto(out, fs.LongDateFormat, t, dt, fs, depth + 1);
        break;
      case 'H': {
        // The marker comes after the hour in the pattern, so the hour has to look ahead to know
        // which clock to use.
        twelveHour = UsesAmPm(p, i + run);
        int h = t.hour;
        if (twelveHour) {
          // On the twelve-hour clock both 0 and 12 are shown as 12, and 14 as 2.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += run == 1 ? std::to_string(h) : Pad2(h);
        break;
      }
      case 'N':
        out += run == 1 ? std::to_string(t.min) : Pad2(t.min);
        break;
      case 'S':
        out += run == 1 ? std::to_string(t.sec) : Pad2(t.sec);
        break;
      case 'Z':
        out += run < 3 ? std::to_string(t.msec) : PadN(t.msec, 3);
        break;
      case 'T':
        FormatInto(out, run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, dt, fs, depth + 1);
        break;
      case 'C':
        FormatInto(out, fs.ShortDateFormat, t, dt, fs, depth + 1);
        if (t.hour != 0 || t.min != 0 || t.sec != 0) {  // milliseconds alone do not count
          out += ' ';
          FormatInto(out, fs.LongTimeFormat, t, dt, fs, depth + 1);
        }
        break;
      case 'A': {
        bool pm = t.hour >= 12;
        if (StartsNoCase(p, i, "am/pm")) {
          // The letters are copied from the pattern, so their case is kept: at 14 hours "am/pm"
          // gives pm and "AM/PM" gives PM.
          std::string_view src = pm ? p.substr(i + 3, 2) : p.substr(i, 2);
          out.append(src);
          // run counted repeats of one letter, so it is set to the length of the whole marker;
          // otherwise the rest of it would be read as month and literal tokens.
          run = 5;
        } else if (StartsNoCase(p, i, "a/p")) {
          out += pm ? p[i + 2] : p[i];
          run = 3;
        } else if (StartsNoCase(p, i, "ampm")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          run = 4;
        } else {
          out += c;
          run = 1;
        }
        break;
      }
      case '/':
        out += fs.DateSeparator;
        run = 1;
        break;
      case ':':
        out += fs.TimeSeparator;
        run = 1;
        break;
      default:
        out += c;
        run = 1;
        break;
    }
    // u still holds N if an M was taken as minutes. Letters printed as literals count too, so one
    // between the hour and an m turns that m back into a month.
    if (u >= 'A' && u <= 'Z') last = u;
    i += run;
  }
}

}  // namespace

std::string FormatDateTime(std::string_view pattern, TDateTime dt, const TFormatSettings& fs) {
  // The value is split once, and nested formats such as c work on the same parts.
  DateParts t{};
  DecodeDateTime(dt, t.year, t.month, t.day, t.hour, t.min, t.sec, t.msec);
  t.dow = DayOfWeek(dt);
  std::string out;
  FormatInto(out, pattern.empty() ? std::string_view("c") : pattern, t, dt, fs, 0);
  return out;
}

std::string DateToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, dt, fs);
}

std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, dt, fs);
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) {
  return FormatDateTime("c", dt, fs);
}

// ---- Date-time parsing ----------------------------------------------------------

namespace {

struct Scanner {
  std::string_view s;
  size_t pos = 0;
  // The other methods call this first, so blanks are allowed between the parts of a date or time.
  void Blanks() {
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
  }
  bool Char(char c) {
    // The blanks stay skipped even if the character doesn't match, so a caller that needs the
    // earlier position has to save it.
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Unsigned number of at most `maxLen` digits; `len` receives the digit count.
  bool Number(int& value, int& len, int maxLen = 9) {
    Blanks();
    size_t start = pos;
    int64_t v = 0;
    // Reading stops at maxLen digits and leaves the rest in place, where the next step usually
    // refuses them. Nine digits, the default, still fit an int.
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' &&
           pos - start < static_cast<size_t>(maxLen)) {
      v = v * 10 + (s[pos] - '0');
      ++pos;
    }
    len = static_cast<int>(pos - start);
    if (len == 0) return false;
    value = static_cast<int>(v);
    return true;
  }
  bool AtEnd() {
    Blanks();
    return pos == s.size();
  }
};

int CurrentYear() {
  time_t now = time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

int ExpandYear(int year, int len, const TFormatSettings& fs) {
  // More than two digits are taken as a full year, judged by the digits typed and not by the
  // value, so 0024 stays the year 24.
  if (len > 2) return year;
  int current = CurrentYear();
  if (fs.TwoDigitYearCenturyWindow > 0) {
    // The window sets the earliest year a short year may mean. With a window of 50 in the year
    // 2024, base is 1974: 74 gives 1974, while 73 first gives 1973, lies below base and becomes
    // 2073.
    int base = current - fs.TwoDigitYearCenturyWindow;
    year += base / 100 * 100;
    if (year < base) year += 100;
  } else {
    year += current / 100 * 100;
  }
  return year;
}

// Order of year, month and day taken from the short date format.
char DateOrder(const TFormatSettings& fs) {
  // The first of the three letters decides for the whole order: year, month, day; month, day,
  // year; or day, month, year. Without one of them the year comes first.
  for (char c : fs.ShortDateFormat) {
    char u = Upper(c);
    if (u == 'Y' || u == 'M' || u == 'D') return u;
  }
  return 'Y';
}

bool ScanDate(Scanner& sc, TDateTime& out, const TFormatSettings& fs) {
  int n[3] = {0, 0, 0}, len[3] = {0, 0, 0};
  if (!sc.Number(n[0], len[0], 4) || !sc.Char(fs.DateSeparator) || !sc.Number(n[1], len[1], 4))
    return false;
  int count = 2;
  size_t save = sc.pos;
  if (sc.Char(fs.DateSeparator)) {
    if (!sc.Number(n[2], len[2], 4)) return false;
    count = 3;
  } else {
    // The failed match may have skipped blanks, so the position goes back to just behind the
    // second number.
    sc.pos = save;
  }
  int y, m, d, ylen = 4;
  char order = DateOrder(fs);
  // Without a year the current one is used, and the day comes first only if the format starts with
  // the day.
  if (count == 2) {
    y = CurrentYear();
    if (order == 'D') {
      d = n[0];
      m = n[1];
    } else {
      m = n[0];
      d = n[1];
    }
  } else if (order == 'Y') {
    y = n[0], ylen = len[0], m = n[1], d = n[2];
  } else if (order == 'M') {
    m = n[0], d = n[1], y = n[2], ylen = len[2];
  } else {
    d = n[0], m = n[1], y = n[2], ylen = len[2];
  }
  y = ExpandYear(y, ylen, fs);
  // Impossible days such as 30 February are turned down here; the scan itself checks the shape
  // alone.
  return TryEncodeDate(y, m, d, out);
}

// Recognises an AM/PM marker at the scanner position: 0 none, 1 am, 2 pm.
int ScanAmPm(Scanner& sc, const TFormatSettings& fs) {
  sc.Blanks();
  // The full markers are tried before the single letters, otherwise "PM" would match P and leave
  // an M behind that fails the end check.
  const std::string_view candidates[][2] = {
      {fs.TimeAMString, fs.TimePMString}, {"AM", "PM"}, {"A", "P"}};
  for (const auto& pair : candidates) {
    for (int k = 0; k < 2; ++k) {
      std::string_view w = pair[k];
      // An empty marker in the settings would match anywhere, so it is passed over.
      if (!w.empty() && StartsNoCase(sc.s, sc.pos, w)) {
        sc.pos += w.size();
        return k + 1;
      }
    }
  }
  return 0;
}

bool ScanTime(Scanner& sc, TDateTime& out, const TFormatSettings& fs) {
  // The marker may stand before or after the time. If one is found here, the search after the
  // digits is skipped.
  int ampm = ScanAmPm(sc, fs);
  int h, mi = 0, se = 0, ms = 0, len;
  if (!sc.Number(h, len, 2)) return false;
  bool hasMinutes = false;
  if (sc.Char(fs.TimeSeparator)) {
    if (!sc.Number(mi, len, 2)) return false;
    hasMinutes = true;
    if (sc.Char(fs.TimeSeparator)) {
      if (!sc.Number(se, len, 2)) return false;
      size_t save = sc.pos;
      // Compared directly and not through Char, so a blank before the fraction isn't accepted.
      if (sc.pos < sc.s.size() && sc.s[sc.pos] == fs.DecimalSeparator) {
        ++sc.pos;
        size_t start = sc.pos;
        int frac = 0, digits = 0;
        while (sc.pos < sc.s.size() && sc.s[sc.pos] >= '0' && sc.s[sc.pos] <= '9') {
          // Digits past the third are read but dropped, so .1239 gives 123 milliseconds. Short
          // fractions are filled up below, so .5 gives 500.
          if (digits < 3) {
            frac = frac * 10 + (sc.s[sc.pos] - '0');
            digits++;
          }
          ++sc.pos;
        }
        if (sc.pos == start) {
          // A separator without digits isn't part of the time. It is put back, and the caller's
          // end check then refuses the text.
          sc.pos = save;
        } else {
          while (digits < 3) frac *= 10, digits++;  // fraction of a second
          ms = frac;
        }
      }
    }
  }
  if (ampm == 0) ampm = ScanAmPm(sc, fs);
  // A number alone could mean anything, so an hour without minutes needs a marker: "3 pm" is a
  // time and "10" isn't.
  if (!hasMinutes && ampm == 0) return false;
  if (ampm != 0) {
    if (h < 1 || h > 12) return false;
    // Midnight is written as 12 am and noon as 12 pm, so 12 becomes 0 in the first case and stays
    // 12 in the second.
    if (ampm == 1 && h == 12) h = 0;
    if (ampm == 2 && h != 12) h += 12;
  }
  return TryEncodeTime(h, mi, se, ms, out);
}

}  // namespace

bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime d;
  // The text has to be used up completely; out is left alone otherwise.
  if (!ScanDate(sc, d, fs) || !sc.AtEnd()) return false;
  out = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, t, fs) || !sc.AtEnd()) return false;
  out = t;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime d, t = 0;
  if (ScanDate(sc, d, fs)) {
    if (sc.AtEnd()) {
      out = d;
      return true;
    }
    // AtEnd has already skipped the blanks, so pos is on the first character of the time. Either
    // that is a T or a blank has to lie just before it.
    if (sc.pos < s.size() && (s[sc.pos] == 'T' || s[sc.pos] == 't')) {
      ++sc.pos;
    } else if (sc.pos == 0 || !IsBlank(s[sc.pos - 1])) {
      return false;
    }
    if (!ScanTime(sc, t, fs) || !sc.AtEnd()) return false;
    // The fraction is a time of day that counts away from zero for days before day 0. Day -1 at
    // six o'clock is therefore -1.25 and not -0.75.
    out = d < 0 ? d - t : d + t;
    return true;
  }
  // If no date can be read, the whole text is tried again from its start as a time, which leaves
  // the day number at 0.
  return TryStrToTime(s, out, fs);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDate(s, r, fs)) throw EConvertError("'%s' is not a valid date", s);
  return r;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToTime(s, r, fs)) throw EConvertError("'%s' is not a valid time", s);
  return r;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDateTime(s, r, fs)) throw EConvertError("'%s' is not a valid date and time", s);
  return r;
}

// ---- Booleans -------------------------------------------------------------------

std::string BoolToStr(bool b, bool useBoolStrs) {
  // The numeric form uses -1 for true; TryStrToBool reads both forms back.
  if (useBoolStrs) return b ? "True" : "False";
  return b ? "-1" : "0";
}

bool TryStrToBool(std::string_view s, bool& out) {
  std::string_view t = TrimBlanks(s);
  // StartsNoCase tests a prefix, so the length check is what turns it into a comparison of the
  // whole word.
  if (t.size() == 4 && StartsNoCase(t, 0, "true")) {
    out = true;
    return true;
  }
  if (t.size() == 5 && StartsNoCase(t, 0, "false")) {
    out = false;
    return true;
  }
  double v;
  // Numbers are read with the default settings. Any value other than zero is true, so "2.5" is
  // true while "yes" is refused.
  if (TryStrToFloat(t, v)) {
    out = v != 0;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view s) {
  bool b;
  if (!TryStrToBool(s, b)) throw EConvertError("'%s' is not a valid boolean value", s);
  return b;
}

}  // namespace lum::platform
