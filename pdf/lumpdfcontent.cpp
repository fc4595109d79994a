/*
 * Turns shapes, images, pen styles, colours and font choices into PDF operators, with each Write
 * appending to the string it is given. Lines, curves and ellipses build on the static path
 * helpers, so a path can grow over several objects until one of them paints it. Colour, dash and
 * font compare their operator text with the string the document remembers and write only on a
 * difference. Objects that write Q must also make the document forget those strings, so the order
 * of the Write calls decides what is written.
 */
#include "pdf/lumpdfcontent.h"

#include <charconv>
#include <cmath>

#include "pdf/lumpdf.h"

namespace lum::pdf {

namespace {

void AppendPoint(std::string& out, float x, float y) {
  AppendFloatStr(out, x);
  out += ' ';
  AppendFloatStr(out, y);
}

}  // namespace

void TPDFMoveTo::WriteMoveTo(float x, float y, std::string& out) {
  AppendPoint(out, x, y);
  out += " m\r\n";
}

void TPDFMoveTo::Write(std::string& out) {
  WriteMoveTo(FPos.X, FPos.Y, out);
}

void TPDFLineSegment::Write(std::string& out) {
  SetWidth(FWidth, out);
  // An unstroked segment writes neither move nor paint operator: it extends the path already open,
  // which a later object has to paint.
  if (FStroke) TPDFMoveTo::WriteMoveTo(FP1.X, FP1.Y, out);
  AppendPoint(out, FP2.X, FP2.Y);
  out += " l\r\n";
  if (FStroke) out += "S\r\n";
}

void TPDFRectangle::WriteCloseOperator(bool fill, bool stroke, std::string& out) {
  // The b operator closes the subpath before painting, while S leaves it as drawn. With both flags
  // false nothing is written and the path stays open.
  if (fill && stroke)
    out += "b\r\n";
  else if (fill)
    out += "f\r\n";
  else if (stroke)
    out += "S\r\n";
}

void TPDFBeginClipRect::Write(std::string& out) {
  out += "q\r\n";
  AppendPoint(out, FLowerLeft.X, FLowerLeft.Y);
  out += ' ';
  AppendPoint(out, FSize.X, FSize.Y);
  // W only marks the path as the clip; n then ends the path without painting it. The q above stays
  // open until TPDFEndClip writes its Q.
  out += " re W n\r\n";
}

void TPDFEndClip::Write(std::string& out) {
  out += "Q\r\n";
  // After Q the remembered operators may no longer match the viewer's state, and a stale match
  // would suppress one that is needed.
  FDocument->ForgetContentState();
}

void TPDFPopGraphicsStack::Write(std::string& out) {
  out += "Q\r\n";
  FDocument->ForgetContentState();
}

void TPDFRectangle::Write(std::string& out) {
  // The width has to come before re, because PDF allows no state operators between building a path
  // and painting it.
  if (FStroke) SetWidth(FWidth, out);
  AppendPoint(out, FTopLeft.X, FTopLeft.Y);
  out += ' ';
  AppendPoint(out, FDimensions.X, FDimensions.Y);
  out += " re\r\n";
  WriteCloseOperator(FFill, FStroke, out);
}

void TPDFCurveC::WriteCurve(TPDFCoord c1, TPDFCoord c2, TPDFCoord to, std::string& out) {
  AppendPoint(out, c1.X, c1.Y);
  out += ' ';
  AppendPoint(out, c2.X, c2.Y);
  out += ' ';
  AppendPoint(out, to.X, to.Y);
  out += " c\r\n";
}

void TPDFCurveC::Write(std::string& out) {
  if (FStroke) SetWidth(FWidth, out);
  // The curve starts at the current point, so an earlier object must have set one.
  WriteCurve(FCtrl1, FCtrl2, FTo, out);
  if (FStroke) out += "S\r\n";
}

void TPDFEllipse::Write(std::string& out) {
  // Four Bezier quarter arcs; k places the control points so that each arc
  // stays within 0.03 % of the true ellipse.
  const float k = static_cast<float>(4.0 * (std::sqrt(2.0) - 1.0) / 3.0);
  const float x = FCenter.X, y = FCenter.Y;
  const float a = FDimensions.X / 2, b = FDimensions.Y / 2;
  const float ka = a * k, kb = b * k;
  if (FStroke) SetWidth(FLineWidth, out);
  // Starts at the middle of the left edge and runs through bottom, right and top. With x = 10 and
  // width 40, a is 20 and the path spans 10 to 50.
  TPDFMoveTo::WriteMoveTo(x, y + b, out);
  TPDFCurveC::WriteCurve({x, y + b - kb}, {x + a - ka, y}, {x + a, y}, out);
  TPDFCurveC::WriteCurve({x + a + ka, y}, {x + 2 * a, y + b - kb}, {x + 2 * a, y + b}, out);
  TPDFCurveC::WriteCurve({x + 2 * a, y + b + kb}, {x + a + ka, y + 2 * b}, {x + a, y + 2 * b}, out);
  TPDFCurveC::WriteCurve({x + a - ka, y + 2 * b}, {x, y + b + kb}, {x, y + b}, out);
  TPDFRectangle::WriteCloseOperator(FFill, FStroke, out);
}

void TPDFImage::Write(std::string& out) {
  out += "q\r\n";
  // Images occupy a unit square, so the matrix scales it to FSize and moves it to FPos; q and Q
  // confine that matrix to this image.
  AppendFloatStr(out, FSize.X);
  out += " 0 0 ";
  AppendFloatStr(out, FSize.Y);
  out += ' ';
  AppendPoint(out, FPos.X, FPos.Y);
  out += " cm\r\n/I";
  out += std::to_string(FNumber);
  out += " Do\r\nQ\r\n";
}

void TPDFLineStyle::Write(std::string& out) {
  static const float kDash[] = {5, 5};
  static const float kDot[] = {0.8f, 4};
  static const float kDashDot[] = {5, 3, 0.8f, 3};
  static const float kDashDotDot[] = {5, 3, 0.8f, 3, 0.8f, 3};
  const float* pattern = nullptr;
  int n = 0;
  const size_t start = out.size();
  switch (FStyle) {
    case ppsSolid:
      break;
    case ppsDash:
      pattern = kDash;
      n = 2;
      break;
    case ppsDot:
      pattern = kDot;
      n = 2;
      break;
    case ppsDashDot:
      pattern = kDashDot;
      n = 4;
      break;
    case ppsDashDotDot:
      pattern = kDashDotDot;
      n = 6;
      break;
  }
  out += '[';
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ' ';
    // Patterns are in units of the line width: ppsDash at width 2 gives [10 10]. A solid line
    // leaves the array empty, which turns dashing off.
    AppendFloatStr(out, pattern[i] * FLineWidth);
  }
  out += "] ";
  out += std::to_string(FPhase);
  out += " d";
  const size_t end = out.size();
  // Written only when it changes the dash in force.
  std::string& current = FDocument->CurrentDash();
  if (current.size() == end - start && out.compare(start, end - start, current) == 0) {
    // The operator was built directly in the output, so a repeat is removed by cutting back to the
    // old length.
    out.resize(start);
    return;
  }
  current.assign(out, start, end - start);
  out += "\r\n";
}

// The top byte is ignored: 0x804000 gives components 0.5, 0.25 and 0.
std::string TPDFColor::Operator(TARGBColor color, bool stroke) {
  std::string s;
  AppendFloatStr(s, ((color >> 16) & 0xFF) / 256.0);
  s += ' ';
  AppendFloatStr(s, ((color >> 8) & 0xFF) / 256.0);
  s += ' ';
  AppendFloatStr(s, (color & 0xFF) / 256.0);
  s += stroke ? " RG" : " rg";
  return s;
}

void TPDFColor::Write(std::string& out) {
  std::string s = Operator(FColor, FStroke);
  // Stroke and fill colours are remembered separately, so changing one does not force the other
  // out again.
  std::string& current = FDocument->CurrentColor(FStroke);
  if (s == current) return;
  out += s;
  out += "\r\n";
  current = std::move(s);
}

void TPDFEmbeddedFont::Write(std::string& out) {
  // Written only when it changes the font in force (the text state lasts
  // across text objects).
  std::string s = "/F";
  s += std::to_string(FTxtFont);
  s += ' ';
  s += FTxtSize;
  s += " Tf";
  std::string& current = FDocument->CurrentFont();
  if (s == current) return;
  out += s;
  out += "\r\n";
  current = std::move(s);
}

int32_t TPDFEmbeddedFont::GetPointSize() const {
  int32_t v = 0;
  // Parses only the leading integer, so "10.5" yields 10; empty, non-numeric or out-of-range text
  // raises EPDF.
  auto r = std::from_chars(FTxtSize.data(), FTxtSize.data() + FTxtSize.size(), v);
  if (r.ec != std::errc()) throw EPDF("Error: invalid font size \"%s\".", FTxtSize);
  return v;
}

}  // namespace lum::pdf
