// Shared pieces of the DBF table engine: the error classes, the table version
// classification, the dataset field types the engine maps to, and small date
// and number helpers used by the table, memo and dataset units.
//
// Errors: EDbfError for every engine failure (bad file, locked record, ...),
// EDbfWriteError when a write to a table, memo or index file failed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/strutils.h"

namespace lum::dbf {

// Base of the engine's errors, a database error of the dataset framework.
LUM_DECLARE_EXCEPTION(EDbfError, platform::EDatabaseError);
LUM_DECLARE_EXCEPTION(EDbfWriteError, EDbfError);

// Messages used in more than one unit.
inline constexpr const char* STRING_INVALID_DBF_FILE = "Invalid DBF file.";
inline constexpr const char* STRING_INVALID_FIELD_DEFINITION =
    "Invalid DBF file. Invalid field definition.";
inline constexpr const char* STRING_INVALID_FIELD_COUNT =
    "Invalid field count: %d (must be between 1 and 4095).";
inline constexpr const char* STRING_RECORD_LOCKED = "Record locked.";
inline constexpr const char* STRING_WRITE_ERROR = "Error while writing occurred. (Disk full?)";
inline constexpr const char* STRING_WRITE_INDEX_ERROR =
    "Error while writing occurred; indexes probably corrupted. (Disk full?)";
inline constexpr const char* STRING_NEED_EXCLUSIVE_ACCESS =
    "Exclusive access is required for this operation.";
inline constexpr const char* STRING_FILE_NOT_FOUND = "Open: file not found: \"%s\".";
inline constexpr const char* STRING_FIELD_NOT_SUPPORTED =
    "Cannot create field \"%s\", VCL field type %x not supported by DBF.";

// Table versions. The numbers are fixed: they are stored and compared.
enum class TXBaseVersion : int {
  Unknown = 0,
  BaseIII = 2,
  BaseIV = 3,
  BaseV = 4,
  FoxPro = 5,
  BaseVII = 6,
  VisualFoxPro = 7,
};

inline bool IsFoxProFamily(TXBaseVersion v) {
  return v == TXBaseVersion::FoxPro || v == TXBaseVersion::VisualFoxPro;
}

// Dataset field types: the dataset framework's own enumeration.
using TFieldType = platform::TFieldType;
using enum platform::TFieldType;
using platform::FieldTypeName;

// How dBase 7 '@' time stamps are read.
enum TDateTimeHandling { dtDateTime, dtBDETimeStamp };

// Dates come from the platform's calendar. TDateTime counts days since
// 1899-12-30; a "time stamp date" counts days since 0001-01-01 plus one (so
// 0001-01-01 is 1), and FoxPro date-times store Julian day numbers.
constexpr int kDateDelta = platform::DateDelta;  // time stamp date of 1899-12-30
constexpr int kJulianDayDelta =                  // Julian day number of time stamp date 0
    static_cast<int>(platform::JulianDayDelta) - platform::DateDelta;
constexpr double kMSecsPerDay = platform::MSecsPerDay;

using platform::DateToDays;
using platform::DaysMSecsToDateTime;
using platform::DaysToDate;
using platform::IsValidDate;
// The platform's split into whole days and milliseconds of the day; raises
// EDbfError "Date-time value out of range." when dt is not finite or beyond
// 1e9 days.
void DateTimeToDaysMSecs(double dt, int64_t& days, int64_t& msecs);

// Checked double -> 64-bit integer (round half to even); raises EDbfError with
// `what` naming the value when NaN, infinite or outside the 64-bit range.
int64_t RoundToInt64(double v, const char* what);

// Today's date in local time as year, month, day.
void TodayLocal(int& year, int& month, int& day);

}  // namespace lum::dbf
