// Page content objects: what each drawing call of a page appends, and the
// content-stream operators each one writes when the document is saved. All
// coordinates here are already in points on the page; every operator line
// ends in CR LF.
//
// Colour, line-width, font and dash operators are de-duplicated against the
// document's "current" values, which are reset at the start and end of every
// stream and at every Q, so each content stream starts from a clean state.
// Text in embedded fonts is written as literal strings of two-byte glyph ids.
#pragma once

#include <memory>
#include <string>

#include "pdf/lumpdfobjects.h"

namespace lum::pdf {

class TPDFPage;

class TPDFMoveTo : public TPDFDocumentObject {
 public:
  TPDFMoveTo(TPDFDocument* document, TPDFCoord p) : TPDFDocumentObject(document), FPos(p) {}
  void Write(std::string& out) override;
  static void WriteMoveTo(float x, float y, std::string& out);

 private:
  TPDFCoord FPos;
};

class TPDFPushGraphicsStack : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
  void Write(std::string& out) override { out += "q\r\n"; }
};

// Q: the state saved by the matching q comes back, so the remembered
// operators are forgotten.
class TPDFPopGraphicsStack : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
  void Write(std::string& out) override;
  bool RestoresState() const override { return true; }
};

// Drawing cut to a rectangle (lower left corner and size) until the matching
// TPDFEndClip. The graphics state is saved before and restored after, so the
// colour and line width in force are written again afterwards.
class TPDFBeginClipRect : public TPDFDocumentObject {
 public:
  TPDFBeginClipRect(TPDFDocument* document, TPDFCoord lowerLeft, TPDFCoord size)
      : TPDFDocumentObject(document), FLowerLeft(lowerLeft), FSize(size) {}
  void Write(std::string& out) override;

 private:
  TPDFCoord FLowerLeft, FSize;
};

class TPDFEndClip : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
  void Write(std::string& out) override;
  bool RestoresState() const override { return true; }
};

class TPDFLineSegment : public TPDFDocumentObject {
 public:
  TPDFLineSegment(TPDFDocument* document, float width, TPDFCoord p1, TPDFCoord p2, bool stroke)
      : TPDFDocumentObject(document), FWidth(width), FP1(p1), FP2(p2), FStroke(stroke) {}
  void Write(std::string& out) override;

 private:
  float FWidth;
  TPDFCoord FP1, FP2;
  bool FStroke;
};

class TPDFRectangle : public TPDFDocumentObject {
 public:
  TPDFRectangle(TPDFDocument* document, float x, float y, float w, float h, float lineWidth,
                bool fill, bool stroke)
      : TPDFDocumentObject(document),
        FTopLeft{x, y},
        FDimensions{w, h},
        FWidth(lineWidth),
        FFill(fill),
        FStroke(stroke) {}
  void Write(std::string& out) override;
  // The closing operator of a filled and/or stroked path.
  static void WriteCloseOperator(bool fill, bool stroke, std::string& out);

 private:
  TPDFCoord FTopLeft;
  TPDFCoord FDimensions;
  float FWidth;
  bool FFill, FStroke;
};

class TPDFCurveC : public TPDFDocumentObject {
 public:
  TPDFCurveC(TPDFDocument* document, TPDFCoord c1, TPDFCoord c2, TPDFCoord to, float width,
             bool stroke)
      : TPDFDocumentObject(document),
        FCtrl1(c1),
        FCtrl2(c2),
        FTo(to),
        FWidth(width),
        FStroke(stroke) {}
  void Write(std::string& out) override;
  static void WriteCurve(TPDFCoord c1, TPDFCoord c2, TPDFCoord to, std::string& out);

 private:
  TPDFCoord FCtrl1, FCtrl2, FTo;
  float FWidth;
  bool FStroke;
};

class TPDFEllipse : public TPDFDocumentObject {
 public:
  TPDFEllipse(TPDFDocument* document, float x, float y, float w, float h, float lineWidth,
              bool fill, bool stroke)
      : TPDFDocumentObject(document),
        FCenter{x, y},
        FDimensions{w, h},
        FLineWidth(lineWidth),
        FFill(fill),
        FStroke(stroke) {}
  void Write(std::string& out) override;

 private:
  TPDFCoord FCenter;  // the lower-left corner of the bounding box
  TPDFCoord FDimensions;
  float FLineWidth;
  bool FFill, FStroke;
};

// Draws image number FNumber (resource name /I<n>) into the box.
class TPDFImage : public TPDFDocumentObject {
 public:
  TPDFImage(TPDFDocument* document, int32_t number, float x, float y, float w, float h)
      : TPDFDocumentObject(document), FNumber(number), FPos{x, y}, FSize{w, h} {}
  void Write(std::string& out) override;
  bool IsImage() const override { return true; }
  int32_t Number() const { return FNumber; }

 private:
  int32_t FNumber;
  TPDFCoord FPos, FSize;
};

class TPDFLineStyle : public TPDFDocumentObject {
 public:
  TPDFLineStyle(TPDFDocument* document, TPDFPenStyle style, int32_t phase, float lineWidth)
      : TPDFDocumentObject(document), FStyle(style), FPhase(phase), FLineWidth(lineWidth) {}
  void Write(std::string& out) override;

 private:
  TPDFPenStyle FStyle;
  int32_t FPhase;
  float FLineWidth;
};

class TPDFColor : public TPDFDocumentObject {
 public:
  TPDFColor(TPDFDocument* document, bool stroke, TARGBColor color)
      : TPDFDocumentObject(document), FColor(color), FStroke(stroke) {}
  void Write(std::string& out) override;
  // "r g b RG" or "r g b rg" without line end.
  static std::string Operator(TARGBColor color, bool stroke);

 private:
  TARGBColor FColor;
  bool FStroke;
};

// Selects a font on a page: "/F<n> <size> Tf".
class TPDFEmbeddedFont : public TPDFDocumentObject {
 public:
  TPDFEmbeddedFont(TPDFDocument* document, TPDFPage* page, int32_t fontIndex, std::string size)
      : TPDFDocumentObject(document), FPage(page), FTxtFont(fontIndex), FTxtSize(std::move(size)) {}
  void Write(std::string& out) override;
  int32_t FontIndex() const { return FTxtFont; }
  const std::string& TxtSize() const { return FTxtSize; }
  int32_t GetPointSize() const;
  TPDFPage* Page() const { return FPage; }

 private:
  TPDFPage* FPage;
  int32_t FTxtFont;
  std::string FTxtSize;
};

// A text object: BT, the position (TD) or rotation matrix (Tm), the string
// and Tj, ET, then the underline/strike-through lines when asked for.
class TPDFBaseText : public TPDFDocumentObject {
 public:
  TPDFBaseText(TPDFDocument* document, float x, float y, TPDFEmbeddedFont* font, float degrees,
               bool underline, bool strikeThrough);
  void Write(std::string& out) override;
  float X() const { return FX; }
  float Y() const { return FY; }
  TPDFEmbeddedFont* Font() const { return FFont; }
  float Degrees() const { return FDegrees; }
  bool Underline() const { return FUnderline; }
  bool StrikeThrough() const { return FStrikeThrough; }
  TARGBColor Color() const { return FColor; }
  void SetColor(TARGBColor c) { FColor = c; }

 protected:
  virtual void WriteString(std::string& out) = 0;
  // Width and height of the text in pixels at the font cache's resolution;
  // false when no decoration can be drawn.
  virtual bool TextSize(float& w, float& h) = 0;
  void WriteDecoration(std::string& out);

  float FX, FY;
  TPDFEmbeddedFont* FFont;
  float FDegrees;
  bool FUnderline;
  TARGBColor FColor = 0;
  bool FStrikeThrough;
};

// Text in one of the fourteen standard fonts.
class TPDFText : public TPDFBaseText {
 public:
  TPDFText(TPDFDocument* document, float x, float y, const std::string& text,
           TPDFEmbeddedFont* font, float degrees, bool underline, bool strikeThrough);
  TPDFString& String() { return FString; }

 protected:
  void WriteString(std::string& out) override;
  bool TextSize(float& w, float& h) override;

 private:
  TPDFString FString;
};

// Text in an embedded TrueType font, written as glyph ids.
class TPDFUTF8Text : public TPDFBaseText {
 public:
  TPDFUTF8Text(TPDFDocument* document, float x, float y, const std::string& text,
               TPDFEmbeddedFont* font, float degrees, bool underline, bool strikeThrough);
  TPDFUTF8String& String() { return FString; }

 protected:
  void WriteString(std::string& out) override;
  bool TextSize(float& w, float& h) override;

 private:
  TPDFUTF8String FString;
};

}  // namespace lum::pdf
