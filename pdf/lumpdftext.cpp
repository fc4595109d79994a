// Text objects: position or rotation, the string in the font's encoding, and
// the underline / strike-through lines drawn after the text.
#include <cmath>
#include <numbers>

#include "fonts/lumttf.h"
#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"

namespace lum::pdf {

namespace {

// The six numbers of a rotation by `degrees` about (x, y), clockwise as seen
// on a page whose y axis points up.
void AppendRotationMatrix(std::string& out, float degrees, float x, float y) {
  // The negated angle, with the signs below, gives the cosine, sine, minus sine, cosine order of a
  // PDF matrix. For 90 degrees r is -pi/2, so the output is "0 1 -1 0 x y", which takes the point
  // (1, 0) to (0, 1) from the anchor. Entries carry two decimals: 45 degrees gives 0.71 0.71 -0.71
  // 0.71.
  const double r = -degrees * std::numbers::pi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  AppendFloatStr(out, c);
  out += ' ';
  AppendFloatStr(out, -s);
  out += ' ';
  AppendFloatStr(out, s);
  out += ' ';
  AppendFloatStr(out, c);
  out += ' ';
  AppendFloatStr(out, x);
  out += ' ';
  AppendFloatStr(out, y);
}

}  // namespace

TPDFBaseText::TPDFBaseText(TPDFDocument* document, float x, float y, TPDFEmbeddedFont* font,
                           float degrees, bool underline, bool strikeThrough)
    : TPDFDocumentObject(document),
      FX(x),
      FY(y),
      FFont(font),
      FDegrees(degrees),
      FUnderline(underline),
      FStrikeThrough(strikeThrough) {}

// The subclass supplies the string operand through WriteString and the measured size through
// TextSize; positioning and decoration are shared here.
void TPDFBaseText::Write(std::string& out) {
  out += "BT\r\n";
  // BT resets the text matrix to identity, so the offset given to TD acts as an absolute position;
  // a rotation needs the full matrix of Tm.
  if (FDegrees == 0) {
    AppendFloatStr(out, FX);
    out += ' ';
    AppendFloatStr(out, FY);
    out += " TD\r\n";
  } else {
    AppendRotationMatrix(out, FDegrees, FX, FY);
    out += " Tm\r\n";
  }
  WriteString(out);
  out += " Tj\r\nET\r\n";
  // Lines are paths, which may not stand inside a text object, so they follow ET.
  if (FUnderline || FStrikeThrough) WriteDecoration(out);
}

void TPDFBaseText::WriteDecoration(std::string& out) {
  float w = 0, h = 0;
  // Without metrics the text stays, but no lines are drawn.
  if (!TextSize(w, h)) return;
  const int dpi = fonts::gTTFontCache().DPI();
  if (dpi <= 0) return;
  // TextSize reports pixels at the font cache's DPI. At 96 DPI a width of 96 is 25.4 mm here and
  // 72 points after mmToPDF.
  const float wmm = w * 25.4f / static_cast<float>(dpi);
  const float hmm = h * 25.4f / static_cast<float>(dpi);
  out += "q ";
  if (FDegrees == 0) {
    // A plain translation, so that the strokes below start at the origin of the text whether it is
    // rotated or not.
    out += "1 0 0 1 ";
    AppendFloatStr(out, FX);
    out += ' ';
    AppendFloatStr(out, FY);
  } else {
    AppendRotationMatrix(out, FDegrees, FX, FY);
  }
  out += " cm\r\n";
  // This width operator is local to the q/Q block; the remembered stream
  // width stays as it was.
  AppendFloatStr(out, mmToPDF(hmm / 12));
  // The line width is a twelfth of the text height: 24 points high gives 2.
  out += " w ";
  out += TPDFColor::Operator(FColor, true);
  out += "\r\n";
  const std::string wpt = FloatStr(mmToPDF(wmm));
  // The underline lies 1.5 points below the baseline at any font size.
  if (FUnderline) out += "0 -1.5 m " + wpt + " -1.5 l S\r\n";
  if (FStrikeThrough) {
    const std::string mid = FloatStr(mmToPDF(hmm) * 0.5);
    out += "0 " + mid + " m " + wpt + " " + mid + " l S\r\n";
  }
  out += "Q\r\n";
}

TPDFText::TPDFText(TPDFDocument* document, float x, float y, const std::string& text,
                   TPDFEmbeddedFont* font, float degrees, bool underline, bool strikeThrough)
    : TPDFBaseText(document, x, y, font, degrees, underline, strikeThrough),
      FString(document, text, seWinAnsi) {}

void TPDFText::WriteString(std::string& out) {
  FString.Write(out);
}

// FFont must not be null here, and its index must be valid in Fonts().
bool TPDFText::TextSize(float& w, float& h) {
  const TPDFFont& font = FDocument->Fonts()[static_cast<size_t>(FFont->FontIndex())];
  const int32_t* widths = TPDFDocument::GetStdFontCharWidthsArray(font.Name());
  const int32_t height = TPDFDocument::GetStdFontHeight(font.Name());
  // The bytes as written: escaped, in the 8-bit code page.
  std::string bytes = detail::UTF8ToWinAnsi(FString.Value());
  int64_t sum = 0;
  // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
  for (char c : bytes) sum += widths[static_cast<uint8_t>(c)];
  const float size = static_cast<float>(FFont->GetPointSize());
  w = size * static_cast<float>(sum) / 1540.0f;
  h = size * static_cast<float>(height) / 1540.0f;
  return true;
}

TPDFUTF8Text::TPDFUTF8Text(TPDFDocument* document, float x, float y, const std::string& text,
                           TPDFEmbeddedFont* font, float degrees, bool underline,
                           bool strikeThrough)
    : TPDFBaseText(document, x, y, font, degrees, underline, strikeThrough),
      FString(document, text, font ? font->FontIndex() : 0) {}

void TPDFUTF8Text::WriteString(std::string& out) {
  FString.Write(out);
}

// Returns false when the font cache has no font of this name.
bool TPDFUTF8Text::TextSize(float& w, float& h) {
  const TPDFFont& font = FDocument->Fonts()[static_cast<size_t>(FFont->FontIndex())];
  fonts::TLumFontCacheItem* item = fonts::gTTFontCache().Find(font.Name());
  if (!item) return false;
  const float size = static_cast<float>(FFont->GetPointSize());
  float descender = 0;
  w = item->TextWidth(FString.Value(), size);
  h = item->TextHeight(FString.Value(), size, descender);
  return true;
}

}  // namespace lum::pdf
