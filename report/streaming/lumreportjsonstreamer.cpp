// JSON implementation of the design streamer. See lumreportjsonstreamer.h.
#include "report/streaming/lumreportjsonstreamer.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/checked.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/outputfile.h"

namespace lum::report {

using lum::platform::Format;

namespace {

constexpr const char* kStackEmpty = "Element stack is empty";
// Shared by the search, the parser and the element stack, which all stop at MaxElementDepth.
constexpr const char* kTooDeep = "Element nesting is deeper than %d levels";

// Answers -1 for anything that is not a hex digit, which HexToMemoryStream tests for.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Depth-first search: own members first, then each object member in order.
const TLumReportJSONStreamer::TJSON* FindIn(const TLumReportJSONStreamer::TJSONObject& obj,
                                            const std::string& name, int depth) {
  if (depth > MaxElementDepth) throw EReportDOM(kTooDeep, MaxElementDepth);
  // A match at this level wins over any deeper one. In {"A":{"Name":"x"},"Name":"y"} a search for
  // "Name" gives "y"; without the outer member it gives "x". Arrays are not entered.
  auto it = obj.find(name);
  if (it != obj.end()) return &it->second;
  for (const auto& member : obj) {
    if (!member.second.is_object()) continue;
    const auto* found = FindIn(*member.second.get_ptr<const TLumReportJSONStreamer::TJSONObject*>(),
                               name, depth + 1);
    if (found) return found;
  }
  return nullptr;
}

// Reads `count` decimal digits at `pos` (0-based); false when the text is too
// short or a character is not a digit.
bool DigitsAt(std::string_view s, size_t pos, size_t count, int& out) {
  // Checked before any character is read. On failure `out` keeps its old value.
  if (pos + count > s.size()) return false;
  int v = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

TLumReportJSONStreamer::TLumReportJSONStreamer() {
  // Starting with an empty object means there is a current element to write into from the
  // beginning.
  FJSON = new TJSON(TJSON::object());
  SetCurrent(FJSON);
}

TLumReportJSONStreamer::~TLumReportJSONStreamer() {
  if (FOwnsJSON) delete FJSON;
}

// Keeps the value and its member list in step. get_ptr gives null for a value that is not an
// object, so FCurrentMembers is null in that case.
void TLumReportJSONStreamer::SetCurrent(TJSON* value) {
  FCurrent = value;
  FCurrentMembers = value->get_ptr<TJSONObject*>();
}

void TLumReportJSONStreamer::SetJSON(TJSON* json) {
  // Passing the present document again changes nothing, not even the navigation. Going on would
  // delete an owned document and then keep using it.
  if (json == FJSON) return;
  if (json == nullptr) throw EReportDOM("A design document is required");
  if (!json->is_object()) throw EReportDOM("The design document is not a JSON object");
  // Both checks come before this, so a refused document leaves the streamer as it was. The
  // ownership flag is not touched here and goes on to apply to the new document.
  if (FOwnsJSON) delete FJSON;
  FJSON = json;
  // The index is keyed by addresses inside the previous document and the stack points into it, so
  // both are dropped along with it.
  FMemberIndex.clear();
  FStack.clear();
  SetCurrent(FJSON);
}

namespace {

// Builds the document from the parser's events in time linear in its size.
// (The library's own builder looks every key up in the ordered object it
// grows, and its filtering variant scans the parent at every object's end:
// both are quadratic in the number of members of one object, which a design
// with many elements has under "Children".) A repeated key keeps its first
// place and takes the last value, as the library's builder does.
class TDesignBuilder {
 public:
  using TJSON = TLumReportJSONStreamer::TJSON;
  using TJSONObject = TLumReportJSONStreamer::TJSONObject;
  using TContainer = TJSONObject::Container;

  TJSON& Root() { return FRoot; }

  bool null() { return Put(TJSON(nullptr)); }
  bool boolean(bool v) { return Put(TJSON(v)); }
  bool number_integer(TJSON::number_integer_t v) { return Put(TJSON(v)); }
  bool number_unsigned(TJSON::number_unsigned_t v) { return Put(TJSON(v)); }
  bool number_float(TJSON::number_float_t v, const TJSON::string_t&) { return Put(TJSON(v)); }
  bool string(TJSON::string_t& v) { return Put(TJSON(std::move(v))); }
  bool binary(TJSON::binary_t& v) { return Put(TJSON::binary(std::move(v))); }

  bool start_object(std::size_t) {
    Enter(TJSON::object());
    return true;
  }
  // The key is only remembered; the member comes into being when its value reaches Place. The
  // depth is checked here too, so an object nested too deeply fails at its first key.
  bool key(TJSON::string_t& k) {
    CheckDepth();
    FLevels.back().key = std::move(k);
    return true;
  }
  bool end_object() {
    FLevels.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    Enter(TJSON::array());
    return true;
  }
  bool end_array() {
    FLevels.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    throw EReportDOM("Invalid JSON design document: %s", std::string(e.what()));
  }

 private:
  // One open container. Closing it drops the level and its index, while the value itself stays in
  // the document.
  struct TLevel {
    TJSON* value;
    std::string key;                                // of the next member (objects)
    std::unordered_map<std::string, size_t> index;  // member positions (objects)
  };

  // Places a value in the open object or array (or as the root) and answers
  // where it now lives.
  TJSON* Place(TJSON&& v) {
    // Runs before anything is stored, for scalars as well as containers.
    CheckDepth();
    if (FLevels.empty()) {
      FRoot = std::move(v);
      return &FRoot;
    }
    TLevel& level = FLevels.back();
    if (level.value->is_array()) {
      auto& array = *level.value->get_ptr<TJSON::array_t*>();
      array.push_back(std::move(v));
      return &array.back();
    }
    auto& members = static_cast<TContainer&>(*level.value->get_ptr<TJSONObject*>());
    // For {"a":1,"b":2,"a":3} the index holds a at 0 and b at 1. The second "a" finds position 0,
    // so the result is a = 3 followed by b = 2.
    auto [at, added] = level.index.try_emplace(level.key, members.size());
    if (!added) {
      members[at->second].second = std::move(v);
      return &members[at->second].second;
    }
    // Appending to the underlying container avoids the search by key that the ordered object would
    // make on insertion; the index has already settled that the key is new.
    members.emplace_back(level.key, std::move(v));
    return &members.back().second;
  }
  bool Put(TJSON&& v) {
    Place(std::move(v));
    return true;
  }
  // The parser itself is iterative; the cap protects the recursive steps
  // that follow (search, comparison, printing) and rejects absurd input.
  void CheckDepth() const {
    if (static_cast<int>(FLevels.size()) > MaxElementDepth)
      throw EReportDOM(kTooDeep, MaxElementDepth);
  }
  void Enter(TJSON&& v) {
    // The container is placed while still empty and then filled where it lies, so its contents are
    // not moved again when it closes.
    TJSON* placed = Place(std::move(v));
    FLevels.push_back(TLevel{placed, {}, {}});
  }

  TJSON FRoot;
  // Open objects and arrays, innermost last. A value's address stays valid
  // while it is open: only the innermost container grows.
  std::vector<TLevel> FLevels;
};

}  // namespace

TLumReportJSONStreamer::TJSON TLumReportJSONStreamer::ParseJSON(std::string_view text) {
  TDesignBuilder builder;
  try {
    // Syntax errors arrive through parse_error, which throws EReportDOM itself. The handler below
    // turns other exceptions of the library into the same class.
    TJSON::sax_parse(text.begin(), text.end(), &builder);
  } catch (const TJSON::exception& e) {
    throw EReportDOM("Invalid JSON design document: %s", e.what());
  }
  return std::move(builder.Root());
}

void TLumReportJSONStreamer::LoadFromString(std::string_view text) {
  // Parsing and the type check finish before the old document is released, so a faulty text leaves
  // the streamer with what it had. Until release() the unique_ptr frees the new document if
  // something throws.
  auto doc = std::make_unique<TJSON>(ParseJSON(text));
  if (!doc->is_object()) throw EReportDOM("The design document is not a JSON object");
  // A parsed document has no other owner, so the streamer always owns it.
  if (FOwnsJSON) delete FJSON;
  FJSON = doc.release();
  // As in SetJSON, remembered addresses would point into the deleted document.
  FMemberIndex.clear();
  FOwnsJSON = true;
  FStack.clear();
  SetCurrent(FJSON);
}

void TLumReportJSONStreamer::LoadFromFile(const std::string& fileName) {
  std::string text;
  try {
    // The read is capped by the design size limit. Failures are rethrown as EReportDOM, so reading
    // and parsing errors reach the caller as one class.
    text = platform::ReadRegularFile(fileName, platform::DesignSizeLimit(), "design file",
                                     platform::kDesignLimitSetting);
  } catch (const platform::Exception& e) {
    throw EReportDOM(e.Message());  // it names the file
  }
  LoadFromString(text);
}

std::string TLumReportJSONStreamer::SaveToString(int indent) const {
  // A negative indent gives compact text on one line. Non-ASCII characters are written as they
  // are, and bytes that are not valid UTF-8 are replaced instead of making the dump throw.
  return FJSON->dump(indent, ' ', false, TJSON::error_handler_t::replace);
}

// --- Navigation ------------------------------------------------------------

TLumStreamerElement* TLumReportJSONStreamer::PushCurrentElement() {
  if (static_cast<int>(FStack.size()) >= MaxElementDepth)
    throw EReportDOM(kTooDeep, MaxElementDepth);
  FStack.push_back({FCurrent, FCurrentMembers});
  return ToElement(FCurrent);
}

// Creates the element inside the current one and makes it current, so later writes go into it.
TLumStreamerElement* TLumReportJSONStreamer::PushElement(const std::string& name) {
  PushCurrentElement();
  return NewElement(name);
}

TLumStreamerElement* TLumReportJSONStreamer::PushElement(TLumStreamerElement* element) {
  // Tested before the push, so a refused value leaves the stack unchanged.
  if (!IsElement(element)) throw EReportDOM("Cannot enter a value that is not an element");
  PushCurrentElement();
  SetCurrent(ToJSON(element));
  return element;
}

TLumStreamerElement* TLumReportJSONStreamer::PopElement() {
  if (FStack.empty()) throw EReportDOM(kStackEmpty);
  // The result is the element being left, not the one returned to.
  TJSON* before = FCurrent;
  TStackEntry top = FStack.back();
  FStack.pop_back();
  // Back at the outermost level, the stack gives its memory back.
  if (FStack.empty()) FStack.shrink_to_fit();
  FCurrent = top.value;
  FCurrentMembers = top.members;
  return ToElement(before);
}

// The search covers the whole subtree of the current element. A read therefore falls back to its
// default only when the name occurs nowhere below, and a member missing here can be answered by a
// nested element.
const TLumReportJSONStreamer::TJSON* TLumReportJSONStreamer::Find(const std::string& name) {
  return FindIn(Members(), name, 0);
}

// The value found may also be a scalar or an array; IsElement tells whether it can be entered.
TLumStreamerElement* TLumReportJSONStreamer::FindChild(const std::string& name) {
  return ToElement(const_cast<TJSON*>(Find(name)));
}

TLumReportJSONStreamer::TJSON& TLumReportJSONStreamer::Replaced(TJSON& value) {
  // A structured value about to be overwritten may hold objects whose addresses are keys in the
  // index. A later object could get the same address and be taken for the old one, so the whole
  // index is dropped.
  if (value.is_structured()) FMemberIndex.clear();
  return value;
}

// Finds or appends a member of the current element itself; unlike Find, it does not look into
// nested ones. Appending can move the other members, so an element pointer taken earlier from the
// same parent may no longer hold.
TLumReportJSONStreamer::TJSON& TLumReportJSONStreamer::MemberSlot(const std::string& name) {
  auto& members = static_cast<TJSONObject::Container&>(Members());
  constexpr size_t kIndexFrom = 32;
  // Below 32 members a linear scan does. From 32 on, a hash index keeps the cost of adding many
  // members from growing with the square of their number.
  if (members.size() < kIndexFrom) {
    for (auto& member : members)
      if (member.first == name) return Replaced(member.second);
    members.emplace_back(name, TJSON());
    return members.back().second;
  }
  TMemberIndex& index = FMemberIndex[&Members()];
  // A count that differs means members were added without the index, for example by the linear
  // path, so it is rebuilt. try_emplace keeps the first position of a repeated name, the one the
  // linear scan would also find.
  if (index.count != members.size()) {
    index.at.clear();
    for (size_t i = 0; i < members.size(); ++i) index.at.try_emplace(members[i].first, i);
    index.count = members.size();
  }
  auto [at, added] = index.at.try_emplace(name, members.size());
  // The reference to the member is formed before Replaced may clear the index, after which `index`
  // and `at` can no longer be used.
  if (!added) return Replaced(members[at->second].second);
  members.emplace_back(name, TJSON());
  // Keeps the counts equal, so the next call does not rebuild the index.
  index.count = members.size();
  return members.back().second;
}

TLumStreamerElement* TLumReportJSONStreamer::NewElement(const std::string& name) {
  TJSON& slot = MemberSlot(name);
  // An existing member of that name keeps its place but loses its former content. The new element
  // becomes current at once, and only a push made beforehand leads back.
  slot = TJSON::object();
  SetCurrent(&slot);
  return ToElement(&slot);
}

int TLumReportJSONStreamer::ChildCount() {
  return static_cast<int>(Members().size());
}

TLumStreamerElement* TLumReportJSONStreamer::GetChild(int index) {
  // An index out of range gives null, not an exception.
  if (index < 0 || static_cast<size_t>(index) >= Members().size()) return nullptr;
  return ToElement(&(Members().begin() + index)->second);
}

std::string TLumReportJSONStreamer::CurrentElementName() {
  if (FCurrentMembers == nullptr || Members().empty()) return "";
  // This is the key of the first member inside the current element, not the key under which that
  // element is stored.
  return Members().begin()->first;
}

bool TLumReportJSONStreamer::IsElement(const TLumStreamerElement* element) const {
  return element != nullptr && ToJSON(element)->is_object();
}

// --- Writing ---------------------------------------------------------------

void TLumReportJSONStreamer::Put(const std::string& name, TJSON value) {
  // An existing member keeps its place and takes the new value.
  MemberSlot(name) = std::move(value);
}

void TLumReportJSONStreamer::WriteInteger(const std::string& name, int32_t value) {
  // Widened to the signed 64-bit type in which the library holds integers.
  Put(name, TJSON(static_cast<int64_t>(value)));
}
void TLumReportJSONStreamer::WriteInt64(const std::string& name, int64_t value) {
  Put(name, TJSON(value));
}
void TLumReportJSONStreamer::WriteQWord(const std::string& name, uint64_t value) {
  Put(name, TJSON(value));
}
void TLumReportJSONStreamer::WriteFloat(const std::string& name, double value) {
  Put(name, TJSON(value));
}
void TLumReportJSONStreamer::WriteString(const std::string& name, const std::string& value) {
  // Strings of the model already hold UTF-8.
  Put(name, TJSON(value));
}
void TLumReportJSONStreamer::WriteBoolean(const std::string& name, bool value) {
  Put(name, TJSON(value));
}
void TLumReportJSONStreamer::WriteDateTime(const std::string& name, double value) {
  Put(name, TJSON(DateTimeAsIntlDateStor(value)));
}
void TLumReportJSONStreamer::WriteStream(const std::string& name, std::span<const uint8_t> value) {
  // Bytes are stored as a string of hex digits, two for each byte.
  Put(name, TJSON(StreamToHex(value)));
}

void TLumReportJSONStreamer::WriteIntegerDiff(const std::string& name, int32_t value,
                                              int32_t base) {
  // An equal value writes nothing, so a reader needs the same base as its default to get it back.
  // A member already present under that name is not removed. The other Diff methods work the same
  // way.
  if (value != base) WriteInteger(name, value);
}
void TLumReportJSONStreamer::WriteInt64Diff(const std::string& name, int64_t value, int64_t base) {
  if (value != base) WriteInt64(name, value);
}
void TLumReportJSONStreamer::WriteQWordDiff(const std::string& name, uint64_t value,
                                            uint64_t base) {
  if (value != base) WriteQWord(name, value);
}
void TLumReportJSONStreamer::WriteFloatDiff(const std::string& name, double value, double base) {
  if (!(value == base)) WriteFloat(name, value);  // NaN never equals anything
}
void TLumReportJSONStreamer::WriteStringDiff(const std::string& name, const std::string& value,
                                             const std::string& base) {
  if (value != base) WriteString(name, value);
}
void TLumReportJSONStreamer::WriteBooleanDiff(const std::string& name, bool value, bool base) {
  if (value != base) WriteBoolean(name, value);
}
void TLumReportJSONStreamer::WriteDateTimeDiff(const std::string& name, double value, double base) {
  // Written as a negated equality for the same reason as with floats: a NaN counts as different
  // from any base.
  if (!(value == base)) WriteDateTime(name, value);
}
void TLumReportJSONStreamer::WriteStreamDiff(const std::string& name,
                                             std::span<const uint8_t> value,
                                             std::span<const uint8_t> base) {
  if (!StreamsEqual(value, base)) WriteStream(name, value);
}

// --- Reading ---------------------------------------------------------------
// Integers of another width wrap to the requested width (the low bits are
// kept, as colours stored as 64-bit numbers expect); floats are rounded half
// to even and give the default when they do not fit.

int32_t TLumReportJSONStreamer::ReadInteger(const std::string& name, int32_t def) {
  const TJSON* v = Find(name);
  if (v == nullptr) return def;
  // 4294967295 comes back as -1, and 2^32 + 255 as 255. Going through uint64_t gives signed and
  // unsigned numbers the same wrapping.
  if (v->is_number_integer())  // signed or unsigned
    return static_cast<int32_t>(v->is_number_unsigned() ? v->get<uint64_t>()
                                                        : static_cast<uint64_t>(v->get<int64_t>()));
  if (v->is_number_float()) {
    try {
      // 2.5 gives 2, while 1e12 does not fit and gives the default.
      return lum::platform::RoundTo<int32_t>(v->get<double>());
    } catch (const lum::platform::EConvertError&) {
      return def;
    }
  }
  return def;
}

int64_t TLumReportJSONStreamer::ReadInt64(const std::string& name, int64_t def) {
  const TJSON* v = Find(name);
  if (v == nullptr) return def;
  // Has to come first, because is_number_integer is true for unsigned numbers as well. 2^64 - 1
  // comes back as -1.
  if (v->is_number_unsigned()) return static_cast<int64_t>(v->get<uint64_t>());
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) {
    try {
      return lum::platform::RoundTo<int64_t>(v->get<double>());
    } catch (const lum::platform::EConvertError&) {
      return def;
    }
  }
  return def;
}

uint64_t TLumReportJSONStreamer::ReadQWord(const std::string& name, uint64_t def) {
  const TJSON* v = Find(name);
  if (v == nullptr) return def;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  // Only negative numbers stored as signed, or signed ones set in memory, get this far; -1 becomes
  // 2^64 - 1.
  if (v->is_number_integer()) return static_cast<uint64_t>(v->get<int64_t>());
  if (v->is_number_float()) {
    double d = v->get<double>();
    try {
      // Negative floats are rounded as signed numbers and then wrapped, to match negative
      // integers: -1.5 rounds to -2 and gives 2^64 - 2.
      if (d < 0) return static_cast<uint64_t>(lum::platform::RoundTo<int64_t>(d));
      return lum::platform::RoundTo<uint64_t>(d);
    } catch (const lum::platform::EConvertError&) {
      return def;
    }
  }
  return def;
}

double TLumReportJSONStreamer::ReadFloat(const std::string& name, double def) {
  const TJSON* v = Find(name);
  // Whole numbers are accepted too, but a number held in a string gives the default.
  if (v == nullptr || !v->is_number()) return def;
  return v->get<double>();
}

std::string TLumReportJSONStreamer::ReadString(const std::string& name, const std::string& def) {
  const TJSON* v = Find(name);
  if (v == nullptr || !v->is_string()) return def;
  return v->get_ref<const std::string&>();
}

bool TLumReportJSONStreamer::ReadStringList(const std::string& name,
                                            std::vector<std::string>& value) {
  const TJSON* v = Find(name);
  // On false the list of the caller stays untouched. An empty array is a valid list: it clears the
  // target and returns true.
  if (v == nullptr || !v->is_array()) return false;
  value.clear();
  for (const TJSON& item : *v)
    if (item.is_string()) value.push_back(item.get_ref<const std::string&>());
  return true;
}

void TLumReportJSONStreamer::WriteStringList(const std::string& name,
                                             const std::vector<std::string>& value) {
  // An empty list is written as an empty array, which ReadStringList tells apart from a missing
  // member.
  TJSON array = TJSON::array();
  for (const std::string& s : value) array.push_back(TJSON(s));
  Put(name, std::move(array));
}

double TLumReportJSONStreamer::ReadDateTime(const std::string& name, double def) {
  const TJSON* v = Find(name);
  if (v == nullptr || !v->is_string()) return def;
  double result = 0;
  // Text that cannot be read as a date gives the default, whereas a string of blanks counts as 0.
  if (!IntlDateStorAsDateTime(v->get_ref<const std::string&>(), result)) return def;
  return result;
}

bool TLumReportJSONStreamer::ReadBoolean(const std::string& name, bool def) {
  const TJSON* v = Find(name);
  // There is no conversion: 1 or "true" gives the default.
  if (v == nullptr || !v->is_boolean()) return def;
  return v->get<bool>();
}

bool TLumReportJSONStreamer::ReadStream(const std::string& name, TLumStreamerBytes& stream) {
  const TJSON* v = Find(name);
  if (v == nullptr || !v->is_string()) return false;
  const std::string& text = v->get_ref<const std::string&>();
  if (text.empty()) return false;
  TLumStreamerBytes bytes = HexToMemoryStream(text);
  // The bytes are appended, so whatever the stream already held stays in front of them.
  stream.insert(stream.end(), bytes.begin(), bytes.end());
  return true;
}

// --- Conversions -----------------------------------------------------------

std::string TLumReportJSONStreamer::StreamToHex(std::span<const uint8_t> stream) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(stream.size() * 2);
  for (uint8_t b : stream) {
    // The high half goes first: 0xA7 becomes "A7" and 0x0F becomes "0F".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

TLumStreamerBytes TLumReportJSONStreamer::HexToMemoryStream(std::string_view text) {
  // Two digits make one byte, and a single digit left at the end is dropped. "A7F" gives the one
  // byte A7.
  TLumStreamerBytes out(text.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) {
    int hi = HexDigit(text[2 * i]);
    int lo = HexDigit(text[2 * i + 1]);
    // A pair with a character that is not a hex digit becomes 0, so the bytes after it keep their
    // positions: "A7G1" gives A7 00.
    out[i] = (hi < 0 || lo < 0) ? 0 : static_cast<uint8_t>(hi * 16 + lo);
  }
  return out;
}

bool TLumReportJSONStreamer::StreamsEqual(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // Views of the same memory need no comparison of their contents.
  if (a.data() == b.data() && a.size() == b.size()) return true;
  // The sizes go first, because this form of std::equal takes the length from `a` alone and would
  // read past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

std::string TLumReportJSONStreamer::DateTimeAsIntlDateStor(double dateTime) {
  int y, m, d, h, n, s, ms;
  lum::platform::DecodeDateTime(dateTime, y, m, d, h, n, s, ms);
  std::string text = Format("%.4d%.2d%.2dT%.2d%.2d%.2d", y, m, d, h, n, s);
  // A value on day zero is a time without a date and is written with a zero date: noon on
  // 1899-12-30 becomes "00000000T120000". Milliseconds are not kept.
  if (text.compare(0, 8, "18991230") == 0) text.replace(0, 8, "00000000");
  return text;
}

bool TLumReportJSONStreamer::IntlDateStorAsDateTime(std::string_view text, double& result) {
  // Serves only to recognise blank text. Leading blanks are not skipped, so a date that starts
  // with one is refused below.
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    result = 0;
    return true;
  }
  int y, m, d, h, n, s;
  // The fields sit at fixed places, as in "20240229T120000". The character at position 8 is not
  // looked at, nor is anything after the seconds.
  if (!DigitsAt(text, 0, 4, y) || !DigitsAt(text, 4, 2, m) || !DigitsAt(text, 6, 2, d) ||
      !DigitsAt(text, 9, 2, h) || !DigitsAt(text, 11, 2, n) || !DigitsAt(text, 13, 2, s))
    return false;
  double time = 0;
  if (!lum::platform::TryEncodeTime(h, n, s, 0, time)) return false;
  // A zero in the year, month or day means there is no date, and the time alone is the result.
  // This reads back the zero date written by DateTimeAsIntlDateStor.
  if (y != 0 && m != 0 && d != 0) {
    double date = 0;
    // `result` is set only once everything has been accepted, so a refused text leaves it alone.
    // For day -1 at 06:00 the line below gives -1 - 0.25 = -1.25.
    if (!lum::platform::TryEncodeDate(y, m, d, date)) return false;
    // Negative dates carry the time as a positive fraction counted away
    // from zero, as the date-time convention has it.
    result = date < 0 ? date - time : date + time;
  } else {
    result = time;
  }
  return true;
}

}  // namespace lum::report
