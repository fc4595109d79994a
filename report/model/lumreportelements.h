// Printable elements, the leaves of a design placed on bands: memo (text),
// shape, image, check box and barcode. Each has an abstract Custom class with
// the behaviour and a concrete class registered under its type name ("Memo",
// "Shape", "Image", "Checkbox", "Barcode").
//
// Ownership: a memo owns its font and text alignment; an image owns its own
// picture (ImageID -1); pictures of the report's image list (ImageID >= 0)
// belong to the list (lumreportimages.h). Pointers returned by GetImage are
// borrowed. The two built-in check box pictures are decoded once, on first
// use, and live until program end.
//
// Design streaming: DoWriteLocalProperties writes each element's own
// members after the common ones; ReadElement reads the common members, then
// its own. Missing members, members of the wrong kind and enumeration words
// that name no member keep the current value (or the documented default).
//
// Errors: EReportError for a missing stream in the Base64 helpers
// ("No valid TStream instance was supplied."), for a memo CullThreshold
// outside 1..100, and for LoadPNGFromStream on an image that has no report.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "barcode/lumbarcode.h"
#include "report/model/lumreportelement.h"
#include "report/model/lumreportimages.h"
#include "report/model/lumreporttextblock.h"

namespace lum::platform {
class TStream;
}

namespace lum::report {

// ---- memo options as text ----------------------------------------------------

// Member names present, in enumeration order, joined by "," (no blanks).
std::string MemoOptionsToString(TLumReportMemoOptions options);
// Splits at "," and blanks (a part may be quoted with ' or "), looks each part
// up case-insensitively; words that name no option are ignored.
TLumReportMemoOptions StringToMemoOptions(std::string_view text);
// Like StringToMemoOptions, but false (and `out` unchanged) when a word names
// no option, so a reader can keep the current value.
bool TryStringToMemoOptions(std::string_view text, TLumReportMemoOptions& out);

// ---- memo -------------------------------------------------------------------------

class TLumReportCustomMemo : public TLumReportElement {
  LUM_ELEMENT_CLASS(TLumReportCustomMemo)
 public:
  explicit TLumReportCustomMemo(platform::TComponent* owner);
  ~TLumReportCustomMemo() override;

  TLumReportCullThreshold CullThreshold() const { return FCullThreshold; }
  // 1..100; EReportError "Invalid cull threshold: %d" otherwise.
  void SetCullThreshold(int v);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& v);
  TLumReportTextAlignment* TextAlignment() const { return FTextAlignment.get(); }
  // Copies into the memo's own record inside one update.
  void SetTextAlignment(const TLumReportTextAlignment* v);
  TLumReportUnits LineSpacing() const { return FLineSpacing; }
  void SetLineSpacing(TLumReportUnits v);
  TLumReportColor LinkColor() const { return FLinkColor; }
  void SetLinkColor(TLumReportColor v);
  TLumReportMemoOptions Options() const { return FOptions; }
  // Drops moDisableWordWrap while StretchMode is not smDontStretch.
  void SetOptions(TLumReportMemoOptions v);
  TLumReportFont* Font() const { return FFont.get(); }
  // Switches UseParentFont off, copies the font.
  void SetFont(const TLumReportFont* v);
  bool UseParentFont() const { return FUseParentFont; }
  // Switching on copies the band font.
  void SetUseParentFont(bool v);
  // The font of the memo's band, or null.
  TLumReportFont* GetParentFont() const;
  // For a copy made by Assign: the memo it was copied from (not owned).
  TLumReportCustomMemo* Original() const { return FOriginal; }

  // Run-time text state (filled by the layout engine).
  bool IsExpression() const { return FIsExpression; }
  void SetIsExpression(bool v) { FIsExpression = v; }
  std::vector<std::string>& TextLines() { return FTextLines; }
  // The text the last printed copy of this design memo showed in the run in
  // progress on this thread (moSuppressRepeated); empty outside a run.
  std::string LastText() const;
  // On a copy: the laid-out text blocks (owned), in the order they were made.
  TLumTextBlockList& TextBlockList() { return FTextBlockList; }
  const TLumTextBlockList& TextBlockList() const { return FTextBlockList; }

  void SetParent(TLumReportElement* newParent) override;
  void ParentFontChanged() override;
  void Assign(const platform::TPersistent* source) override;
  void ReadElement(TLumReportStreamer* streamer) override;

 protected:
  virtual TLumReportTextAlignment* CreateTextAlignment();
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;
  // Copies the band font without touching UseParentFont.
  void ApplyParentFont();

  TLumReportCullThreshold FCullThreshold = 75;
  std::string FText;
  bool FIsExpression = false;
  std::unique_ptr<TLumReportTextAlignment> FTextAlignment;
  std::vector<std::string> FTextLines;
  TLumReportUnits FLineSpacing = 1.0f;
  TLumReportColor FLinkColor = 255;
  TLumReportMemoOptions FOptions;
  TLumReportCustomMemo* FOriginal = nullptr;
  TLumTextBlockList FTextBlockList;
  std::unique_ptr<TLumReportFont> FFont;
  bool FUseParentFont = true;

 private:
  void FontChanged();
  bool FApplyingParentFont = false;
};

class TLumReportMemo : public TLumReportCustomMemo {
  LUM_ELEMENT_CLASS(TLumReportMemo)
 public:
  using TLumReportCustomMemo::TLumReportCustomMemo;
};

// ---- shape ------------------------------------------------------------------------

class TLumReportCustomShape : public TLumReportElement {
  LUM_ELEMENT_CLASS(TLumReportCustomShape)
 public:
  explicit TLumReportCustomShape(platform::TComponent* owner);

  TLumReportColor Color() const { return FColor; }
  void SetColor(TLumReportColor v) { FColor = v; }  // no change notice
  TLumReportShapeType ShapeType() const { return FShapeType; }
  void SetShapeType(TLumReportShapeType v);
  TLumReportOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TLumReportOrientation v);
  TLumReportUnits CornerRadius() const { return FCornerRadius; }
  void SetCornerRadius(TLumReportUnits v);

  // Element hash + "-<shape>-<orientation>-<colour>-<radius as 000.###>".
  std::string CreatePropertyHash() const override;
  void Assign(const platform::TPersistent* source) override;
  void ReadElement(TLumReportStreamer* streamer) override;

 protected:
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;

  TLumReportColor FColor = 0;
  TLumReportShapeType FShapeType = stEllipse;
  TLumReportOrientation FOrientation = orNorth;
  TLumReportUnits FCornerRadius = 5.0f;
};

class TLumReportShape : public TLumReportCustomShape {
  LUM_ELEMENT_CLASS(TLumReportShape)
 public:
  using TLumReportCustomShape::TLumReportCustomShape;
};

// ---- image ------------------------------------------------------------------------

class TLumReportCustomImage : public TLumReportElement {
  LUM_ELEMENT_CLASS(TLumReportCustomImage)
 public:
  explicit TLumReportCustomImage(platform::TComponent* owner);
  ~TLumReportCustomImage() override;

  // The element's own picture (owned), or null.
  TLumReportPicture* Image() const { return FImage.get(); }
  // A different picture replaces (and releases) the old one; a non-null one
  // sets ImageID to -1.
  void SetImage(std::unique_ptr<TLumReportPicture> image);
  bool Stretched() const { return FStretched; }
  void SetStretched(bool v);
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& v);
  int32_t ImageID() const { return FImageID; }
  void SetImageID(int32_t v);

  // ImageID -1: the own picture; otherwise the report's picture with that
  // identifier (null when there is none).
  TLumReportPicture* GetImage() const;
  // Adds the PNG to the report's image list and points ImageID at it.
  // The decoder's error propagates; EReportError without a report.
  void LoadPNGFromStream(std::span<const uint8_t> data);
  void LoadPNGFromStream(platform::TStream* stream);

  void Assign(const platform::TPersistent* source) override;
  void ReadElement(TLumReportStreamer* streamer) override;

 protected:
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;
  TLumReportImages* ReportImages() const;

  std::unique_ptr<TLumReportPicture> FImage;
  bool FStretched = false;
  std::string FFieldName;
  int32_t FImageID = -1;
};

class TLumReportImage : public TLumReportCustomImage {
  LUM_ELEMENT_CLASS(TLumReportImage)
 public:
  using TLumReportCustomImage::TLumReportCustomImage;
};

// ---- check box ------------------------------------------------------------------

class TLumReportCustomCheckbox : public TLumReportElement {
  LUM_ELEMENT_CLASS(TLumReportCustomCheckbox)
 public:
  // A new check box is 3 x 3 mm.
  explicit TLumReportCustomCheckbox(platform::TComponent* owner);

  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& v);
  int32_t TrueImageID() const { return FTrueImageID; }
  void SetTrueImageID(int32_t v) { FTrueImageID = v; }
  int32_t FalseImageID() const { return FFalseImageID; }
  void SetFalseImageID(int32_t v) { FFalseImageID = v; }
  // Run-time result of Expression.
  bool TestResult() const { return FTestResult; }
  void SetTestResult(bool v) { FTestResult = v; }

  // The report's picture for that state, else the built-in one.
  TLumReportPicture* GetImage(bool state) const;
  TLumReportPicture* GetRTImage() const { return GetImage(FTestResult); }

  // Element hash + TrueImageID + FalseImageID + "1"/"0" (run-time result).
  std::string CreatePropertyHash() const override;
  void Assign(const platform::TPersistent* source) override;
  void ReadElement(TLumReportStreamer* streamer) override;

 protected:
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;

  std::string FExpression;
  int32_t FFalseImageID = -1;
  int32_t FTrueImageID = -1;
  bool FTestResult = false;
};

class TLumReportCheckbox : public TLumReportCustomCheckbox {
  LUM_ELEMENT_CLASS(TLumReportCheckbox)
 public:
  using TLumReportCustomCheckbox::TLumReportCustomCheckbox;
};

// ---- barcode ----------------------------------------------------------------------

// A barcode or 2D code of Data, whose [formula] pieces are expanded per record
// like a memo's. The frame draws the background; the bars are filled in
// Color. Rotation is 0, 90, 180 or 270 degrees counter-clockwise (other
// values read from a document keep the current one); ModuleWidth is in
// millimetres, 0 fitting the symbol to the box.
class TLumReportCustomBarcode : public TLumReportElement {
  LUM_ELEMENT_CLASS(TLumReportCustomBarcode)
 public:
  // A new barcode is a Code 128 in a 40 x 15 mm box.
  explicit TLumReportCustomBarcode(platform::TComponent* owner);

  barcode::TSymbology Symbology() const { return FSymbology; }
  void SetSymbology(barcode::TSymbology v);
  const std::string& Data() const { return FData; }
  void SetData(const std::string& v);
  bool ShowText() const { return FShowText; }
  void SetShowText(bool v);
  const std::string& TextFontName() const { return FTextFontName; }
  void SetTextFontName(const std::string& v);
  int32_t TextFontSize() const { return FTextFontSize; }
  void SetTextFontSize(int32_t v);
  barcode::TQRErrorLevel QRErrorLevel() const { return FQRErrorLevel; }
  void SetQRErrorLevel(barcode::TQRErrorLevel v);
  bool QuietZone() const { return FQuietZone; }
  void SetQuietZone(bool v);
  TLumReportUnits ModuleWidth() const { return FModuleWidth; }
  void SetModuleWidth(TLumReportUnits v);
  int32_t Rotation() const { return FRotation; }
  // 0, 90, 180 or 270; EReportError "Invalid barcode rotation: %d" otherwise.
  void SetRotation(int32_t v);
  TLumReportColor Color() const { return FColor; }
  void SetColor(TLumReportColor v);
  bool EmptyPrintsNothing() const { return FEmptyPrintsNothing; }
  void SetEmptyPrintsNothing(bool v);

  // On a copy, filled by the run: the expanded data, its symbol and the
  // drawing in the copy's box (none when nothing prints).
  std::string RTData;
  std::shared_ptr<const barcode::TSymbol> RTSymbol;
  std::shared_ptr<const barcode::TBarcodeDrawing> RTDrawing;

  void Assign(const platform::TPersistent* source) override;
  void ReadElement(TLumReportStreamer* streamer) override;

 protected:
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;

  barcode::TSymbology FSymbology = barcode::TSymbology::Code128;
  std::string FData;
  bool FShowText = true;
  std::string FTextFontName = "LiberationSans";
  int32_t FTextFontSize = 8;
  barcode::TQRErrorLevel FQRErrorLevel = barcode::TQRErrorLevel::M;
  bool FQuietZone = true;
  TLumReportUnits FModuleWidth = 0;
  int32_t FRotation = 0;
  TLumReportColor FColor = 0;
  bool FEmptyPrintsNothing = false;
};

class TLumReportBarcode : public TLumReportCustomBarcode {
  LUM_ELEMENT_CLASS(TLumReportBarcode)
 public:
  using TLumReportCustomBarcode::TLumReportCustomBarcode;
};

// The built-in check box pictures (ticked box 118 x 118, empty box
// 119 x 118), decoded from embedded PNG data on first use.
TLumReportPicture* DefaultCheckboxImage(bool state);

// ---- Base64 helpers for pictures held in data fields -------------------------

// The whole stream from its start as standard Base64 (with padding, no line
// breaks); the stream position is restored. Null: EReportError.
std::string LumReportStreamToMIMEEncodeString(platform::TStream* stream);
// Empties the stream, writes the decoded bytes (characters outside the
// alphabet are skipped) and rewinds it. Null: EReportError.
void LumReportMIMEEncodeStringToStream(const std::string& text, platform::TStream* stream);

}  // namespace lum::report
