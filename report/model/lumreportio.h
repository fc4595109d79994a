// Small helpers the model's readers and writers share: enumeration, set,
// colour and length values in the design document. A value that is missing,
// of the wrong kind or names no member yields the given fallback, so a bad
// word never changes anything but the member being read.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include "report/model/lumreporttypes.h"
#include "report/streaming/lumreportstreamer.h"

namespace lum::report {

namespace detail {
// A text no design document member can hold: marks "missing".
inline const std::string& MissingText() {
  static const std::string s("\x01\x02missing\x02\x01");
  return s;
}
}  // namespace detail

// Reads an enumeration word: `missing` when absent (or not a text),
// `current` when the word names no member.
template <typename E>
E ReadEnum(TLumReportStreamer* s, const std::string& name, E missing, E current) {
  std::string w = s->ReadString(name, detail::MissingText());
  if (w == detail::MissingText()) return missing;
  E v = current;
  return TryEnumFromName(w, v) ? v : current;
}
template <typename E>
E ReadEnum(TLumReportStreamer* s, const std::string& name, E missing) {
  return ReadEnum(s, name, missing, missing);
}

template <typename E>
void WriteEnum(TLumReportStreamer* s, const std::string& name, E v) {
  s->WriteString(name, std::string(EnumName(v)));
}

// Reads a set text; `missing` when absent, `current` when a word is unknown.
template <typename E, int N>
TLumSet<E, N> ReadSet(TLumReportStreamer* s, const std::string& name, TLumSet<E, N> missing,
                      TLumSet<E, N> current) {
  std::string w = s->ReadString(name, detail::MissingText());
  if (w == detail::MissingText()) return missing;
  TLumSet<E, N> v = current;
  return TrySetFromString(w, v) ? v : current;
}

// A stored double as a length: values beyond the float range become
// infinities explicitly instead of relying on an out-of-range conversion.
inline TLumReportUnits ToUnits(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

inline TLumReportUnits ReadUnits(TLumReportStreamer* s, const std::string& name,
                                 TLumReportUnits current) {
  return ToUnits(s->ReadFloat(name, current));
}

inline TLumReportColor ReadColor(TLumReportStreamer* s, const std::string& name,
                                 TLumReportColor current) {
  return QWordToReportColor(s->ReadQWord(name, current));
}

inline void WriteColor(TLumReportStreamer* s, const std::string& name, TLumReportColor c) {
  s->WriteQWord(name, c);
}

// True when `name` is a member of the streamer's current element itself, not
// only of an element nested in it. Members that are written only when they
// differ from their default are read this way: otherwise a missing one would
// be taken from the first nested element that has it.
inline bool HasOwnMember(TLumReportStreamer* s, const std::string& name) {
  TLumStreamerElement* found = s->FindChild(name);
  if (!found) return false;
  for (int i = 0, n = s->ChildCount(); i < n; ++i)
    if (s->GetChild(i) == found) return true;
  return false;
}

}  // namespace lum::report
