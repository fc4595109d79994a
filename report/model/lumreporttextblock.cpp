/*
 * Bounds-checked lookup and removal of a memo copy's text blocks.
 */
#include "report/model/lumreporttextblock.h"

#include "platform/exceptions.h"

namespace lum::report {

TLumTextBlock* TLumTextBlockList::Items(int index) const {
  if (index < 0 || index >= Count())
    throw platform::EListError("List index (%d) out of bounds", index);
  return FItems[static_cast<size_t>(index)].get();
}

void TLumTextBlockList::Delete(int index) {
  // Called only for its range check, since erasing outside the vector is undefined behaviour.
  Items(index);
  FItems.erase(FItems.begin() + index);
}

}  // namespace lum::report
