// Laid-out text of a memo copy: runs of text with one font and one colour at
// a position inside the memo (millimetres from the memo's top-left corner).
// A memo copy owns its list; the list owns its blocks. Exporters draw them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fonts/lumshape.h"
#include "report/model/lumreporttypes.h"

namespace lum::report {

class TLumTextBlock {
 public:
  virtual ~TLumTextBlock() = default;

  TLumReportPoint Pos{};
  // Width of Text.
  TLumReportUnits Width = 0;
  // Height above the baseline (cap height) and depth below it.
  TLumReportUnits Height = 0;
  TLumReportUnits Descender = 0;
  std::string Text;
  // Font to draw with: a font name or a PostScript name.
  std::string FontName;
  TLumReportColor FGColor = 0;
  TLumReportColor BGColor = ReportColorNone;
  // The shaped glyphs of Text when it needs shaping (right-to-left or
  // complex scripts, fallback fonts, kerning); null for text drawn glyph by
  // glyph in FontName, as Width measured it.
  std::shared_ptr<const fonts::TShapedLine> Glyphs;
  // The block belongs to a right-to-left paragraph.
  bool RightToLeft = false;
};

// A block that is a link.
class TLumHTTPTextBlock : public TLumTextBlock {
 public:
  std::string URL;
};

class TLumTextBlockList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError outside the list.
  TLumTextBlock* Items(int index) const;
  TLumTextBlock* Add(std::unique_ptr<TLumTextBlock> block) {
    FItems.push_back(std::move(block));
    return FItems.back().get();
  }
  void Delete(int index);
  void Clear() { FItems.clear(); }
  bool Empty() const { return FItems.empty(); }
  const std::vector<std::unique_ptr<TLumTextBlock>>& List() const { return FItems; }

 private:
  std::vector<std::unique_ptr<TLumTextBlock>> FItems;
};

}  // namespace lum::report
