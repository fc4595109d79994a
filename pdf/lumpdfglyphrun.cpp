// Drawing shaped glyph runs: one text object whose TJ array places every
// glyph where shaping put it, text rise for vertical offsets, and /ActualText
// marked content for the clusters the ToUnicode map cannot express.
#include <cmath>

#include "fonts/lumparsettf.h"
#include "pdf/lumpdf.h"
#include "pdf/lumpdfglyphrun.h"
#include "pdf/lumpdftypes.h"
#include "platform/encoding.h"

namespace lum::pdf {

namespace {

const char kGlyphHex[] = "0123456789ABCDEF";

void AppendGlyphHex(std::string& out, uint32_t v) {
  out += kGlyphHex[(v >> 12) & 15];
  out += kGlyphHex[(v >> 8) & 15];
  out += kGlyphHex[(v >> 4) & 15];
  out += kGlyphHex[v & 15];
}

// Builds the operators of one run.
class TGlyphRunWriter {
 public:
  TGlyphRunWriter(TPDFFont& font, float size) : FFont(font), FSize(size) {
    const fonts::TTFFileInfo& f = *font.TrueTypeFile();
    FUnitsPerEm = f.UnitsPerEm() ? f.UnitsPerEm() : 1000;
  }

  std::string Write(float x, float y, const TPDFGlyphRun& run) {
    FOut += "BT\r\n";
    AppendFloatStr(FOut, x);
    FOut += ' ';
    AppendFloatStr(FOut, y);
    FOut += " Td\r\n";
    for (const TPDFGlyphCluster& c : run.Clusters) {
      if (c.Count == 0 || c.First + c.Count > run.Glyphs.size()) continue;
      const std::u16string text = platform::UTF8ToUTF16(c.Text);
      bool mapped = c.Count == 1 && FFont.AddShapedGlyph(run.Glyphs[c.First].Glyph, text);
      if (!mapped) {
        for (size_t i = c.First; i < c.First + c.Count; ++i)
          FFont.AddShapedGlyph(run.Glyphs[i].Glyph, std::u16string());
        CloseArray();
        FOut += "/Span<</ActualText <FEFF";
        for (char16_t u : text) AppendGlyphHex(FOut, u);
        FOut += ">>>BDC\r\n";
      }
      for (size_t i = c.First; i < c.First + c.Count; ++i) Glyph(run.Glyphs[i]);
      if (!mapped) {
        // The span ends where the cluster ends, so readers see no gap
        // (a mark drawn to the left of its advance would look like one).
        CatchUp();
        CloseArray();
        FOut += "EMC\r\n";
      }
    }
    CloseArray();
    if (FRise != 0) FOut += "0 Ts\r\n";
    FOut += "ET\r\n";
    return std::move(FOut);
  }

 private:
  // Thousandths of the font size, the unit of TJ and of the W array.
  double Natural(int32_t units) const { return units * 1000.0 / FUnitsPerEm; }

  void Glyph(const TPDFGlyph& g) {
    const double rise = g.YOffset * static_cast<double>(FSize) / FUnitsPerEm;
    if (std::fabs(rise - FRise) > 1e-4) {
      CloseArray();
      AppendFloatStr(FOut, rise);
      FOut += " Ts\r\n";
      FRise = rise;
    }
    const double target = FPen + Natural(g.XOffset);
    const double adjust = FCurrent - target;
    OpenArray();
    if (std::fabs(adjust) > 0.01) {
      FOut += '>';
      AppendFloatStr(FOut, adjust);
      FOut += '<';
    }
    AppendGlyphHex(FOut, g.Glyph);
    // What the reader moves after the glyph: its width in the W array.
    const fonts::TTFFileInfo& f = *FFont.TrueTypeFile();
    const int nh = f.FHHead.NumberOfHMetrics;
    const uint16_t wg = nh > 0 ? static_cast<uint16_t>(std::min<uint32_t>(g.Glyph, nh - 1)) : 0;
    FCurrent = target + f.ToNatural(f.GetAdvanceWidth(wg));
    FPen += Natural(g.Advance);
  }

  void CatchUp() {
    const double adjust = FCurrent - FPen;
    if (std::fabs(adjust) <= 0.01) return;
    OpenArray();
    FOut += '>';
    AppendFloatStr(FOut, adjust);
    FOut += '<';
    FCurrent = FPen;
  }

  void OpenArray() {
    if (FOpen) return;
    FOut += "[<";
    FOpen = true;
  }

  void CloseArray() {
    if (!FOpen) return;
    FOut += ">] TJ\r\n";
    FOpen = false;
  }

  TPDFFont& FFont;
  float FSize;
  double FUnitsPerEm = 1000;
  std::string FOut;
  bool FOpen = false;
  double FPen = 0;      // where shaping puts the next glyph's origin
  double FCurrent = 0;  // where the reader's text position is
  double FRise = 0;
};

}  // namespace

void TPDFPage::WriteGlyphRun(float x, float y, const TPDFGlyphRun& run) {
  CheckNotFinished();
  if (!FLastFont) throw EPDF("No Font was set - please use SetFont() first.");
  TPDFFont& font = FDocument->Fonts()[static_cast<size_t>(FLastFont->FontIndex())];
  if (font.IsStdFont() || !font.TrueTypeFile())
    throw EPDF("Shaped glyphs need an embedded font; \"%s\" is a standard font.", font.Name());
  if (run.Glyphs.empty()) return;
  const TPDFCoord p = DoUnitConversion(FMatrix.Transform(x, y));
  std::string ops =
      TGlyphRunWriter(font, static_cast<float>(FLastFont->GetPointSize())).Write(p.X, p.Y, run);
  AddObject(std::make_unique<TPDFFreeFormString>(FDocument, std::move(ops)));
}

}  // namespace lum::pdf
