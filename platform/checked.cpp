/*
 * Raises the shared range error and divides 64-bit integers, taking the divisors 0 and -1 aside
 * first.
 */
#include "platform/checked.h"

#include "platform/textformat.h"

namespace lum::platform {

namespace detail {
void ThrowRange(double v, const char* target) {
  throw EConvertError(Format("Value %s cannot be converted to %s", FloatToStr(v), target));
}
}  // namespace detail

int64_t CheckedDiv(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  if (b == -1) return WrapNeg(a);
  return a / b;
}

int64_t CheckedMod(int64_t a, int64_t b) {
  if (b == 0) throw EDivByZero("Division by zero");
  // Computed directly, INT64_MIN % -1 is undefined, because its quotient overflows.
  if (b == -1) return 0;
  return a % b;
}

}  // namespace lum::platform
