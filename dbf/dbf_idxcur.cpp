// TIndexCursor (see dbf_idxcur.h).
#include "dbf/dbf_idxcur.h"

namespace lum::dbf {

// Wraps the text in a typed value and leaves the key layout to PrepareKey of the index file;
// VariantToBuffer does likewise.
std::string TIndexCursor::VariantStrToBuffer(const std::string& text) const {
  TExprValue v;
  v.type = etString;
  v.s = text;
  return FIndexFile->PrepareKey(v);
}

std::string TIndexCursor::VariantToBuffer(double value) const {
  TExprValue v;
  v.type = etFloat;
  v.f = value;
  return FIndexFile->PrepareKey(v);
}

}  // namespace lum::dbf
