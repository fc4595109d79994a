// Exception family of the report model and engine. Each class carries only
// its message; ReportError formats a message and raises EReportError, the
// class of every report-model failure that has no class of its own.
#pragma once

#include "platform/exceptions.h"

namespace lum::report {

LUM_DECLARE_EXCEPTION(EReportError, platform::Exception);
// Report validation failed (the message lists every problem).
LUM_DECLARE_EXCEPTION(EInvalidReportError, EReportError);
// A font that the font cache does not know.
LUM_DECLARE_EXCEPTION(EReportFontNotFound, EReportError);

template <typename... Args>
[[noreturn]] void ReportError(const char* fmt, const Args&... args) {
  if constexpr (sizeof...(Args) == 0)
    throw EReportError(std::string(fmt));
  else
    throw EReportError(fmt, args...);
}

}  // namespace lum::report
