// Helpers shared by the formula tests: the message of an expected exception
// and the escapes of the text case files.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace lum::expr::testing {

// The message of the E that f throws; another exception or none is named in
// the result, so a comparison with the expected message fails readably.
template <typename E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("(other exception) ") + e.what();
  }
  return "(no exception)";
}

// Case files write \t \n \r \0 and \\ for TAB, LF, CR, NUL and a backslash;
// a backslash before any other character stands for that character.
inline std::string Unescape(const std::string& s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      r += n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n == '0' ? '\0' : n;
    } else {
      r += s[i];
    }
  }
  return r;
}

}  // namespace lum::expr::testing
