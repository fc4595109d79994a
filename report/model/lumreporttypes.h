// Units, colours, small sets and every enumeration of the report model, with
// the member names used for them in design documents. Value types only: no
// component, no ownership. Enumerations are plain enums with their prefixed
// members (so ordinals and sets work as in the design document); sets are the
// platform's bit set (platform/enumset.h). Name tables are reached through EnumName /
// TryEnumFromName, which never index with an unchecked ordinal.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/enumset.h"
#include "platform/strutils.h"

namespace lum::report {

// Every length of the report model, in millimetres.
using TLumReportUnits = float;

struct TLumReportRect {
  TLumReportUnits Top = 0;
  TLumReportUnits Left = 0;
  TLumReportUnits Width = 0;
  TLumReportUnits Height = 0;
  TLumReportUnits Bottom() const { return Top + Height; }
  TLumReportUnits Right() const { return Left + Width; }
};

struct TLumReportPoint {
  TLumReportUnits Top = 0;
  TLumReportUnits Left = 0;
};

// 0x00RRGGBB; ReportColorNone means "not painted".
using TLumReportColor = uint32_t;
constexpr TLumReportColor ReportColorNone = 0x80000000u;

constexpr TLumReportColor RGBToReportColor(uint8_t r, uint8_t g, uint8_t b) {
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b;
}
// Colours are stored as 64-bit integers in design documents: keep the low 32 bits.
constexpr TLumReportColor QWordToReportColor(uint64_t q) {
  return static_cast<TLumReportColor>(q & 0xFFFFFFFFu);
}

// A set of the members 0..N-1 of a plain enumeration (bit n = member n).
template <typename E, int N>
using TLumSet = platform::TSet<E, N>;

enum TLumReportFrameLine : uint8_t { flTop, flBottom, flLeft, flRight };
using TLumReportFrameLines = TLumSet<TLumReportFrameLine, 4>;

enum TLumReportFrameShape : uint8_t { fsNone, fsRectangle, fsRoundedRect, fsDoubleRect, fsShadow };

enum TLumPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psinsideFrame,
  psPattern,
  psClear
};

enum TLumReportStretchMode : uint8_t {
  smDontStretch,
  smActualHeight,
  smActualHeightStretchOnly,
  smActualHeightShrinkOnly,
  smMaxHeight
};

enum TLumReportVisibleOnPage : uint8_t {
  vpAll,
  vpFirstOnly,
  vpLastOnly,
  vpFirstAndLastOnly,
  vpNotOnFirst,
  vpNotOnLast,
  vpNotOnFirstAndLast
};

enum TLumReportHorzTextAlignment : uint8_t {
  taLeftJustified,
  taRightJustified,
  taCentered,
  taWidth
};

enum TLumReportVertTextAlignment : uint8_t { tlTop, tlCenter, tlBottom };

enum TLumReportPaperOrientation : uint8_t { poPortrait, poLandscape };

enum TLumReportShapeType : uint8_t {
  stEllipse,
  stCircle,
  stLine,
  stSquare,
  stTriangle,
  stRoundedRect
};

enum TLumReportOrientation : uint8_t {
  orNorth,
  orNorthEast,
  orEast,
  orSouthEast,
  orSouth,
  orSouthWest,
  orWest,
  orNorthWest
};

enum TLumReportFieldKind : uint8_t {
  rfkString,
  rfkBoolean,
  rfkInteger,
  rfkFloat,
  rfkDateTime,
  rfkStream,
  rfkCurrency
};

enum TLumReportColumnLayout : uint8_t { clVertical, clHorizontal };

enum TLumReportBandPosition : uint8_t { bpNormal, bpStackAtBottom };

enum TLumReportSection : uint8_t { rsNone, rsPage, rsColumn };
using TLumReportSections = TLumSet<TLumReportSection, 3>;

enum TLumReportBandType : uint8_t {
  btUnknown,
  btPageHeader,
  btReportTitle,
  btColumnHeader,
  btDataHeader,
  btGroupHeader,
  btDataband,
  btGroupFooter,
  btDataFooter,
  btColumnFooter,
  btReportSummary,
  btPageFooter,
  btChild
};

enum TLumReportMemoOption : uint8_t {
  moSuppressRepeated,
  moHideZeros,
  moDisableExpressions,
  moAllowHTML,
  moDisableWordWrap,
  moNoResetAggregateOnPrint,
  moResetAggregateOnGroup,
  moResetAggregateOnPage,
  moResetAggregateOnColumn,
  // Kerning and standard ligatures for Latin, Greek and Cyrillic text too.
  moKerning,
  // Paragraph direction; without either, each paragraph's first strong
  // character decides.
  moRightToLeft,
  moLeftToRight
};
using TLumReportMemoOptions = TLumSet<TLumReportMemoOption, 12>;

enum TLumReportResetType : uint8_t { rtNone, rtGroup, rtPage, rtColumn };

enum TLumReportState : uint8_t { rsDesign, rsLayout, rsRender };

enum TLumReportHTMLTag : uint8_t { htRegular, htBold, htItalic };

// A percentage 1..100.
using TLumReportCullThreshold = uint8_t;

// Member names of every enumeration, in declaration order.
template <typename E>
struct TLumEnumNames;

#define LUM_ENUM_NAMES(E, ...)                      \
  template <>                                       \
  struct TLumEnumNames<E> {                         \
    static constexpr std::array Names{__VA_ARGS__}; \
    static constexpr const char* TypeName = #E;     \
  }

LUM_ENUM_NAMES(TLumReportFrameLine, "flTop", "flBottom", "flLeft", "flRight");
LUM_ENUM_NAMES(TLumReportFrameShape, "fsNone", "fsRectangle", "fsRoundedRect", "fsDoubleRect",
               "fsShadow");
LUM_ENUM_NAMES(TLumPenStyle, "psSolid", "psDash", "psDot", "psDashDot", "psDashDotDot",
               "psinsideFrame", "psPattern", "psClear");
LUM_ENUM_NAMES(TLumReportStretchMode, "smDontStretch", "smActualHeight",
               "smActualHeightStretchOnly", "smActualHeightShrinkOnly", "smMaxHeight");
LUM_ENUM_NAMES(TLumReportVisibleOnPage, "vpAll", "vpFirstOnly", "vpLastOnly", "vpFirstAndLastOnly",
               "vpNotOnFirst", "vpNotOnLast", "vpNotOnFirstAndLast");
LUM_ENUM_NAMES(TLumReportHorzTextAlignment, "taLeftJustified", "taRightJustified", "taCentered",
               "taWidth");
LUM_ENUM_NAMES(TLumReportVertTextAlignment, "tlTop", "tlCenter", "tlBottom");
LUM_ENUM_NAMES(TLumReportPaperOrientation, "poPortrait", "poLandscape");
LUM_ENUM_NAMES(TLumReportShapeType, "stEllipse", "stCircle", "stLine", "stSquare", "stTriangle",
               "stRoundedRect");
LUM_ENUM_NAMES(TLumReportOrientation, "orNorth", "orNorthEast", "orEast", "orSouthEast", "orSouth",
               "orSouthWest", "orWest", "orNorthWest");
LUM_ENUM_NAMES(TLumReportFieldKind, "rfkString", "rfkBoolean", "rfkInteger", "rfkFloat",
               "rfkDateTime", "rfkStream", "rfkCurrency");
LUM_ENUM_NAMES(TLumReportColumnLayout, "clVertical", "clHorizontal");
LUM_ENUM_NAMES(TLumReportBandPosition, "bpNormal", "bpStackAtBottom");
LUM_ENUM_NAMES(TLumReportSection, "rsNone", "rsPage", "rsColumn");
LUM_ENUM_NAMES(TLumReportBandType, "btUnknown", "btPageHeader", "btReportTitle", "btColumnHeader",
               "btDataHeader", "btGroupHeader", "btDataband", "btGroupFooter", "btDataFooter",
               "btColumnFooter", "btReportSummary", "btPageFooter", "btChild");
LUM_ENUM_NAMES(TLumReportMemoOption, "moSuppressRepeated", "moHideZeros", "moDisableExpressions",
               "moAllowHTML", "moDisableWordWrap", "moNoResetAggregateOnPrint",
               "moResetAggregateOnGroup", "moResetAggregateOnPage", "moResetAggregateOnColumn",
               "moKerning", "moRightToLeft", "moLeftToRight");
LUM_ENUM_NAMES(TLumReportResetType, "rtNone", "rtGroup", "rtPage", "rtColumn");
LUM_ENUM_NAMES(TLumReportState, "rsDesign", "rsLayout", "rsRender");
LUM_ENUM_NAMES(TLumReportHTMLTag, "htRegular", "htBold", "htItalic");

#undef LUM_ENUM_NAMES

// Number of members of E.
template <typename E>
constexpr int EnumCount() {
  return static_cast<int>(TLumEnumNames<E>::Names.size());
}

// The member name of v; empty for a value outside the enumeration.
template <typename E>
std::string_view EnumName(E v) {
  const auto& names = TLumEnumNames<E>::Names;
  int i = static_cast<int>(v);
  if (i < 0 || i >= static_cast<int>(names.size())) return {};
  return names[static_cast<size_t>(i)];
}

// Case-insensitive member look-up; false (and `out` unchanged) for a word
// that names no member.
template <typename E>
bool TryEnumFromName(std::string_view s, E& out) {
  const auto& names = TLumEnumNames<E>::Names;
  for (size_t i = 0; i < names.size(); ++i) {
    if (platform::SameText(s, names[i])) {
      out = static_cast<E>(i);
      return true;
    }
  }
  return false;
}

// Set text: member names present, in enumeration order, joined by "," (no
// blanks); the empty set is the empty text.
template <typename E, int N>
std::string SetToString(TLumSet<E, N> s) {
  std::string r;
  for (int i = 0; i < N && i < EnumCount<E>(); ++i) {
    if (s.Contains(static_cast<E>(i))) {
      if (!r.empty()) r += ',';
      r += EnumName(static_cast<E>(i));
    }
  }
  return r;
}

// Reads a set text; surrounding blanks of each word are ignored; a word that
// names no member makes the whole text invalid (false, `out` unchanged) so a
// reader can keep the current value.
template <typename E, int N>
bool TrySetFromString(std::string_view text, TLumSet<E, N>& out) {
  TLumSet<E, N> r;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view w = text.substr(pos, comma - pos);
    while (!w.empty() && (w.front() == ' ' || w.front() == '\t')) w.remove_prefix(1);
    while (!w.empty() && (w.back() == ' ' || w.back() == '\t')) w.remove_suffix(1);
    if (!w.empty()) {
      E m;
      if (!TryEnumFromName(w, m)) return false;
      r.Include(m);
    }
    pos = comma + 1;
  }
  out = r;
  return true;
}

}  // namespace lum::report
