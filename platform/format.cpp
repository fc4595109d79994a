/*
 * Expands a format string in one left-to-right pass, copying plain text and turning each %
 * specifier into text that Pad then brings to its width. Arguments are taken through one cursor,
 * which an explicit index moves and which '*' widths and precisions advance as well. Each
 * conversion checks the argument kinds it accepts, and a malformed specifier, a missing argument
 * or a refused kind ends in Bad, which throws EConvertError. Number layout beyond plain integers
 * is left to the textformat routines.
 */
#include "platform/format.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/exceptions.h"
#include "platform/textformat.h"

namespace lum::platform {

namespace {

[[noreturn]] void Bad(std::string_view fmt) {
  // Joined by hand into one string to reach the plain-message constructor. Passing arguments would
  // send the message through Format again.
  throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

// Width counts bytes. Longer text is never cut, and a zero or negative width adds nothing.
void Pad(std::string& out, const std::string& text, int width, bool left) {
  if (width > 0 && static_cast<int>(text.size()) < width) {
    if (left) {
      out += text;
      out.append(static_cast<size_t>(width) - text.size(), ' ');
    } else {
      out.append(static_cast<size_t>(width) - text.size(), ' ');
      out += text;
    }
  } else {
    out += text;
  }
}

}  // namespace

std::string FormatV(std::string_view fmt, const std::vector<FormatArg>& args) {
  std::string out;
  out.reserve(fmt.size() + 16);
  size_t argIndex = 0;
  size_t i = 0;
  // Running past the last argument is an error, while surplus arguments are ignored.
  auto nextArg = [&]() -> const FormatArg& {
    if (argIndex >= args.size()) Bad(fmt);
    return args[argIndex++];
  };
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= fmt.size()) Bad(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index:] [-] [width] [.prec] type
    size_t save = i;
    // The digits may be an index or a width, which only a following ':' decides. "%1:s" is an
    // index; in "%08d" there is no colon, so parsing goes back to the '0' and reads it as a flag
    // and 8 as the width.
    int num = 0;
    bool haveNum = false;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      num = num * 10 + (fmt[i] - '0');
      // Checking after every digit keeps the next multiplication by ten far inside int.
      if (num > 100000) Bad(fmt);
      haveNum = true;
      ++i;
    }
    if (i < fmt.size() && fmt[i] == ':' && haveNum) {
      // Moves the cursor for good: with arguments a, b, c, "%1:s %s" gives "b c".
      argIndex = static_cast<size_t>(num);
      ++i;
    } else {
      i = save;
    }
    bool left = false, zero = false;
    while (i < fmt.size() && (fmt[i] == '-' || fmt[i] == '0')) {
      if (fmt[i] == '-')
        left = true;
      else
        zero = true;
      ++i;
    }
    int width = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      // Width, precision and value are taken in that order, so "%*.*f" uses three consecutive
      // arguments, and an index before '*' points at the width.
      const FormatArg& a = nextArg();
      if (a.kind != FormatArg::kInt && a.kind != FormatArg::kUInt) Bad(fmt);
      width = static_cast<int>(a.kind == FormatArg::kInt ? a.i : static_cast<int64_t>(a.u));
      ++i;
    } else {
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        width = (width < 0 ? 0 : width) * 10 + (fmt[i] - '0');
        if (width > 100000) Bad(fmt);
        ++i;
      }
    }
    // -1 means no precision was given, and each conversion then uses its own default. A bare '.'
    // means 0, so "%.f" has no decimals where "%f" has two.
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        const FormatArg& a = nextArg();
        if (a.kind != FormatArg::kInt && a.kind != FormatArg::kUInt) Bad(fmt);
        prec = static_cast<int>(a.kind == FormatArg::kInt ? a.i : static_cast<int64_t>(a.u));
        ++i;
      } else {
        while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
          prec = prec * 10 + (fmt[i] - '0');
          if (prec > 1000) Bad(fmt);
          ++i;
        }
      }
    }
    if (i >= fmt.size()) Bad(fmt);
    char type = fmt[i++];
    // Setting bit 0x20 folds letters to lower case, so "%D" works like "%d". The original `type`
    // is kept because 'x' and 'X' differ in their digits.
    char lower = static_cast<char>(type | 0x20);
    const FormatArg& a = nextArg();
    std::string text;
    switch (lower) {
      case 'd':
      case 'u': {
        bool neg = false;
        uint64_t mag = 0;
        if (a.kind == FormatArg::kInt) {
          neg = a.i < 0;
          // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude
          // 9223372036854775808 does not fit the signed type.
          mag = neg ? (0 - static_cast<uint64_t>(a.i)) : static_cast<uint64_t>(a.i);
        } else if (a.kind == FormatArg::kUInt) {
          mag = a.u;
        } else {
          Bad(fmt);
        }
        std::string digits = std::to_string(mag);
        // For integers the precision is a minimum digit count: 7 with "%.3d" gives "007".
        if (prec > 0 && static_cast<int>(digits.size()) < prec)
          digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
        text = neg ? "-" + digits : digits;
        if (zero && !left && width > 0 && static_cast<int>(text.size()) < width) {
          // Zeros go behind the sign: -42 with "%06d" is three bytes, so three zeros are inserted
          // at position 1, giving "-00042". A '-' flag switches zero filling off.
          text.insert(neg ? 1 : 0, static_cast<size_t>(width) - text.size(), '0');
        }
        break;
      }
      case 'x': {
        uint64_t v;
        // Negative values show their 64-bit two's complement, so -1 gives sixteen f digits.
        if (a.kind == FormatArg::kInt)
          v = static_cast<uint64_t>(a.i);
        else if (a.kind == FormatArg::kUInt)
          v = a.u;
        else
          Bad(fmt);
        char buf[32];
        std::snprintf(buf, sizeof buf, type == 'X' ? "%" PRIX64 : "%" PRIx64, v);
        text = buf;
        if (prec > 0 && static_cast<int>(text.size()) < prec)
          text.insert(0, static_cast<size_t>(prec) - text.size(), '0');
        if (zero && !left && width > 0 && static_cast<int>(text.size()) < width)
          text.insert(0, static_cast<size_t>(width) - text.size(), '0');
        break;
      }
      case 'f':
      case 'e':
      case 'g':
      case 'n':
      case 'm': {
        double v;
        if (a.kind == FormatArg::kFloat)
          v = a.f;
        else if (a.kind == FormatArg::kInt)
          v = static_cast<double>(a.i);
        else if (a.kind == FormatArg::kUInt)
          v = static_cast<double>(a.u);
        else
          Bad(fmt);
        if (lower == 'n') {
          // The mask carries one '0' per decimal, so precision 3 gives "#,##0.000".
          text = FormatFloat(
              prec < 0
                  ? "#,##0.00"
                  : (prec == 0 ? "#,##0" : "#,##0." + std::string(static_cast<size_t>(prec), '0')),
              v);
        } else if (lower == 'm') {
          text = CurrToStrF(v, prec < 0 ? 2 : prec);
        } else if (lower == 'g') {
          text = prec < 0 ? FloatToStr(v) : FloatToStrPrec(v, prec);
        } else if (lower == 'f') {
          // Locale-free (a GUI toolkit may have switched the C locale) and
          // rounded on the 15-digit decimal text like the other conversions.
          text = FloatToStrF(v, ffFixed, 15, prec < 0 ? 2 : prec);
        } else {
          // "-d.ddd...E+ddd": `prec` significant digits (15 by default), at
          // least three exponent digits, as the classic %e has it.
          text = FloatToStrF(v, ffExponent, prec < 0 ? 15 : (prec < 1 ? 1 : prec), 3);
        }
        if (zero && !left && width > 0 && static_cast<int>(text.size()) < width) {
          // The sign is found in the finished text, since the conversions above return it as part
          // of the string.
          bool neg = !text.empty() && text[0] == '-';
          text.insert(neg ? 1 : 0, static_cast<size_t>(width) - text.size(), '0');
        }
        break;
      }
      case 's': {
        // Numbers are accepted too and written in their plain form, so "%s" works for integers and
        // floats without a matching type letter.
        if (a.kind == FormatArg::kString)
          text = std::string(a.s);
        else if (a.kind == FormatArg::kInt)
          text = std::to_string(a.i);
        else if (a.kind == FormatArg::kUInt)
          text = std::to_string(a.u);
        else if (a.kind == FormatArg::kFloat)
          text = FloatToStr(a.f);
        else
          Bad(fmt);
        // Precision is a maximum here, in bytes: "%.3s" turns "report" into "rep".
        if (prec >= 0 && static_cast<int>(text.size()) > prec)
          text.resize(static_cast<size_t>(prec));
        break;
      }
      case 'c': {
        // An empty string gives empty text instead of failing; an integer is narrowed to a single
        // byte.
        if (a.kind == FormatArg::kString)
          text = std::string(a.s.substr(0, 1));
        else if (a.kind == FormatArg::kInt || a.kind == FormatArg::kUInt)
          text = std::string(
              1, static_cast<char>(a.kind == FormatArg::kInt ? a.i : static_cast<int64_t>(a.u)));
        else
          Bad(fmt);
        break;
      }
      case 'p': {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%016" PRIXPTR, reinterpret_cast<uintptr_t>(a.p));
        text = buf;
        break;
      }
      default:
        Bad(fmt);
    }
    // Text already filled with zeros has reached its width, so Pad leaves it alone. Conversions
    // that ignore the '0' flag, such as 's' and 'c', get spaces here.
    Pad(out, text, width, left);
  }
  return out;
}

}  // namespace lum::platform
