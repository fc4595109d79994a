// Number, currency and date-time text: conversion both ways and the pattern
// languages ("#,##0.00", "yyyy-mm-dd hh:nn:ss"). One implementation for the
// whole system, driven by a TFormatSettings; DefaultFormatSettings() is fixed
// and never depends on the machine's locale: decimal '.', thousands ',',
// date separator '-', time separator ':', short date "yyyy-mm-dd", long date
// "dddd, mmmm d, yyyy", short time "hh:nn", long time "hh:nn:ss", English day
// and month names, currency string "$" with format 0 and negative format 0 and
// 2 currency decimals. Parsing failures raise EConvertError with the classic
// messages ("'%s' is not a valid floating point value", "'%s' is not a valid
// integer value", "'%s' is not a valid date", ...).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/currency.h"
#include "platform/datetime.h"

namespace lum::platform {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '-';
  char TimeSeparator = ':';
  char ListSeparator = ',';
  std::string ShortDateFormat = "yyyy-mm-dd";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::string CurrencyString = "$";
  uint8_t CurrencyFormat = 0;
  uint8_t NegCurrFormat = 0;
  uint8_t CurrencyDecimals = 2;
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  int TwoDigitYearCenturyWindow = 50;
};

// The process's one default setting (fixed values above).
const TFormatSettings& DefaultFormatSettings();

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Integers.
std::string IntToStr(int64_t v);
std::string IntToHex(uint64_t v, int digits);
int64_t StrToInt64(std::string_view s);  // decimal, optional sign, '$'/'0x' hex; EConvertError
int32_t StrToInt(std::string_view s);
bool TryStrToInt64(std::string_view s, int64_t& out);
bool TryStrToInt(std::string_view s, int32_t& out);
int64_t StrToInt64Def(std::string_view s, int64_t def);
int32_t StrToIntDef(std::string_view s, int32_t def);

// Floats. FloatToStr is the general form with 15 significant digits, no
// trailing zeros, exponent form "1.5E20" only when needed; "Nan", "Inf", "-Inf".
std::string FloatToStr(double v, const TFormatSettings& fs = DefaultFormatSettings());
// General form with the given number of significant digits.
std::string FloatToStrPrec(double v, int precision,
                           const TFormatSettings& fs = DefaultFormatSettings());
std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = DefaultFormatSettings());
// Pattern with '0', '#', '.', ',', 'E+', 'E-', quoted text and ';' sections.
std::string FormatFloat(std::string_view pattern, double v,
                        const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToFloat(std::string_view s, double& out,
                   const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloatDef(std::string_view s, double def,
                     const TFormatSettings& fs = DefaultFormatSettings());

// Currency.
std::string CurrToStr(Currency c, const TFormatSettings& fs = DefaultFormatSettings());
// Currency form of a double with `digits` decimals: thousands separators and
// the currency string placed by CurrencyFormat / NegCurrFormat ("$1,234.50",
// "($1,234.50)" by default); what Format's %m writes.
std::string CurrToStrF(double v, int digits, const TFormatSettings& fs = DefaultFormatSettings());
std::string FormatCurr(std::string_view pattern, Currency c,
                       const TFormatSettings& fs = DefaultFormatSettings());
Currency StrToCurr(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToCurr(std::string_view s, Currency& out,
                  const TFormatSettings& fs = DefaultFormatSettings());

// Date-time patterns: d dd ddd dddd ddddd dddddd m mm mmm mmmm yy yyyy h hh n nn
// s ss z zzz t tt am/pm a/p ampm c / : "text" 'text'.
std::string FormatDateTime(std::string_view pattern, TDateTime dt,
                           const TFormatSettings& fs = DefaultFormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDate(std::string_view s, TDateTime& out,
                  const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& out,
                  const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& out,
                      const TFormatSettings& fs = DefaultFormatSettings());

// Booleans: "True"/"False" (BoolToStr with useBoolStrs) or "-1"/"0".
std::string BoolToStr(bool b, bool useBoolStrs = true);
bool StrToBool(std::string_view s);  // "true"/"false" any case, or a number (0 = false)
bool TryStrToBool(std::string_view s, bool& out);

}  // namespace lum::platform
