// Stream and array bodies written for an embedded TrueType font at save time:
// the widths of the W array, the ToUnicode CMap, the CIDSet bit field and the
// CIDToGIDMap. Each holds only a font number and reads the font's mapping
// list (sorting it by character first) when written.
#pragma once

#include "pdf/lumpdfobjects.h"

namespace lum::pdf {

// " <glyph> [<width>]" per mapping entry, widths in the 1000-unit glyph space.
class TPDFTrueTypeCharWidths : public TPDFDocumentObject {
 public:
  TPDFTrueTypeCharWidths(TPDFDocument* document, int32_t fontNum)
      : TPDFDocumentObject(document), FFontNum(fontNum) {}
  void Write(std::string& out) override;

 private:
  int32_t FFontNum;
};

class TPDFFontNumBaseObject : public TPDFDocumentObject {
 public:
  TPDFFontNumBaseObject(TPDFDocument* document, int32_t fontNum)
      : TPDFDocumentObject(document), FFontNum(fontNum) {}
  int32_t FontNum() const { return FFontNum; }

 protected:
  int32_t FFontNum;
};

// The CMap from glyph ids back to UTF-16 code units. Entries are written in
// blocks of at most 100, the limit of the CMap format.
class TPDFToUnicode : public TPDFFontNumBaseObject {
 public:
  using TPDFFontNumBaseObject::TPDFFontNumBaseObject;
  void Write(std::string& out) override;
};

// Two bytes per glyph id of the full font: the glyph's id in the subset.
class TCIDToGIDMap : public TPDFFontNumBaseObject {
 public:
  using TPDFFontNumBaseObject::TPDFFontNumBaseObject;
  void Write(std::string& out) override;
};

// One bit per glyph id used (most significant bit first).
class TPDFCIDSet : public TPDFFontNumBaseObject {
 public:
  using TPDFFontNumBaseObject::TPDFFontNumBaseObject;
  void Write(std::string& out) override;
};

}  // namespace lum::pdf
