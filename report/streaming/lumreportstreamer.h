// The streamer: the only way the report model reads and writes its design.
// A streamer holds a tree of nested, named elements, a "current element" and a
// stack of enclosing ones; typed reads and writes address named values of the
// current element. This header knows no file format; TLumReportJSONStreamer
// (lumreportjsonstreamer.h) implements it over a JSON object tree.
//
// Handles (TLumStreamerElement*) are opaque pointers into the streamer's tree.
// They are borrowed: valid until a member is added to or removed from the
// element that holds them, or the document is replaced. Enter only handles
// for which IsElement is true (PushElement raises EReportDOM otherwise).
//
// Errors: EReportDOM for misuse of the element stack, entering a value that is
// not an element, and nesting deeper than MaxElementDepth.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/exceptions.h"

namespace lum::report {

LUM_DECLARE_EXCEPTION(EReportDOM, lum::platform::Exception);

// Opaque: a streamer casts its own node pointers to and from this type.
class TLumStreamerElement;

// Bytes of a binary value (pictures are stored this way).
using TLumStreamerBytes = std::vector<uint8_t>;

// Nesting of elements (the element stack, the depth-first FindChild search and
// the documents a streamer accepts) is capped at this depth; deeper nesting
// raises EReportDOM "Element nesting is deeper than 256 levels".
inline constexpr int MaxElementDepth = 256;

class TLumReportStreamer {
 public:
  TLumReportStreamer() = default;
  virtual ~TLumReportStreamer() = default;
  TLumReportStreamer(const TLumReportStreamer&) = delete;
  TLumReportStreamer& operator=(const TLumReportStreamer&) = delete;

  // Set by readers that had to change what they read (for example a
  // duplicate element name replaced by a generated one).
  bool IsModified() const { return FIsModified; }
  void Modified() { FIsModified = true; }

  // --- Navigation ---------------------------------------------------------
  // Pushes the current element on the stack and returns it.
  virtual TLumStreamerElement* PushCurrentElement() = 0;
  // PushCurrentElement, then NewElement(name); returns the new current element.
  virtual TLumStreamerElement* PushElement(const std::string& name) = 0;
  // PushCurrentElement, then `element` becomes current; returns it.
  // EReportDOM when `element` is null or not an element (IsElement false).
  virtual TLumStreamerElement* PushElement(TLumStreamerElement* element) = 0;
  // The top of the stack becomes current again; returns the element that was
  // current before. EReportDOM "Element stack is empty" when nothing is pushed.
  virtual TLumStreamerElement* PopElement() = 0;
  // The value named `name` in the current element or, when absent, the first
  // one found depth-first in nested elements (own members first, then each
  // nested element in order). Null when the name occurs nowhere below.
  // The result may be of any kind (check IsElement before entering it).
  virtual TLumStreamerElement* FindChild(const std::string& name) = 0;
  // Adds an empty element named `name` to the current element and makes it
  // current without pushing; returns it.
  virtual TLumStreamerElement* NewElement(const std::string& name) = 0;
  // Number of members (named values) of the current element.
  virtual int ChildCount() = 0;
  // The value of the member at `index`, or null when out of range.
  virtual TLumStreamerElement* GetChild(int index) = 0;
  // The name of the first member of the current element ("" when none).
  virtual std::string CurrentElementName() = 0;

  // --- Writing: each adds one member to the current element ---------------
  virtual void WriteInteger(const std::string& name, int32_t value) = 0;
  virtual void WriteInt64(const std::string& name, int64_t value) = 0;
  virtual void WriteQWord(const std::string& name, uint64_t value) = 0;
  virtual void WriteFloat(const std::string& name, double value) = 0;
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
  virtual void WriteBoolean(const std::string& name, bool value) = 0;
  // Date-time: double days since 1899-12-30.
  virtual void WriteDateTime(const std::string& name, double value) = 0;
  virtual void WriteStream(const std::string& name, std::span<const uint8_t> value) = 0;

  // Write `value` only when it differs from `base` (numbers and booleans
  // exactly, a NaN float always differs; texts exactly; streams by content).
  virtual void WriteIntegerDiff(const std::string& name, int32_t value, int32_t base) = 0;
  virtual void WriteInt64Diff(const std::string& name, int64_t value, int64_t base) = 0;
  virtual void WriteQWordDiff(const std::string& name, uint64_t value, uint64_t base) = 0;
  virtual void WriteFloatDiff(const std::string& name, double value, double base) = 0;
  virtual void WriteStringDiff(const std::string& name, const std::string& value,
                               const std::string& base) = 0;
  virtual void WriteBooleanDiff(const std::string& name, bool value, bool base) = 0;
  virtual void WriteDateTimeDiff(const std::string& name, double value, double base) = 0;
  virtual void WriteStreamDiff(const std::string& name, std::span<const uint8_t> value,
                               std::span<const uint8_t> base) = 0;

  // --- Reading: names are looked up with FindChild; a missing value or one
  // of another kind yields the default, never an error ---------------------
  virtual int32_t ReadInteger(const std::string& name, int32_t def) = 0;
  virtual int64_t ReadInt64(const std::string& name, int64_t def) = 0;
  virtual uint64_t ReadQWord(const std::string& name, uint64_t def) = 0;
  virtual double ReadFloat(const std::string& name, double def) = 0;
  virtual std::string ReadString(const std::string& name, const std::string& def) = 0;
  // A list of texts (a JSON array of strings). Reading answers false and
  // leaves `value` alone when the member is missing or not such a list
  // (members that are not texts are skipped). The base class keeps no lists.
  virtual bool ReadStringList(const std::string& /*name*/, std::vector<std::string>& /*value*/) {
    return false;
  }
  virtual void WriteStringList(const std::string& /*name*/,
                               const std::vector<std::string>& /*value*/) {}
  virtual double ReadDateTime(const std::string& name, double def) = 0;
  virtual bool ReadBoolean(const std::string& name, bool def) = 0;
  // Appends the decoded bytes to `stream` and returns true when the value is
  // a non-empty text; otherwise returns false and leaves `stream` alone.
  virtual bool ReadStream(const std::string& name, TLumStreamerBytes& stream) = 0;

  // --- Helpers for careful readers -----------------------------------------
  // True when `element` is a nested element that can be entered (not null,
  // not a plain value).
  virtual bool IsElement(const TLumStreamerElement* element) const = 0;
  // FindChild restricted to elements: null when the value found is missing
  // or is a plain value (a record written as a number is treated as missing).
  TLumStreamerElement* FindElement(const std::string& name) {
    TLumStreamerElement* e = FindChild(name);
    return IsElement(e) ? e : nullptr;
  }

 private:
  bool FIsModified = false;
};

}  // namespace lum::report
