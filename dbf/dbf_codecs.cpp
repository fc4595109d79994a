// The field codecs of DBF tables (see dbf_codecs.h).
#include "dbf/dbf_codecs.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "dbf/dbf_dbffile.h"
#include "platform/byteorder.h"

namespace lum::dbf {

using platform::GetBE32;
using platform::GetBE64;
using platform::GetLE16;
using platform::GetLE32;
using platform::GetLE64;
using platform::PutBE32;
using platform::PutBE64;
using platform::PutLE32;
using platform::PutLE64;

namespace {

// ------------------------------------------------------------- the bytes

const uint8_t* FieldBytes(const TFieldIO& io, const uint8_t* record) {
  return record + io.def.Offset();
}
uint8_t* FieldBytes(const TFieldIO& io, uint8_t* record) {
  return record + io.def.Offset();
}
size_t Width(const TFieldIO& io) {
  return static_cast<size_t>(std::max(io.def.Size(), 0));
}

bool AllBytes(const uint8_t* p, size_t n, uint8_t b) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != b) return false;
  }
  return true;
}

bool IsPad(char c) {
  return c == ' ' || c == '\0';
}

// Padding bytes (spaces and NULs) are skipped eight at a time: a byte b is
// padding exactly when (b & 0xDF) == 0, so a word masked with kNotPad is zero
// when all eight bytes are padding, and its lowest (highest) non-zero byte is
// the first (last) byte of the value.
constexpr uint64_t kNotPad = 0xDFDFDFDFDFDFDFDFull;

inline std::string_view TrimRight(std::string_view t) {
  const char* p = t.data();
  size_t n = t.size();
  for (; n >= 8; n -= 8) {
    const uint64_t word = GetLE64(p + n - 8) & kNotPad;
    if (word != 0) return {p, n - static_cast<size_t>(std::countl_zero(word) / 8)};
  }
  while (n > 0 && IsPad(p[n - 1])) --n;
  return {p, n};
}

inline std::string_view TrimLeft(std::string_view t) {
  const char* p = t.data();
  size_t i = 0;
  for (; t.size() - i >= 8; i += 8) {
    const uint64_t word = GetLE64(p + i) & kNotPad;
    if (word != 0) return t.substr(i + static_cast<size_t>(std::countr_zero(word) / 8));
  }
  while (i < t.size() && IsPad(p[i])) ++i;
  return t.substr(i);
}

std::string_view Trim(std::string_view t) {
  return TrimLeft(TrimRight(t));
}

std::string_view FieldText(const TFieldIO& io, const uint8_t* record) {
  return {reinterpret_cast<const char*>(FieldBytes(io, record)), Width(io)};
}

template <typename T>
void Put(void* dst, T v) {
  std::memcpy(dst, &v, sizeof v);
}

// ------------------------------------------------------ parsing the text

// Plain decimal text: an optional sign, digits, and optionally a point with
// digits on both sides, at most 19 digits in all (so that they fit 64 bits).
struct TPlainDecimal {
  uint64_t digits;  // all digits as one integer
  int fraction;     // how many of them follow the point
  bool negative;
};

// Eight ASCII digits at p, read and checked as one little-endian word: false
// unless all eight are digits, else their value.
bool EightDigits(const char* p, uint32_t& value) {
  uint64_t w = GetLE64(p);
  // Each byte is 0x30..0x39 exactly when its high nibble is 3 and adding 6
  // keeps it 3.
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  if (((w & kHigh) | (((w + 0x0606060606060606ull) & kHigh) >> 4)) != 0x3333333333333333ull) {
    return false;
  }
  w -= 0x3030303030303030ull;
  w = w * 10 + (w >> 8);  // pairs of digits
  constexpr uint64_t kPairs = 0x000000FF000000FFull;
  w = ((w & kPairs) * (100 + (1000000ull << 32)) + ((w >> 16) & kPairs) * (1 + (10000ull << 32))) >>
      32;
  value = static_cast<uint32_t>(w);
  return true;
}

// Appends the digits from p on to digits; returns the end of the run.
inline const char* ScanDigits(const char* p, const char* end, uint64_t& digits) {
  uint64_t v = digits;  // a local: stores through the reference could alias p
  uint32_t eight;
  while (end - p >= 8 && EightDigits(p, eight)) {
    v = v * 100000000 + eight;
    p += 8;
  }
  for (unsigned d; p != end && (d = static_cast<unsigned>(*p - '0')) <= 9; ++p) v = v * 10 + d;
  digits = v;
  return p;
}

inline bool ScanPlainDecimal(std::string_view text, TPlainDecimal& out) {
  text = Trim(text);
  const char* p = text.data();
  const char* const end = p + text.size();
  out.negative = false;
  if (p != end && (*p == '-' || *p == '+')) out.negative = *p++ == '-';
  uint64_t digits = 0;
  const char* const whole = p;
  p = ScanDigits(p, end, digits);
  const ptrdiff_t wholeCount = p - whole;
  ptrdiff_t fraction = 0;
  if (p != end) {
    if (*p != '.' || wholeCount == 0) return false;
    const char* const first = ++p;
    p = ScanDigits(p, end, digits);
    fraction = p - first;
    if (p != end || fraction == 0) return false;
  }
  // Wrapped sums of longer digit runs are never used: they fail the count.
  if (wholeCount == 0 || wholeCount + fraction > 19) return false;
  out.digits = digits;
  out.fraction = static_cast<int>(fraction);
  return true;
}

}  // namespace

bool ParsePlainNumber(std::string_view text, double& value) {
  // Exact powers of ten as doubles (10^22 is the largest one).
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  TPlainDecimal d;
  if (!ScanPlainDecimal(text, d) || d.digits > (uint64_t{1} << 53)) return false;
  // The digits and the power of ten are both exact doubles, so the one
  // division rounds correctly, as the general parser does.
  double v = static_cast<double>(d.digits);
  if (d.fraction > 0) v /= kPow10[d.fraction];
  value = d.negative ? -v : v;
  return true;
}

bool ParsePlainInteger(std::string_view text, int64_t& value) {
  TPlainDecimal d;
  if (!ScanPlainDecimal(text, d) || d.fraction != 0 ||
      d.digits > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  const auto v = static_cast<int64_t>(d.digits);
  value = d.negative ? -v : v;
  return true;
}

// A decimal number: sign, digits, an optional point (a comma when there is
// no point) and exponent; nothing else. Blank, '*' overflow marks or any
// other text give no number.
std::optional<double> ParseNumberGeneral(std::string_view t) {
  t = Trim(t);
  if (t.empty()) return std::nullopt;
  std::string s(t);
  if (s.find('.') == std::string::npos) {
    size_t comma = s.find(',');
    if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos) s[comma] = '.';
  }
  size_t from = s[0] == '+' ? 1 : 0;
  double v = 0;
  auto r = std::from_chars(s.data() + from, s.data() + s.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// An integer: exact for integer text; a decimal text is cut toward zero.
std::optional<int64_t> ParseIntegerGeneral(std::string_view t) {
  std::string_view s = Trim(t);
  if (s.empty()) return std::nullopt;
  if (s[0] == '+') s.remove_prefix(1);
  int64_t v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
  std::optional<double> d = ParseNumberGeneral(t);
  if (!d || std::fabs(*d) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(std::trunc(*d));
}

std::optional<double> ParseNumber(std::string_view text) {
  double v;
  if (ParsePlainNumber(text, v)) return v;
  return ParseNumberGeneral(text);
}

std::optional<int64_t> ParseInteger(std::string_view text) {
  int64_t v;
  if (ParsePlainInteger(text, v)) return v;
  return ParseIntegerGeneral(text);
}

namespace {

// T t Y y true, F f N n false, anything else (?, blank) unknown.
std::optional<bool> ParseLogical(std::string_view t) {
  t = Trim(t);
  if (t.empty()) return std::nullopt;
  switch (t[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return false;
    default:
      return std::nullopt;
  }
}

// YYYYMMDD of a valid date, as days since 1899-12-30. Blank, all zeros and
// anything that is not a valid date give none.
std::optional<int64_t> ParseDate(std::string_view t) {
  t = Trim(t);
  uint32_t v;
  if (t.size() != 8 || !EightDigits(t.data(), v)) return std::nullopt;
  const int y = static_cast<int>(v / 10000), m = static_cast<int>(v / 100 % 100),
            d = static_cast<int>(v % 100);
  if (!IsValidDate(y, m, d)) return std::nullopt;
  return DateToDays(y, m, d);
}

// ------------------------------------------------------ decoding helpers

void PutDateTime(const TFieldIO& io, double value, void* dst) {
  if (io.nativeFormat && io.dataType != ftDateTime) {
    Put(dst, static_cast<int32_t>(std::floor(value)) + kDateDelta);
  } else {
    Put(dst, value);
  }
}

void PutText(const TFieldIO& io, std::string_view text, void* dst) {
  auto* out = static_cast<char*>(dst);
  size_t n = std::min(text.size(), Width(io));
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// A text value delivered as the layout asked for; each layout keeps the
// null rules of its own kind of text (numbers, logicals, dates). One reader
// per kind of layout, so that the decoders of the text forms go straight to
// the one of their field's own type.
bool TextAsString(const TFieldIO& io, std::string_view text, void* dst) {
  std::string_view v = TrimRight(text);
  if (v.empty()) {
    if (dst) static_cast<char*>(dst)[0] = 0;
    return false;
  }
  if (dst) PutText(io, v, dst);
  return true;
}

bool TextAsInteger(const TFieldIO& io, std::string_view text, void* dst) {
  std::optional<int64_t> v = ParseInteger(text);
  if (!v) return false;
  if (io.dataType == ftSmallint) {
    if (*v < INT16_MIN || *v > INT16_MAX) return false;
    if (dst) Put(dst, static_cast<int16_t>(*v));
  } else if (io.dataType == ftLargeint) {
    if (dst) Put(dst, *v);
  } else {
    if (*v < INT32_MIN || *v > INT32_MAX) return false;
    if (dst) Put(dst, static_cast<int32_t>(*v));
  }
  return true;
}

bool TextAsFloat(std::string_view text, void* dst) {
  std::optional<double> v = ParseNumber(text);
  if (!v) return false;
  if (dst) Put(dst, *v);
  return true;
}

bool TextAsBoolean(std::string_view text, void* dst) {
  std::optional<bool> v = ParseLogical(text);
  if (!v) return false;
  if (dst) Put(dst, static_cast<int16_t>(*v ? 1 : 0));
  return true;
}

bool TextAsDate(const TFieldIO& io, std::string_view text, void* dst) {
  std::optional<int64_t> v = ParseDate(text);
  if (!v) return false;
  if (dst) PutDateTime(io, static_cast<double>(*v), dst);
  return true;
}

bool DecodeTextAs(const TFieldIO& io, std::string_view text, void* dst) {
  switch (io.dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return TextAsString(io, text, dst);
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
    case ftLargeint:
      return TextAsInteger(io, text, dst);
    case ftFloat:
    case ftCurrency:
      return TextAsFloat(text, dst);
    case ftBoolean:
      return TextAsBoolean(text, dst);
    case ftDate:
    case ftDateTime:
      return TextAsDate(io, text, dst);
    default:
      return !Trim(text).empty();
  }
}

// ------------------------------------------------------ encoding helpers

// Right-aligns text in the field, padded with pad; raises when it does not fit.
void PutRightAligned(const TFieldIO& io, uint8_t* dst, std::string_view text, char pad) {
  const size_t width = Width(io);
  if (text.size() > width) {
    throw EDbfWriteError("Value %s does not fit field \"%s\" of width %d.", std::string(text),
                         io.def.FieldName(), static_cast<int>(width));
  }
  size_t lead = width - text.size();
  std::memset(dst, pad, lead);
  std::memcpy(dst + lead, text.data(), text.size());
}

std::string FixedText(double v, int decimals) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::string(1000, '9');  // never fits a field
  return std::string(buf, r.ptr);
}

std::string TwoDigits(int v) {
  char b[3] = {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10), 0};
  return b;
}

double SourceDateTime(const TFieldIO& io, const void* src) {
  if (io.nativeFormat && io.dataType != ftDateTime) {
    int32_t days;
    std::memcpy(&days, src, 4);
    return static_cast<double>(days - kDateDelta);
  }
  double d;
  std::memcpy(&d, src, 8);
  return d;
}

// A value written as text: strings left-aligned, numbers right-aligned,
// logicals T/F, dates YYYYMMDD; no value leaves the field blank.
void EncodeText(const TFieldIO& io, const void* src, uint8_t* record) {
  uint8_t* p = FieldBytes(io, record);
  const size_t width = Width(io);
  if (!src) {
    std::memset(p, ' ', width);
    return;
  }
  switch (io.dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftMemo: {
      const char* s = static_cast<const char*>(src);
      size_t n = std::min(strlen(s), width);
      std::memcpy(p, s, n);
      std::memset(p + n, ' ', width - n);
      return;
    }
    case ftSmallint: {
      int16_t v;
      std::memcpy(&v, src, 2);
      PutRightAligned(io, p, std::to_string(v), ' ');
      return;
    }
    case ftInteger:
    case ftAutoInc: {
      int32_t v;
      std::memcpy(&v, src, 4);
      // Memo block numbers are written with leading zeros.
      PutRightAligned(io, p, std::to_string(v), io.def.IsBlob() ? '0' : ' ');
      return;
    }
    case ftLargeint: {
      int64_t v;
      std::memcpy(&v, src, 8);
      PutRightAligned(io, p, std::to_string(v), ' ');
      return;
    }
    case ftBoolean: {
      int16_t v;
      std::memcpy(&v, src, 2);
      std::memset(p, ' ', width);
      if (width > 0) p[0] = v ? 'T' : 'F';
      return;
    }
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
      double d;
      if (io.dataType == ftBCD) {
        int64_t raw;
        std::memcpy(&raw, src, 8);
        d = static_cast<double>(raw) / 10000.0;
      } else {
        std::memcpy(&d, src, 8);
      }
      if (!std::isfinite(d)) {
        throw EDbfWriteError("Value does not fit field \"%s\".", io.def.FieldName());
      }
      PutRightAligned(io, p, FixedText(d, io.def.Precision()), ' ');
      return;
    }
    case ftDate:
    case ftDateTime: {
      int64_t days, ms;
      DateTimeToDaysMSecs(SourceDateTime(io, src), days, ms);
      int y, m, dd;
      DaysToDate(days, y, m, dd);
      if (y < 1 || y > 9999) {
        throw EDbfWriteError("Date out of range for field \"%s\".", io.def.FieldName());
      }
      std::string text = std::to_string(y);
      text = std::string(4 - text.size(), '0') + text + TwoDigits(m) + TwoDigits(dd);
      if (io.dataType == ftDateTime && io.def.FieldType() == ftDateTime) {
        int64_t s = ms / 1000;
        text += TwoDigits(static_cast<int>(s / 3600)) + TwoDigits(static_cast<int>(s / 60 % 60)) +
                TwoDigits(static_cast<int>(s % 60));
      }
      std::memset(p, ' ', width);
      std::memcpy(p, text.data(), std::min(text.size(), width));
      return;
    }
    default:
      throw EDbfError("Cannot store a %s value in field \"%s\".", FieldTypeName(io.dataType),
                      io.def.FieldName());
  }
}

// ================================================================ codecs

// C: text in the table's code page (translated by the dataset).
bool DecodeChar(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (io.dataType == ftString) return TextAsString(io, FieldText(io, record), dst);
  return DecodeTextAs(io, FieldText(io, record), dst);
}

// C with the Visual FoxPro binary flag: every byte is the value.
bool DecodeBinaryChar(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (!dst) return true;
  const uint8_t* p = FieldBytes(io, record);
  if (io.dataType == ftBytes) {
    std::memcpy(dst, p, Width(io));
  } else if (io.dataType == ftVarBytes) {
    platform::PutLE16(static_cast<uint8_t*>(dst), static_cast<uint16_t>(Width(io)));
    std::memcpy(static_cast<uint8_t*>(dst) + 2, p, Width(io));
  } else {
    return DecodeTextAs(io, FieldText(io, record), dst);
  }
  return true;
}
void EncodeBinaryChar(const TFieldIO& io, const void* src, uint8_t* record) {
  if (src && io.dataType == ftBytes) {
    std::memcpy(FieldBytes(io, record), src, Width(io));
    return;
  }
  EncodeText(io, src, record);
}

// N, F: decimal text at the descriptor's width.
bool DecodeNumber(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (Width(io) == 0) return false;
  switch (io.dataType) {
    case ftSmallint:
    case ftInteger:
    case ftLargeint:
      return TextAsInteger(io, FieldText(io, record), dst);
    case ftFloat:
      return TextAsFloat(FieldText(io, record), dst);
    default:
      return DecodeTextAs(io, FieldText(io, record), dst);
  }
}

// L: one character.
bool DecodeLogical(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (io.dataType == ftBoolean) return TextAsBoolean(FieldText(io, record), dst);
  return DecodeTextAs(io, FieldText(io, record), dst);
}

// D: YYYYMMDD.
bool DecodeDate(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (io.dataType == ftDate) return TextAsDate(io, FieldText(io, record), dst);
  return DecodeTextAs(io, FieldText(io, record), dst);
}

// Memo references as decimal text (read with ftInteger: the block number).
bool DecodeBlockText(const TFieldIO& io, const uint8_t* record, void* dst) {
  return DecodeTextAs(io, FieldText(io, record), dst);
}

// Memo references of width 4 in Visual FoxPro tables: 32-bit LE block number.
bool DecodeBlockBinary(const TFieldIO& io, const uint8_t* record, void* dst) {
  auto v = static_cast<int32_t>(GetLE32(FieldBytes(io, record)));
  if (dst) Put(dst, v);
  return v != 0;
}
void EncodeBlockBinary(const TFieldIO& io, const void* src, uint8_t* record) {
  int32_t v = 0;
  if (src) std::memcpy(&v, src, 4);
  PutLE32(FieldBytes(io, record), static_cast<uint32_t>(v));
}

// I, + outside the FoxPro family: big-endian with the sign bit inverted.
bool DecodeIntBE(const TFieldIO& io, const uint8_t* record, void* dst) {
  const uint8_t* p = FieldBytes(io, record);
  if (AllBytes(p, 4, 0)) return false;
  if (dst) Put(dst, static_cast<int32_t>(GetBE32(p) ^ 0x80000000u));
  return true;
}
void EncodeIntBE(const TFieldIO& io, const void* src, uint8_t* record) {
  uint8_t* p = FieldBytes(io, record);
  if (!src) {
    std::memset(p, 0, 4);
    return;
  }
  int32_t v;
  std::memcpy(&v, src, 4);
  PutBE32(p, static_cast<uint32_t>(v) ^ 0x80000000u);
}

// I in the FoxPro family: 32-bit LE; nullness only from the null bit.
bool DecodeIntLE(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (dst) Put(dst, static_cast<int32_t>(GetLE32(FieldBytes(io, record))));
  return true;
}
void EncodeIntLE(const TFieldIO& io, const void* src, uint8_t* record) {
  int32_t v = 0;
  if (src) std::memcpy(&v, src, 4);
  PutLE32(FieldBytes(io, record), static_cast<uint32_t>(v));
}

// B in the FoxPro family: an IEEE double; eight zero bytes are 0.0.
bool DecodeDoubleLE(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (dst) Put(dst, platform::GetLEDouble(FieldBytes(io, record)));
  return true;
}
void EncodeDoubleLE(const TFieldIO& io, const void* src, uint8_t* record) {
  double d = 0;
  if (src) std::memcpy(&d, src, 8);
  platform::PutLEDouble(FieldBytes(io, record), d);
}

// O: dBase 7 double. Non-negative values are stored negated, negative ones
// with all bits inverted, so that the bytes sort as the values do.
bool DecodeDoubleD7(const TFieldIO& io, const uint8_t* record, void* dst) {
  const uint8_t* p = FieldBytes(io, record);
  if (AllBytes(p, 8, 0)) return false;
  if (!dst) return true;
  uint64_t bits = GetBE64(p);
  double d;
  if (static_cast<int64_t>(bits) > 0) {
    bits = ~bits;
    std::memcpy(&d, &bits, 8);
  } else {
    std::memcpy(&d, &bits, 8);
    d = -d;
  }
  Put(dst, d);
  return true;
}
void EncodeDoubleD7(const TFieldIO& io, const void* src, uint8_t* record) {
  uint8_t* p = FieldBytes(io, record);
  if (!src) {
    std::memset(p, 0, 8);
    return;
  }
  double d;
  std::memcpy(&d, src, 8);
  uint64_t bits;
  if (d < 0) {
    std::memcpy(&bits, &d, 8);
    bits = ~bits;
  } else {
    double n = d * -1;
    std::memcpy(&bits, &n, 8);
  }
  PutBE64(p, bits);
}

// @: dBase 7 time stamp, a big-endian double (milliseconds of the time
// stamp with dtBDETimeStamp, the date-time itself with dtDateTime).
bool DecodeTimeStampD7(const TFieldIO& io, const uint8_t* record, void* dst) {
  const uint8_t* p = FieldBytes(io, record);
  if (AllBytes(p, 4, 0) || AllBytes(p + 4, 4, 0)) return false;
  uint64_t bits = GetBE64(p);
  double d;
  std::memcpy(&d, &bits, 8);
  double value = d;
  if (io.file.DateTimeHandling() == dtBDETimeStamp) {
    if (!std::isfinite(d) || std::fabs(d) > 1e18) return false;
    auto ms = static_cast<int64_t>(std::nearbyint(d));
    int64_t day = ms / static_cast<int64_t>(kMSecsPerDay);
    int64_t msec = ms % static_cast<int64_t>(kMSecsPerDay);
    value = DaysMSecsToDateTime(day - kDateDelta, msec);
  }
  if (dst) PutDateTime(io, value, dst);
  return true;
}
void EncodeTimeStampD7(const TFieldIO& io, const void* src, uint8_t* record) {
  uint8_t* p = FieldBytes(io, record);
  if (!src) {
    std::memset(p, 0, 8);
    return;
  }
  double dt = SourceDateTime(io, src);
  double stored = dt;
  if (io.file.DateTimeHandling() == dtBDETimeStamp) {
    int64_t days, ms;
    DateTimeToDaysMSecs(dt, days, ms);
    stored = static_cast<double>(days + kDateDelta) * kMSecsPerDay + static_cast<double>(ms);
  }
  uint64_t bits;
  std::memcpy(&bits, &stored, 8);
  PutBE64(p, bits);
}

// T: Julian day number and milliseconds since midnight, 32-bit LE each.
bool DecodeDateTimeFox(const TFieldIO& io, const uint8_t* record, void* dst) {
  const uint8_t* p = FieldBytes(io, record);
  if (AllBytes(p, 8, 0) || AllBytes(p, 8, ' ')) return false;
  int64_t julian = static_cast<int32_t>(GetLE32(p));
  int64_t msec = static_cast<int32_t>(GetLE32(p + 4));
  if (msec < 0 || msec >= static_cast<int64_t>(kMSecsPerDay)) msec = 0;
  if (dst) {
    PutDateTime(io, DaysMSecsToDateTime(julian - kJulianDayDelta - kDateDelta, msec), dst);
  }
  return true;
}
void EncodeDateTimeFox(const TFieldIO& io, const void* src, uint8_t* record) {
  uint8_t* p = FieldBytes(io, record);
  if (!src) {
    std::memset(p, 0, 8);
    return;
  }
  int64_t days, ms;
  DateTimeToDaysMSecs(SourceDateTime(io, src), days, ms);
  PutLE32(p, static_cast<uint32_t>(days + kDateDelta + kJulianDayDelta));
  PutLE32(p + 4, static_cast<uint32_t>(ms));
}

// Y: 64-bit LE integer, the value times 10000.
bool DecodeCurrency(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (!dst) return true;
  auto v = static_cast<int64_t>(GetLE64(FieldBytes(io, record)));
  if (io.dataType == ftCurrency) {
    Put(dst, static_cast<double>(v) / 10000.0);
  } else {
    Put(dst, v);
  }
  return true;
}
void EncodeCurrency(const TFieldIO& io, const void* src, uint8_t* record) {
  uint8_t* p = FieldBytes(io, record);
  if (!src) {
    std::memset(p, 0, 8);
    return;
  }
  int64_t v;
  if (io.dataType == ftCurrency) {
    double d;
    std::memcpy(&d, src, 8);
    // Rounded to the nearest 1/10000 (truncating would store 0.57 as 0.5699).
    v = RoundToInt64(d * 10000.0, "a currency field");
  } else {
    std::memcpy(&v, src, 8);
  }
  PutLE64(p, static_cast<uint64_t>(v));
}

// Q, V: Visual FoxPro variable length. A set length bit means the value is
// shorter than the field and its length is the field's last byte.
bool DecodeVarLength(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (!dst) return true;
  const uint8_t* p = FieldBytes(io, record);
  const size_t width = Width(io);
  size_t len = width;
  if (width > 0 && io.file.IsNullFlagSet(record, io.def, nfVarlengthFlag)) {
    len = std::min<size_t>(p[width - 1], width);  // a lying length is capped
  }
  auto* out = static_cast<uint8_t*>(dst);
  if (io.dataType == ftVarBytes) {
    std::memset(out, 0, width + 2);
    platform::PutLE16(out, static_cast<uint16_t>(len));
    std::memcpy(out + 2, p, len);
  } else {
    std::memset(out, 0, width + 1);
    std::memcpy(out, p, len);
  }
  return true;
}
void EncodeVarLength(const TFieldIO& io, const void* src, uint8_t* record) {
  const size_t width = Width(io);
  if (width == 0) return;
  uint8_t* p = FieldBytes(io, record);
  const uint8_t* bytes = nullptr;
  size_t len = 0;
  if (src) {
    if (io.dataType == ftVarBytes) {
      len = GetLE16(src);
      bytes = static_cast<const uint8_t*>(src) + 2;
    } else {
      bytes = static_cast<const uint8_t*>(src);
      len = strlen(static_cast<const char*>(src));
    }
  }
  len = std::min(len, width);
  std::memset(p, ' ', width);
  if (len) std::memcpy(p, bytes, len);
  if (len < width) {
    p[width - 1] = static_cast<uint8_t>(len);
    io.file.UpdateNullField(record, io.def, unfSet, nfVarlengthFlag);
  } else {
    io.file.UpdateNullField(record, io.def, unfClear, nfVarlengthFlag);
  }
}

// 0: the _NULLFLAGS bytes as they are.
bool DecodeRawBytes(const TFieldIO& io, const uint8_t* record, void* dst) {
  if (dst) std::memcpy(dst, FieldBytes(io, record), Width(io));
  return true;
}
void EncodeRawBytes(const TFieldIO& io, const void* src, uint8_t* record) {
  if (src) {
    std::memcpy(FieldBytes(io, record), src, Width(io));
  } else {
    std::memset(FieldBytes(io, record), 0, Width(io));
  }
}

constexpr TFieldCodec kChar{"text", DecodeChar, EncodeText};
constexpr TFieldCodec kBinaryChar{"binary text", DecodeBinaryChar, EncodeBinaryChar};
constexpr TFieldCodec kNumber{"decimal text", DecodeNumber, EncodeText};
constexpr TFieldCodec kLogical{"logical", DecodeLogical, EncodeText};
constexpr TFieldCodec kDate{"date text", DecodeDate, EncodeText};
constexpr TFieldCodec kBlockText{"memo block text", DecodeBlockText, EncodeText};
constexpr TFieldCodec kBlockBinary{"memo block binary", DecodeBlockBinary, EncodeBlockBinary};
constexpr TFieldCodec kIntBE{"integer (dBase)", DecodeIntBE, EncodeIntBE};
constexpr TFieldCodec kIntLE{"integer (FoxPro)", DecodeIntLE, EncodeIntLE};
constexpr TFieldCodec kDoubleLE{"double (FoxPro)", DecodeDoubleLE, EncodeDoubleLE};
constexpr TFieldCodec kDoubleD7{"double (dBase 7)", DecodeDoubleD7, EncodeDoubleD7};
constexpr TFieldCodec kTimeStampD7{"time stamp", DecodeTimeStampD7, EncodeTimeStampD7};
constexpr TFieldCodec kDateTimeFox{"date-time", DecodeDateTimeFox, EncodeDateTimeFox};
constexpr TFieldCodec kCurrency{"currency", DecodeCurrency, EncodeCurrency};
constexpr TFieldCodec kVarLength{"variable length", DecodeVarLength, EncodeVarLength};
constexpr TFieldCodec kRawBytes{"null flags", DecodeRawBytes, EncodeRawBytes};

enum TFamily { fyAny, fyFox, fyNotFox, fyVfpWidth4 };

struct TCodecRow {
  const char* letters;
  TFamily family;
  const TFieldCodec* codec;
};

// Rows are tried in order; the first whose letter and family match wins.
constexpr TCodecRow kCodecTable[] = {
    {"NF", fyAny, &kNumber},      {"L", fyAny, &kLogical},
    {"D", fyAny, &kDate},         {"MGPW", fyVfpWidth4, &kBlockBinary},
    {"MGPW", fyAny, &kBlockText}, {"B", fyFox, &kDoubleLE},
    {"B", fyNotFox, &kBlockText}, {"I", fyFox, &kIntLE},
    {"I+", fyAny, &kIntBE},       {"O", fyAny, &kDoubleD7},
    {"@", fyAny, &kTimeStampD7},  {"T", fyAny, &kDateTimeFox},
    {"Y", fyAny, &kCurrency},     {"QV", fyAny, &kVarLength},
    {"0", fyAny, &kRawBytes},
};

constexpr bool HasLetter(const char* letters, char c) {
  for (; *letters; ++letters) {
    if (*letters == c) return true;
  }
  return false;
}

constexpr const TFieldCodec* ResolveCodec(char letter, int context) {
  if (letter == 'C' || static_cast<unsigned char>(letter) == 0x91) {
    return context >= ccBinary ? &kBinaryChar : &kChar;
  }
  const int family = context % ccBinary;
  const bool fox = family != ccNotFox;
  for (const TCodecRow& row : kCodecTable) {
    if (letter == 0 || !HasLetter(row.letters, letter)) continue;
    if ((row.family == fyFox && !fox) || (row.family == fyNotFox && fox) ||
        (row.family == fyVfpWidth4 && family != ccVfpWidth4)) {
      continue;
    }
    return row.codec;
  }
  return &kChar;
}

constexpr TCodecIndex MakeCodecIndex() {
  TCodecIndex index{};
  for (int c = 0; c < ccCount; ++c) {
    for (int letter = 0; letter < 256; ++letter) {
      index.codec[c][letter] = ResolveCodec(static_cast<char>(letter), c);
    }
  }
  return index;
}

}  // namespace

constexpr TCodecIndex kCodecIndex = MakeCodecIndex();

}  // namespace lum::dbf
