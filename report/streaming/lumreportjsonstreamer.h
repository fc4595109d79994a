// The design streamer over a JSON object tree (nlohmann::ordered_json, which
// keeps members in document order). An element of the streamer is a JSON
// object; a value is a member (name, JSON value). Numbers, strings, booleans
// and nested objects are used; arrays never.
//
// Ownership: the streamer owns its document while OwnsJSON is true (the
// default) and releases it on replacement and at destruction. The element
// stack never owns anything. Internally the stack keeps the objects' own
// storage, which stays put when sibling members are added, so writing at one
// level never invalidates the enclosing levels.
//
// Errors: EReportDOM (see lumreportstreamer.h); LoadFromString/LoadFromFile
// raise EReportDOM with the JSON parser's message (including its position),
// for a root that is not an object and for nesting deeper than
// MaxElementDepth.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "report/streaming/lumreportstreamer.h"

namespace lum::report {

class TLumReportJSONStreamer : public TLumReportStreamer {
 public:
  using TJSON = nlohmann::ordered_json;
  using TJSONObject = TJSON::object_t;

  // Starts with a new empty document, owned; the root is current.
  TLumReportJSONStreamer();
  ~TLumReportJSONStreamer() override;

  TJSON* JSON() const { return FJSON; }
  // Replaces the document (the old one is released when owned); the new root
  // becomes current and the element stack is emptied. The new document is
  // owned when OwnsJSON is true. EReportDOM for null or a non-object root.
  void SetJSON(TJSON* json);
  bool OwnsJSON() const { return FOwnsJSON; }
  void SetOwnsJSON(bool value) { FOwnsJSON = value; }

  // Parses `text` as the (owned) document. Nesting deeper than
  // MaxElementDepth, malformed JSON and a root that is not an object raise
  // EReportDOM; the previous document is kept then.
  void LoadFromString(std::string_view text);
  // Reads the file and parses it like LoadFromString; a file that cannot be
  // read raises EReportDOM "Cannot read design file \"%s\"".
  void LoadFromFile(const std::string& fileName);
  // The document as JSON text (indent < 0: compact). Invalid UTF-8 in
  // strings is replaced by U+FFFD instead of failing.
  std::string SaveToString(int indent = 2) const;

  // The element where reads and writes happen (an object, never null).
  TJSON* CurrentElement() const { return FCurrent; }
  // Depth of the element stack.
  int StackDepth() const { return static_cast<int>(FStack.size()); }

  TLumStreamerElement* PushCurrentElement() override;
  TLumStreamerElement* PushElement(const std::string& name) override;
  TLumStreamerElement* PushElement(TLumStreamerElement* element) override;
  TLumStreamerElement* PopElement() override;
  TLumStreamerElement* FindChild(const std::string& name) override;
  TLumStreamerElement* NewElement(const std::string& name) override;
  int ChildCount() override;
  TLumStreamerElement* GetChild(int index) override;
  std::string CurrentElementName() override;

  void WriteInteger(const std::string& name, int32_t value) override;
  void WriteInt64(const std::string& name, int64_t value) override;
  void WriteQWord(const std::string& name, uint64_t value) override;
  void WriteFloat(const std::string& name, double value) override;
  void WriteString(const std::string& name, const std::string& value) override;
  void WriteBoolean(const std::string& name, bool value) override;
  void WriteDateTime(const std::string& name, double value) override;
  void WriteStream(const std::string& name, std::span<const uint8_t> value) override;

  void WriteIntegerDiff(const std::string& name, int32_t value, int32_t base) override;
  void WriteInt64Diff(const std::string& name, int64_t value, int64_t base) override;
  void WriteQWordDiff(const std::string& name, uint64_t value, uint64_t base) override;
  void WriteFloatDiff(const std::string& name, double value, double base) override;
  void WriteStringDiff(const std::string& name, const std::string& value,
                       const std::string& base) override;
  void WriteBooleanDiff(const std::string& name, bool value, bool base) override;
  void WriteDateTimeDiff(const std::string& name, double value, double base) override;
  void WriteStreamDiff(const std::string& name, std::span<const uint8_t> value,
                       std::span<const uint8_t> base) override;

  int32_t ReadInteger(const std::string& name, int32_t def) override;
  int64_t ReadInt64(const std::string& name, int64_t def) override;
  uint64_t ReadQWord(const std::string& name, uint64_t def) override;
  double ReadFloat(const std::string& name, double def) override;
  std::string ReadString(const std::string& name, const std::string& def) override;
  bool ReadStringList(const std::string& name, std::vector<std::string>& value) override;
  void WriteStringList(const std::string& name, const std::vector<std::string>& value) override;
  double ReadDateTime(const std::string& name, double def) override;
  bool ReadBoolean(const std::string& name, bool def) override;
  bool ReadStream(const std::string& name, TLumStreamerBytes& stream) override;

  bool IsElement(const TLumStreamerElement* element) const override;

  // Handle <-> JSON value.
  static TLumStreamerElement* ToElement(TJSON* json) {
    return reinterpret_cast<TLumStreamerElement*>(json);
  }
  static TJSON* ToJSON(TLumStreamerElement* element) { return reinterpret_cast<TJSON*>(element); }
  static const TJSON* ToJSON(const TLumStreamerElement* element) {
    return reinterpret_cast<const TJSON*>(element);
  }

  // --- Conversions ----------------------------------------------------------
  // Two upper-case hexadecimal digits per byte.
  static std::string StreamToHex(std::span<const uint8_t> stream);
  // (length div 2) bytes, each from the next pair of characters read as
  // hexadecimal; a pair that is not hexadecimal gives 0; a final single
  // character is ignored. Empty text: no bytes.
  static TLumStreamerBytes HexToMemoryStream(std::string_view text);
  static bool StreamsEqual(std::span<const uint8_t> a, std::span<const uint8_t> b);
  // "yyyymmddThhnnss"; a date part of day 0 (1899-12-30) is "00000000".
  // A value that is not a representable date-time raises EConvertError.
  static std::string DateTimeAsIntlDateStor(double dateTime);
  // Inverse of DateTimeAsIntlDateStor: a blank text gives 0; year, month,
  // day, hour, minute and second come from characters 1-4, 5-6, 7-8, 10-11,
  // 12-13 and 14-15; when year, month and day are all non-zero the result is
  // that date plus the time, otherwise the time alone. False when a part is
  // not a number or the date or time is out of range.
  static bool IntlDateStorAsDateTime(std::string_view text, double& result);
  // Parses JSON text with the nesting cap; EReportDOM on any failure.
  static TJSON ParseJSON(std::string_view text);

 private:
  struct TStackEntry {
    TJSON* value;          // handle handed out for this element
    TJSONObject* members;  // the object's own storage (stable while it lives)
  };
  TJSONObject& Members() { return *FCurrentMembers; }
  void SetCurrent(TJSON* value);
  void Put(const std::string& name, TJSON value);
  const TJSON* Find(const std::string& name);
  // The current element's member `name`, added (null) when missing.
  TJSON& MemberSlot(const std::string& name);
  // An existing member about to take a new value.
  TJSON& Replaced(TJSON& value);

  TJSON* FJSON = nullptr;
  bool FOwnsJSON = true;
  TJSON* FCurrent = nullptr;
  TJSONObject* FCurrentMembers = nullptr;
  std::vector<TStackEntry> FStack;
  // Positions of the members of large objects being written, so that writing
  // many members (the children of a band with thousands of elements) costs
  // linear time: the ordered object itself finds a member by trying each.
  // An entry is trusted only while its object has the count it was made for;
  // replacing a structured value drops them all (an address may be reused).
  struct TMemberIndex {
    size_t count = 0;
    std::unordered_map<std::string, size_t> at;
  };
  std::unordered_map<const TJSONObject*, TMemberIndex> FMemberIndex;
};

}  // namespace lum::report
