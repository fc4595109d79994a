// Printf-style message formatting, locale-free.
// Supported: %s %d %u %x %X %f %e %g %n %m %c %p %%, with the flags '-', '0',
// a width and a precision ("%6.3f", "%-10s", "%.2d"), '*' taking an int
// argument. Arguments are converted to what the directive asks for where that
// is sensible (a number for %s prints its text); a missing argument or a
// directive that cannot take its argument raises EConvertError
// ("Format '%s' invalid or incompatible with argument").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace lum::platform {

struct FormatArg {
  enum Kind { kInt, kUInt, kFloat, kString, kPointer } kind;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  std::string_view s;
  const void* p = nullptr;

  FormatArg(bool v) : kind(kInt), i(v ? 1 : 0) {}
  FormatArg(char v) : kind(kString), s(&storage_char, 1), storage_char(v) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T> &&
                                             !std::is_same_v<T, char> && !std::is_same_v<T, bool>,
                                         int> = 0>
  FormatArg(T v) : kind(kInt), i(v) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                             !std::is_same_v<T, bool>,
                                         int> = 0>
  FormatArg(T v) : kind(kUInt), u(v) {}
  template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  FormatArg(T v) : kind(kInt), i(static_cast<int64_t>(v)) {}
  FormatArg(float v) : kind(kFloat), f(v) {}
  FormatArg(double v) : kind(kFloat), f(v) {}
  FormatArg(long double v) : kind(kFloat), f(static_cast<double>(v)) {}
  FormatArg(const char* v) : kind(kString), s(v ? v : "") {}
  FormatArg(std::string_view v) : kind(kString), s(v) {}
  FormatArg(const std::string& v) : kind(kString), s(v) {}
  FormatArg(const void* v) : kind(kPointer), p(v) {}

  FormatArg(const FormatArg& o)
      : kind(o.kind), i(o.i), u(o.u), f(o.f), s(o.s), p(o.p), storage_char(o.storage_char) {
    if (o.s.data() == &o.storage_char) s = std::string_view(&storage_char, 1);
  }

 private:
  char storage_char = 0;
};

std::string FormatV(std::string_view fmt, const std::vector<FormatArg>& args);

template <typename... Args>
std::string Format(std::string_view fmt, const Args&... args) {
  std::vector<FormatArg> list;
  list.reserve(sizeof...(Args));
  (list.emplace_back(args), ...);
  return FormatV(fmt, list);
}

}  // namespace lum::platform
