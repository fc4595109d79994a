/*
 * Keeps the character-to-glyph entries in a vector that owns them. Both Add forms end in the same
 * duplicate test, a linear search by CharID, so the first mapping added for a character stays and
 * later ones are dropped. Sort moves entries, so an index returned by Add holds only until then.
 */
#include "fonts/lumfonttextmapping.h"

#include <algorithm>

#include "platform/exceptions.h"

namespace lum::fonts {

int TTextMappingList::Add(std::unique_ptr<TTextMapping> mapping) {
  if (!mapping) return -1;
  if (FindCharID(mapping->CharID)) return -1;
  FList.push_back(std::move(mapping));
  return static_cast<int>(FList.size()) - 1;
}

int TTextMappingList::Add(uint32_t charID, uint32_t glyphID) {
  return Add(std::make_unique<TTextMapping>(charID, glyphID));
}

TTextMapping& TTextMappingList::GetItem(int index) const {
  if (index < 0 || index >= GetCount())
    throw lum::platform::EListError("List index (%d) out of bounds", index);
  return *FList[static_cast<size_t>(index)];
}

void TTextMappingList::SetItem(int index, std::unique_ptr<TTextMapping> mapping) {
  if (index < 0 || index >= GetCount())
    throw lum::platform::EListError("List index (%d) out of bounds", index);
  // Lookup, maximum and sort dereference entries without a test, so an empty one must not get in.
  if (!mapping) throw lum::platform::EListError("A mapping list entry cannot be empty");
  // Destroys the previous entry; references to it obtained from GetItem or FindCharID end here.
  FList[static_cast<size_t>(index)] = std::move(mapping);
}

TTextMapping* TTextMappingList::FindCharID(uint32_t charID) const {
  for (const auto& m : FList)
    if (m->CharID == charID) return m.get();
  return nullptr;
}

uint32_t TTextMappingList::GetMaxGlyphID() const {
  uint32_t r = 0;
  for (const auto& m : FList) r = std::max(r, m->GlyphID);
  return r;
}

void TTextMappingList::Sort() {
  std::stable_sort(FList.begin(), FList.end(),
                   [](const auto& a, const auto& b) { return a->CharID < b->CharID; });
}

}  // namespace lum::fonts
