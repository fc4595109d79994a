/*
 * Converts lengths between millimetres, centimetres, inches and points, and formats numbers from
 * whole hundredths, independent of the locale.
 */
#include "pdf/lumpdftypes.h"

#include <charconv>

#include "platform/checked.h"

namespace lum::pdf {

namespace {
constexpr double kMMToPt = 72.0 / 25.4;  // 2.8346456692913385828
constexpr double kCMToPt = 72.0 / 2.54;
}  // namespace

float mmToPDF(float mm) {
  return static_cast<float>(mm * kMMToPt);
}
float PDFTomm(float pt) {
  return static_cast<float>(pt / kMMToPt);
}
float cmToPDF(float cm) {
  return static_cast<float>(cm * kCMToPt);
}
float PDFtoCM(float pt) {
  return static_cast<float>(pt / kCMToPt);
}
float InchesToPDF(float inches) {
  return inches * 72.0f;
}
float PDFtoInches(float pt) {
  return pt / 72.0f;
}

void AppendFloatStr(std::string& out, double v) {
  // NaN, infinities and absurd magnitudes raise EConvertError here.
  int64_t r = platform::Round64(v * 100.0);
  // The sign is taken after rounding, so -0.004 prints as "0", not "-0".
  bool neg = r < 0;
  // Negating as unsigned is defined even for the smallest int64_t.
  uint64_t a = neg ? 0 - static_cast<uint64_t>(r) : static_cast<uint64_t>(r);
  char buf[32];
  char* p = buf;
  if (neg) *p++ = '-';
  uint64_t whole = a / 100;
  uint64_t frac = a % 100;
  p = std::to_chars(p, buf + sizeof buf, whole).ptr;
  // Both digits are written: -1.5 becomes r = -150 and prints "-1.50", while 2 prints "2".
  if (frac != 0) {
    *p++ = '.';
    *p++ = static_cast<char>('0' + frac / 10);
    *p++ = static_cast<char>('0' + frac % 10);
  }
  out.append(buf, p);
}

std::string FloatStr(double v) {
  std::string s;
  AppendFloatStr(s, v);
  return s;
}

}  // namespace lum::pdf
