/*
 * Keeps lines of text paired with object pointers in one vector. Edits of that vector end in
 * Changed, which calls OnChange or, between BeginUpdate and EndUpdate, only records that something
 * happened. While FSorted is set, Find does a binary search, so new lines take their position from
 * it and a changed comparison rule needs a new sort. Loading and saving go through SetText and
 * Text, copying through Assign.
 */
#include "platform/stringlist.h"

#include <algorithm>

#include "platform/streams.h"
#include "platform/strutils.h"

namespace lum::platform {

TStringList::~TStringList() {
  if (FOwnsObjects)
    for (Item& item : FItems) delete item.object;
}

TStringList::TStringList(const TStringList& other) : TPersistent() {
  Assign(&other);
}

TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) Assign(&other);
  return *this;
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  return FCaseSensitive ? CompareStr(a, b) : CompareText(a, b);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (%d)", index);
}

void TStringList::Changed() {
  if (FUpdateCount > 0) {
    FChangedWhileUpdating = true;
    return;
  }
  if (OnChange) OnChange(this);
}

void TStringList::EndUpdate() {
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0 && FChangedWhileUpdating) {
    // Cleared before Changed runs, so a handler that opens and closes an update of its own without
    // editing is not called again for the same change.
    FChangedWhileUpdating = false;
    Changed();
  }
}

void TStringList::FreeObject(TObject* object) {
  if (FOwnsObjects) delete object;
}

void TStringList::InsertItem(int index, std::string_view s, TObject* object) {
  // The Item copies the text before the vector shifts, so s may point into a line of this same
  // list.
  FItems.insert(FItems.begin() + index, Item{std::string(s), object});
  Changed();
}

int TStringList::Add(std::string_view s) {
  return AddObject(s, nullptr);
}

int TStringList::AddObject(std::string_view s, TObject* object) {
  int index = Count();
  if (FSorted) {
    // Find sets index either way: to the first equal line or to the place where s belongs.
    // FDuplicates matters only here, in a sorted list. Under dupAccept the new line goes before
    // its equals: adding "A" to "a", "b" with case ignored returns 0.
    if (Find(s, index)) {
      if (FDuplicates == dupIgnore) return index;
      if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
    }
  }
  InsertItem(index, s, object);
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  if (&other == this) {
    // Adding while looping over the same vector would invalidate the loop's iterators. The copy
    // does not own the objects, so its destruction leaves them alive.
    TStringList copy(other);
    AddStrings(copy);
    return;
  }
  BeginUpdate();
  for (const Item& item : other.FItems) AddObject(item.text, item.object);
  EndUpdate();
}

void TStringList::Insert(int index, std::string_view s) {
  InsertObject(index, s, nullptr);
}

void TStringList::InsertObject(int index, std::string_view s, TObject* object) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  if (index < 0 || index > Count()) throw EListError("List index out of bounds (%d)", index);
  InsertItem(index, s, object);
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  TObject* object = FItems[static_cast<size_t>(index)].object;
  // The entry goes before the object is freed, so a destructor that looks at the list no longer
  // finds the dying object.
  FItems.erase(FItems.begin() + index);
  FreeObject(object);
  Changed();
}

void TStringList::Clear() {
  if (FItems.empty()) return;
  std::vector<Item> old;
  old.swap(FItems);
  for (Item& item : old) FreeObject(item.object);
  Changed();
}

void TStringList::Exchange(int a, int b) {
  CheckIndex(a);
  CheckIndex(b);
  std::swap(FItems[static_cast<size_t>(a)], FItems[static_cast<size_t>(b)]);
  Changed();
}

void TStringList::Move(int from, int to) {
  CheckIndex(from);
  CheckIndex(to);
  if (from == to) return;
  Item item = std::move(FItems[static_cast<size_t>(from)]);
  FItems.erase(FItems.begin() + from);
  // The target is the final position, counted after the removal: moving 0 to 2 in a, b, c leaves
  // b, c and then gives b, c, a.
  FItems.insert(FItems.begin() + to, std::move(item));
  Changed();
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].text;
}

void TStringList::SetStrings(int index, std::string_view s) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(index);
  FItems[static_cast<size_t>(index)].text = std::string(s);
  Changed();
}

TObject* TStringList::Objects(int index) const {
  CheckIndex(index);
  return FItems[static_cast<size_t>(index)].object;
}

void TStringList::SetObjects(int index, TObject* object) {
  CheckIndex(index);
  TObject*& slot = FItems[static_cast<size_t>(index)].object;
  if (slot != object) FreeObject(slot);
  slot = object;
  Changed();
}

int TStringList::IndexOf(std::string_view s) const {
  if (FSorted) {
    int index;
    // Find falls back to IndexOf only for an unsorted list, so the two cannot call each other
    // endlessly.
    return Find(s, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (Compare(FItems[static_cast<size_t>(i)].text, s) == 0) return i;
  return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& t = FItems[static_cast<size_t>(i)].text;
    // The first separator ends the name: "a=b=c" has the name "a" and the value "b=c".
    size_t sep = t.find(FNameValueSeparator);
    if (sep != std::string::npos && Compare(std::string_view(t).substr(0, sep), name) == 0)
      return i;
  }
  return -1;
}

int TStringList::IndexOfObject(const TObject* object) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<size_t>(i)].object == object) return i;
  return -1;
}

bool TStringList::Find(std::string_view s, int& index) const {
  if (!FSorted) {
    index = IndexOf(s);
    if (index >= 0) return true;
    index = Count();
    return false;
  }
  // First position whose string is not less than s (duplicates: the first one).
  int lo = 0, hi = Count();
  while (lo < hi) {
    // An equal line moves hi, not lo, which leads to the first of several. For c in a, c, c, d,
    // mid is 2, 1 and 0, so hi drops to 2 and 1, then lo becomes 1.
    int mid = lo + (hi - lo) / 2;
    if (Compare(FItems[static_cast<size_t>(mid)].text, s) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  index = lo;
  return lo < Count() && Compare(FItems[static_cast<size_t>(lo)].text, s) == 0;
}

std::string TStringList::Text() const {
  std::string out;
  for (const Item& item : FItems) {
    out += item.text;
    out += FLineBreak;
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    // FLineBreak plays no part in splitting. "a", CR LF, LF, "b" gives the lines "a", "" and "b",
    // and a break at the very end adds no empty line.
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) {
      Add(text.substr(i));
      break;
    }
    Add(text.substr(i, end - i));
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  EndUpdate();
}

std::string TStringList::Names(int index) const {
  const std::string& t = Strings(index);
  size_t sep = t.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : t.substr(0, sep);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& t = Strings(index);
  size_t sep = t.find(FNameValueSeparator);
  return sep == std::string::npos ? std::string() : t.substr(sep + 1);
}

std::string TStringList::Values(std::string_view name) const {
  int i = IndexOfName(name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  int i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(name) + FNameValueSeparator + std::string(value);
  if (i < 0) {
    Add(line);
  } else if (FSorted) {
    // Re-sorting keeps the order valid if the line's key changed case.
    TObject* object = FItems[static_cast<size_t>(i)].object;
    // Erased directly and not through Delete, because the object moves on to the new line and must
    // not be freed.
    FItems.erase(FItems.begin() + i);
    int at;
    Find(line, at);
    FItems.insert(FItems.begin() + at, Item{line, object});
    Changed();
  } else {
    SetStrings(i, line);
  }
}

void TStringList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [this](const Item& a, const Item& b) { return Compare(a.text, b.text) < 0; });
  Changed();
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // Sorts a permutation so that the comparison sees the list as it is.
  std::vector<int> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The comparison gets indexes into the untouched list, and items move only once the order is
  // complete, so a comparison that throws leaves the list as it was. Sorting c, a, b
  // alphabetically makes the order 1, 2, 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(FItems.size());
  for (int i : order) sorted.push_back(std::move(FItems[static_cast<size_t>(i)]));
  FItems = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == FSorted) return;
  FSorted = sorted;
  if (sorted) Sort();
}

void TStringList::SetCaseSensitive(bool on) {
  if (on == FCaseSensitive) return;
  FCaseSensitive = on;
  // The binary search needs lines ordered by the current Compare: "B" comes before "a" by bytes
  // but after it when case is ignored.
  if (FSorted) Sort();
}

void TStringList::LoadFromStream(TStream& stream) {
  SetText(stream.ReadAll());
}

void TStringList::SaveToStream(TStream& stream) const {
  stream.WriteString(Text());
}

void TStringList::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TStringList::SaveToFile(const std::string& fileName) const {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// Compares exact bytes even when FCaseSensitive is off, and ignores objects and settings.
bool TStringList::Equals(const TStringList& other) const {
  if (Count() != other.Count()) return false;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].text != other.FItems[i].text) return false;
  return true;
}

void TStringList::Assign(const TPersistent* source) {
  const auto* other = dynamic_cast<const TStringList*>(source);
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  BeginUpdate();
  // Must run while FOwnsObjects still has its old value, so that objects this list owned are
  // freed.
  Clear();
  FLineBreak = other->FLineBreak;
  FNameValueSeparator = other->FNameValueSeparator;
  FCaseSensitive = other->FCaseSensitive;
  FDuplicates = other->FDuplicates;
  // No sort is needed, since the lines are appended in the source's order and under its comparison
  // rule.
  FSorted = other->FSorted;
  // Objects are shared, not copied: the copy never owns them.
  for (const Item& item : other->FItems) FItems.push_back(Item{item.text, item.object});
  FOwnsObjects = false;
  // Marks a change even when both lists were empty.
  Changed();
  EndUpdate();
}

}  // namespace lum::platform
