// Exception base of the whole system and the platform-level error classes.
// Every subsystem derives its own classes (EReportError, EDbfError, EPDF, ...)
// from Exception; a message is plain UTF-8 text, built with Format().
#pragma once

#include <exception>
#include <string>

#include "platform/format.h"

namespace lum::platform {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  explicit Exception(const char* message) : FMessage(message) {}
  // Formats the message; only chosen when there is at least one argument, so
  // a plain text containing '%' is never reinterpreted.
  template <typename... Args>
  requires(sizeof...(Args) > 0) Exception(const char* fmt, const Args&... args)
      : FMessage(Format(fmt, args...)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string m) { FMessage = std::move(m); }

 private:
  std::string FMessage;
};

// Declares `class Name : public Base` with the two constructors of Exception.
#define LUM_DECLARE_EXCEPTION(Name, Base)                                    \
  class Name : public Base {                                                 \
   public:                                                                   \
    explicit Name(std::string message) : Base(std::move(message)) {}         \
    explicit Name(const char* message) : Base(message) {}                    \
    template <typename... Args>                                              \
    requires(sizeof...(Args) > 0) Name(const char* fmt, const Args&... args) \
        : Base(fmt, args...) {}                                              \
  }

// Text to number/date conversions, checked double-to-integer conversions.
LUM_DECLARE_EXCEPTION(EConvertError, Exception);
// Index outside a list, collection or string list.
LUM_DECLARE_EXCEPTION(EListError, Exception);
// Invalid or duplicate component name and other component-tree misuse.
LUM_DECLARE_EXCEPTION(EComponentError, Exception);
// Assign between incompatible objects ("Cannot assign a X to a Y").
LUM_DECLARE_EXCEPTION(EConvertAssign, EConvertError);
// Streams: read past the end, write failures.
LUM_DECLARE_EXCEPTION(EStreamError, Exception);
// A file that cannot be opened or created.
LUM_DECLARE_EXCEPTION(EFOpenError, EStreamError);
LUM_DECLARE_EXCEPTION(EFCreateError, EStreamError);
// Integer arithmetic outside its range, division by zero.
LUM_DECLARE_EXCEPTION(EIntOverflow, Exception);
LUM_DECLARE_EXCEPTION(EDivByZero, Exception);
LUM_DECLARE_EXCEPTION(EZeroDivide, Exception);
// Floating point results that are not numbers (log of a negative number, ...).
LUM_DECLARE_EXCEPTION(EInvalidOp, Exception);
// Misuse of an object in its current state.
LUM_DECLARE_EXCEPTION(EInvalidOperation, Exception);
// Out of range values handed to a routine.
LUM_DECLARE_EXCEPTION(ERangeError, Exception);
// Operating-system call failures.
LUM_DECLARE_EXCEPTION(EOSError, Exception);

}  // namespace lum::platform
