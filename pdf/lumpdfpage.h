// Page drawing: a page of a PDF document with a small drawing vocabulary
// (lines, rectangles, ellipses, images, text, links) that appends content
// objects, its link annotations, and the document's list of pages.
//
// A page owns its content objects (until the document finishes it, see
// TPDFDocument::FinishPage) and its annotations.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/lumpdfcontent.h"
#include "pdf/lumpdfglyphrun.h"
#include "pdf/lumpdfobjects.h"
#include "pdf/lumpdftypes.h"

namespace lum::pdf {

class TPDFDocument;
class TPDFWriter;

class TPDFAnnot : public TPDFObject {
 public:
  TPDFAnnot(TPDFDocument* document, float left, float bottom, float width, float height,
            std::string uri, bool border)
      : TPDFObject(document),
        FLeft(left),
        FBottom(bottom),
        FWidth(width),
        FHeight(height),
        FURI(std::move(uri)),
        FBorder(border) {}
  float FLeft, FBottom, FWidth, FHeight;  // points
  std::string FURI;
  bool FBorder;
};

class TPDFAnnotList : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
  size_t Count() const { return FList ? FList->size() : 0; }
  // EPDF "Invalid annot index: %d" when no annotation was ever added.
  TPDFAnnot& GetAnnot(int index) const;
  void Add(std::unique_ptr<TPDFAnnot> annot);

 private:
  std::unique_ptr<std::vector<std::unique_ptr<TPDFAnnot>>> FList;
};

class TPDFPage : public TPDFDocumentObject {
 public:
  explicit TPDFPage(TPDFDocument* document);
  ~TPDFPage() override;

  // Fonts and colours.
  virtual void SetFont(int32_t fontIndex, int32_t pointSize);
  virtual void SetColor(TARGBColor color, bool stroke = true);
  virtual void SetPenStyle(TPDFPenStyle style, float lineWidth = 1);

  // Text in UTF-8; EPDF "No Font was set - please use SetFont() first."
  // without a font.
  void WriteText(float x, float y, const std::string& text, float degrees = 0,
                 bool underline = false, bool strikeThrough = false);
  void DrawLine(float x1, float y1, float x2, float y2, float lineWidth, bool stroke = true);
  void DrawLine(TPDFCoord p1, TPDFCoord p2, float lineWidth, bool stroke = true);
  // What is drawn until EndClip shows only inside the rectangle (x, y its
  // lower left corner, as DrawRect takes it); clips do not nest.
  void BeginClipRect(float x, float y, float w, float h);
  void EndClip();
  void DrawRect(float x, float y, float w, float h, float lineWidth, bool fill, bool stroke,
                float degrees = 0);
  void DrawRect(TPDFCoord p, float w, float h, float lineWidth, bool fill, bool stroke,
                float degrees = 0);
  void DrawEllipse(float x, float y, float w, float h, float lineWidth = 1, bool fill = true,
                   bool stroke = true, float degrees = 0);
  void DrawEllipse(TPDFCoord p, float w, float h, float lineWidth = 1, bool fill = true,
                   bool stroke = true, float degrees = 0);
  void DrawImage(float x, float y, float w, float h, int32_t imageNumber, float degrees = 0);
  void DrawImage(TPDFCoord p, float w, float h, int32_t imageNumber, float degrees = 0);
  void AddExternalLink(float x, float y, float w, float h, const std::string& uri,
                       bool border = false);
  // Text registered with the current (TrueType) font without drawing it.
  void AddTextToLookupLists(const std::string& text);
  // Shaped glyphs in the current embedded font, the first glyph's origin at
  // (x, y) on the baseline (see pdf/lumpdfglyphrun.h). EPDF without an
  // embedded font.
  void WriteGlyphRun(float x, float y, const TPDFGlyphRun& run);

  TPDFPaperType PaperType() const { return FPaperType; }
  void SetPaperType(TPDFPaperType v);
  TPDFPaperOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TPDFPaperOrientation v);
  TPDFUnitOfMeasure UnitOfMeasure() const { return FUnitOfMeasure; }
  void SetUnitOfMeasure(TPDFUnitOfMeasure v);
  TPDFMatrix& Matrix() { return FMatrix; }
  void SetMatrix(const TPDFMatrix& m) { FMatrix = m; }
  TPDFPaper& Paper() { return FPaper; }
  const TPDFPaper& Paper() const { return FPaper; }
  void SetPaper(const TPDFPaper& p) { FPaper = p; }
  // Paper height in the page's unit.
  float GetPaperHeight() const;
  bool HasImages() const;
  TPDFAnnotList& Annots() { return *FAnnots; }
  TPDFEmbeddedFont* LastFont() const { return FLastFont; }
  TARGBColor LastFontColor() const { return FLastFontColor; }

  // Content objects drawn so far (none once the page is finished); EPDF
  // "Invalid page object index: %d" for an index out of range.
  size_t ObjectCount() const { return FObjects ? FObjects->size() : 0; }
  TPDFObject* Object(size_t i) const;
  // Appends a content object (taking ownership); returns it. EPDF on a
  // finished page. Colour, font and pen changes belong in SetColor, SetFont
  // and SetPenStyle, which remember what is in force.
  TPDFObject* AddObject(std::unique_ptr<TPDFObject> obj);
  // True once TPDFDocument::FinishPage encoded the page's content.
  bool Finished() const { return FFinished; }
  // The encoded content stream of a finished page ("" before), Flate data
  // when FinishedDeflated(). Waits for the page's background compression
  // (TPDFDocument::WaitForPage, whose errors it passes on).
  const std::string& FinishedContent() const;
  bool FinishedDeflated() const { return FFinishedDeflated; }

  // Point in the page unit -> points.
  TPDFCoord DoUnitConversion(TPDFCoord p) const;
  float UnitToPoints(float v) const;

 protected:
  virtual std::unique_ptr<TPDFAnnotList> CreateAnnotList();
  virtual void AdjustMatrix();
  virtual void CreateStdFontText(float x, float y, const std::string& text, float degrees,
                                 bool underline, bool strikeThrough);
  virtual void CreateTTFFontText(float x, float y, const std::string& text, float degrees,
                                 bool underline, bool strikeThrough);
  void CalcPaperSize();
  void AddRotation(TPDFCoord anchor, float degrees);
  // EPDF when the page was finished: its content can no longer grow.
  void CheckNotFinished() const;

 private:
  friend class TPDFDocument;
  friend class TPDFWriter;
  std::unique_ptr<std::vector<std::unique_ptr<TPDFObject>>> FObjects;
  // The encoded content stream of a finished page (Flate data when
  // FFinishedDeflated) and whether it draws images.
  bool FFinished = false;
  bool FFinishedDeflated = false;
  bool FFinishedHasImages = false;
  // Written by the document's background thread until the job with this
  // ticket is done (0: no job); read only after TPDFDocument::WaitForPage.
  std::string FFinishedContent;
  uint64_t FDeflateTicket = 0;
  TPDFPaperOrientation FOrientation = ppoPortrait;
  TPDFPaper FPaper;
  TPDFPaperType FPaperType = ptA4;
  TPDFUnitOfMeasure FUnitOfMeasure = uomMillimeters;
  TPDFMatrix FMatrix;
  std::unique_ptr<TPDFAnnotList> FAnnots;
  TPDFEmbeddedFont* FLastFont = nullptr;
  TARGBColor FLastFontColor = 0;
  // What SetFont, SetColor and SetPenStyle last put in force, so that a call
  // that changes nothing adds no object; forgotten at every object that
  // restores an older state (Q).
  struct TStateSet {
    int32_t FontIndex = -1, FontSize = 0;
    bool Color[2] = {false, false};  // fill, stroke
    TARGBColor ColorValue[2] = {0, 0};
    bool Pen = false;
    TPDFPenStyle PenStyle = ppsSolid;
    float PenWidth = 0;
  } FStateSet;
};

class TPDFPages {
 public:
  explicit TPDFPages(TPDFDocument* document) : FDocument(document) {}
  TPDFPage& AddPage();
  size_t Count() const { return FList ? FList->size() : 0; }
  // EPDF "Invalid page index: %d" when no page was ever added.
  TPDFPage& GetP(int index) const;
  TPDFPage& operator[](int index) const { return GetP(index); }
  int IndexOf(const TPDFPage* page) const;
  // Factory for subclasses of TPDFPage.
  std::function<std::unique_ptr<TPDFPage>(TPDFDocument*)> PageClass;

 private:
  TPDFDocument* FDocument;
  std::unique_ptr<std::vector<std::unique_ptr<TPDFPage>>> FList;
};

}  // namespace lum::pdf
