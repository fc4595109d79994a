// Printable elements: memo, shape, image, check box; memo option texts;
// the built-in check box pictures; Base64 helpers. See lumreportelements.h.
#include "report/model/lumreportelements.h"

#include <mutex>

#include "platform/base64.h"
#include "platform/format.h"
#include "platform/streams.h"
#include "platform/textformat.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportcast.h"
#include "report/model/lumreportio.h"
#include "report/model/lumreportruntime.h"

namespace lum::report {

using platform::Format;

// ---- memo options as text ----------------------------------------------------

std::string MemoOptionsToString(TLumReportMemoOptions options) {
  return SetToString(options);
}

namespace {

// Splits at commas and blanks; a part may be enclosed in ' or " quotes.
std::vector<std::string> SplitOptionWords(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  auto isSep = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (i < text.size()) {
    while (i < text.size() && isSep(text[i])) ++i;
    if (i >= text.size()) break;
    std::string w;
    if (text[i] == '"' || text[i] == '\'') {
      char q = text[i++];
      while (i < text.size() && text[i] != q) w += text[i++];
      if (i < text.size()) ++i;  // closing quote
    } else {
      while (i < text.size() && !isSep(text[i])) w += text[i++];
    }
    if (!w.empty()) words.push_back(std::move(w));
  }
  return words;
}

}  // namespace

TLumReportMemoOptions StringToMemoOptions(std::string_view text) {
  TLumReportMemoOptions r;
  for (const std::string& w : SplitOptionWords(text)) {
    TLumReportMemoOption m;
    if (TryEnumFromName(w, m)) r.Include(m);
  }
  return r;
}

bool TryStringToMemoOptions(std::string_view text, TLumReportMemoOptions& out) {
  TLumReportMemoOptions r;
  for (const std::string& w : SplitOptionWords(text)) {
    TLumReportMemoOption m;
    if (!TryEnumFromName(w, m)) return false;
    r.Include(m);
  }
  out = r;
  return true;
}

// ---- memo -------------------------------------------------------------------------

LUM_ELEMENT_META_ABSTRACT(TLumReportCustomMemo, TLumReportElement, "TLumReportCustomMemo")
LUM_ELEMENT_META(TLumReportMemo, TLumReportCustomMemo, "Memo")

TLumReportCustomMemo::TLumReportCustomMemo(platform::TComponent* owner) : TLumReportElement(owner) {
  FTextAlignment.reset(CreateTextAlignment());
  FFont = std::make_unique<TLumReportFont>();
  FFont->SetOnChanged([this](TLumReportFont*) { FontChanged(); });
  // An owner that is a band makes it the parent before the font exists.
  if (FUseParentFont) ApplyParentFont();
}

TLumReportCustomMemo::~TLumReportCustomMemo() {
  if (FFont) FFont->SetOnChanged(nullptr);
}

TLumReportTextAlignment* TLumReportCustomMemo::CreateTextAlignment() {
  return new TLumReportTextAlignment(this);
}

void TLumReportCustomMemo::FontChanged() {
  if (FApplyingParentFont) return;
  FUseParentFont = false;
  Changed();
}

void TLumReportCustomMemo::SetCullThreshold(int v) {
  if (v < 1 || v > 100) ReportError("Invalid cull threshold: %d", v);
  if (v == FCullThreshold) return;
  FCullThreshold = static_cast<TLumReportCullThreshold>(v);
  Changed();
}

void TLumReportCustomMemo::SetText(const std::string& v) {
  if (v == FText) return;
  FText = v;
  Changed();
}

void TLumReportCustomMemo::SetTextAlignment(const TLumReportTextAlignment* v) {
  if (v == FTextAlignment.get() || v == nullptr) return;
  BeginUpdate();
  try {
    FTextAlignment->Assign(v);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TLumReportCustomMemo::SetLineSpacing(TLumReportUnits v) {
  if (v == FLineSpacing) return;
  FLineSpacing = v;
  Changed();
}

void TLumReportCustomMemo::SetLinkColor(TLumReportColor v) {
  if (v == FLinkColor) return;
  FLinkColor = v;
  Changed();
}

void TLumReportCustomMemo::SetOptions(TLumReportMemoOptions v) {
  if (v == FOptions) return;
  FOptions = v;
  // Stretching needs wrapped lines to measure the height.
  if (FStretchMode != smDontStretch) FOptions.Exclude(moDisableWordWrap);
  Changed();
}

void TLumReportCustomMemo::SetFont(const TLumReportFont* v) {
  FUseParentFont = false;
  if (v && v != FFont.get()) FFont->Assign(v);
  Changed();
}

void TLumReportCustomMemo::SetUseParentFont(bool v) {
  if (v == FUseParentFont) return;
  FUseParentFont = v;
  if (v) ApplyParentFont();
  Changed();
}

TLumReportFont* TLumReportCustomMemo::GetParentFont() const {
  TLumReportCustomBand* band = GetReportBand();
  return band ? band->Font() : nullptr;
}

void TLumReportCustomMemo::ApplyParentFont() {
  TLumReportFont* f = GetParentFont();
  if (!f || !FFont) return;
  FApplyingParentFont = true;
  try {
    FFont->Assign(f);
  } catch (...) {
    FApplyingParentFont = false;
    throw;
  }
  FApplyingParentFont = false;
}

void TLumReportCustomMemo::SetParent(TLumReportElement* newParent) {
  TLumReportElement::SetParent(newParent);
  if (FUseParentFont) ApplyParentFont();
}

void TLumReportCustomMemo::ParentFontChanged() {
  if (FUseParentFont) ApplyParentFont();
}

std::string TLumReportCustomMemo::LastText() const {
  TLumReportRuntime* rt = GetRuntime();
  return rt ? rt->MemoLastText(*this) : std::string();
}

void TLumReportCustomMemo::Assign(const platform::TPersistent* source) {
  TLumReportElement::Assign(source);
  auto* m = DowncastByType<TLumReportCustomMemo>(source);
  if (!m) return;
  SetText(m->FText);
  SetCullThreshold(m->FCullThreshold);
  SetFont(m->FFont.get());
  SetUseParentFont(m->FUseParentFont);
  SetLineSpacing(m->FLineSpacing);
  SetLinkColor(m->FLinkColor);
  SetTextAlignment(m->FTextAlignment.get());
  SetOptions(m->FOptions);
  FOriginal = const_cast<TLumReportCustomMemo*>(m);
}

void TLumReportCustomMemo::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                  TLumReportElement* base) {
  streamer->WriteString("Text", FText);
  streamer->WriteInteger("CullThreshold", FCullThreshold);
  streamer->WriteBoolean("UseParentFont", FUseParentFont);
  if (!FUseParentFont) {
    streamer->WriteString("FontName", FFont->Name());
    streamer->WriteInteger("FontSize", FFont->Size());
    WriteColor(streamer, "FontColor", FFont->Color());
  }
  streamer->WriteFloat("LineSpacing", FLineSpacing);
  WriteColor(streamer, "LinkColor", FLinkColor);
  streamer->WriteString("Options", MemoOptionsToString(FOptions));
  auto* baseMemo = dynamic_cast<TLumReportCustomMemo*>(base);
  streamer->PushElement("TextAlignment");
  FTextAlignment->WriteElement(streamer, baseMemo ? baseMemo->TextAlignment() : nullptr);
  streamer->PopElement();
}

void TLumReportCustomMemo::ReadElement(TLumReportStreamer* streamer) {
  TLumReportElement::ReadElement(streamer);
  SetText(streamer->ReadString("Text", ""));
  int cull = streamer->ReadInteger("CullThreshold", FCullThreshold);
  if (cull >= 1 && cull <= 100) SetCullThreshold(cull);  // out of range: keep
  bool useParent = streamer->ReadBoolean("UseParentFont", FUseParentFont);
  if (!useParent) {
    std::string name = streamer->ReadString("FontName", FFont->Name());
    int32_t size = streamer->ReadInteger("FontSize", FFont->Size());
    TLumReportColor color = ReadColor(streamer, "FontColor", FFont->Color());
    FFont->SetName(name);
    FFont->SetSize(size);
    FFont->SetColor(color);
    FUseParentFont = false;
  } else {
    FUseParentFont = true;
    ApplyParentFont();
  }
  SetLineSpacing(ReadUnits(streamer, "LineSpacing", FLineSpacing));
  SetLinkColor(ReadColor(streamer, "LinkColor", FLinkColor));
  SetOptions(ReadSet(streamer, "Options", TLumReportMemoOptions(), FOptions));
  if (TLumStreamerElement* e = streamer->FindElement("TextAlignment")) {
    streamer->PushElement(e);
    try {
      FTextAlignment->ReadElement(streamer);
    } catch (...) {
      streamer->PopElement();
      throw;
    }
    streamer->PopElement();
  }
}

// ---- shape ------------------------------------------------------------------------

LUM_ELEMENT_META_ABSTRACT(TLumReportCustomShape, TLumReportElement, "TLumReportCustomShape")
LUM_ELEMENT_META(TLumReportShape, TLumReportCustomShape, "Shape")

TLumReportCustomShape::TLumReportCustomShape(platform::TComponent* owner)
    : TLumReportElement(owner) {}

void TLumReportCustomShape::SetShapeType(TLumReportShapeType v) {
  if (v == FShapeType) return;
  FShapeType = v;
  Changed();
}

void TLumReportCustomShape::SetOrientation(TLumReportOrientation v) {
  if (v == FOrientation) return;
  FOrientation = v;
  Changed();
}

void TLumReportCustomShape::SetCornerRadius(TLumReportUnits v) {
  if (v == FCornerRadius) return;
  FCornerRadius = v;
  Changed();
}

std::string TLumReportCustomShape::CreatePropertyHash() const {
  return TLumReportElement::CreatePropertyHash() +
         Format("-%d-%d-%u-", static_cast<int>(FShapeType), static_cast<int>(FOrientation),
                FColor) +
         platform::FormatFloat("000.###", FCornerRadius);
}

void TLumReportCustomShape::Assign(const platform::TPersistent* source) {
  TLumReportElement::Assign(source);
  auto* s = DowncastByType<TLumReportCustomShape>(source);
  if (!s) return;
  SetOrientation(s->FOrientation);
  SetCornerRadius(s->FCornerRadius);
  SetShapeType(s->FShapeType);
  FColor = s->FColor;
}

void TLumReportCustomShape::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                   TLumReportElement*) {
  WriteEnum(streamer, "ShapeType", FShapeType);
  WriteEnum(streamer, "Orientation", FOrientation);
  streamer->WriteFloat("CornerRadius", FCornerRadius);
  WriteColor(streamer, "Color", FColor);
}

void TLumReportCustomShape::ReadElement(TLumReportStreamer* streamer) {
  TLumReportElement::ReadElement(streamer);
  SetShapeType(ReadEnum(streamer, "ShapeType", FShapeType, FShapeType));
  SetOrientation(ReadEnum(streamer, "Orientation", FOrientation, FOrientation));
  SetCornerRadius(ReadUnits(streamer, "CornerRadius", FCornerRadius));
  FColor = ReadColor(streamer, "Color", FColor);
}

// ---- image ------------------------------------------------------------------------

LUM_ELEMENT_META_ABSTRACT(TLumReportCustomImage, TLumReportElement, "TLumReportCustomImage")
LUM_ELEMENT_META(TLumReportImage, TLumReportCustomImage, "Image")

TLumReportCustomImage::TLumReportCustomImage(platform::TComponent* owner)
    : TLumReportElement(owner) {}

TLumReportCustomImage::~TLumReportCustomImage() = default;

void TLumReportCustomImage::SetImage(std::unique_ptr<TLumReportPicture> image) {
  if (image.get() == FImage.get()) {
    image.release();  // the same object: nothing to replace
    return;
  }
  FImage = std::move(image);
  if (FImage) FImageID = -1;
  Changed();
}

void TLumReportCustomImage::SetStretched(bool v) {
  if (v == FStretched) return;
  FStretched = v;
  Changed();
}

void TLumReportCustomImage::SetFieldName(const std::string& v) {
  if (v == FFieldName) return;
  FFieldName = v;
  Changed();
}

void TLumReportCustomImage::SetImageID(int32_t v) {
  if (v == FImageID) return;
  FImageID = v;
  Changed();
}

TLumReportImages* TLumReportCustomImage::ReportImages() const {
  TLumCustomReport* report = GetReport();
  return report ? report->Images() : nullptr;
}

TLumReportPicture* TLumReportCustomImage::GetImage() const {
  if (FImageID == -1) return FImage.get();
  TLumReportImages* images = ReportImages();
  return images ? images->GetImageFromID(FImageID) : nullptr;
}

void TLumReportCustomImage::LoadPNGFromStream(std::span<const uint8_t> data) {
  TLumReportImages* images = ReportImages();
  if (!images) ReportError("Image element %s has no report to hold its picture.", Name());
  int index = images->AddFromStream(data, &ReadPNGImage, true);
  SetImageID(images->Item(index)->ID());
}

void TLumReportCustomImage::LoadPNGFromStream(platform::TStream* stream) {
  if (!stream) ReportError("No valid TStream instance was supplied.");
  std::string bytes = stream->ReadAll();  // from the current position, as a decoder reads
  LoadPNGFromStream(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

void TLumReportCustomImage::Assign(const platform::TPersistent* source) {
  TLumReportElement::Assign(source);
  auto* s = DowncastByType<TLumReportCustomImage>(source);
  if (!s) return;
  if (TLumReportPicture* pic = s->GetImage()) {
    if (!FImage) FImage = std::make_unique<TLumReportPicture>();
    if (FImage.get() != pic) *FImage = *pic;
  }
  SetStretched(s->FStretched);
  SetFieldName(s->FFieldName);
  SetImageID(s->FImageID);
}

void TLumReportCustomImage::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                   TLumReportElement*) {
  TLumReportImages* images = ReportImages();
  streamer->WriteInteger("ImageIndex", images ? images->GetIndexFromID(FImageID) : -1);
  streamer->WriteBoolean("Stretched", FStretched);
  streamer->WriteString("FieldName", FFieldName);
}

void TLumReportCustomImage::ReadElement(TLumReportStreamer* streamer) {
  TLumReportElement::ReadElement(streamer);
  // Read back as the identifier: identifiers of a report read from a
  // document are its positions.
  SetImageID(streamer->ReadInteger("ImageIndex", -1));
  SetStretched(streamer->ReadBoolean("Stretched", FStretched));
  SetFieldName(streamer->ReadString("FieldName", FFieldName));
}

// ---- check box ------------------------------------------------------------------

LUM_ELEMENT_META_ABSTRACT(TLumReportCustomCheckbox, TLumReportElement, "TLumReportCustomCheckbox")
LUM_ELEMENT_META(TLumReportCheckbox, TLumReportCustomCheckbox, "Checkbox")

TLumReportCustomCheckbox::TLumReportCustomCheckbox(platform::TComponent* owner)
    : TLumReportElement(owner) {
  FLayout->SetWidth(3);
  FLayout->SetHeight(3);
}

void TLumReportCustomCheckbox::SetExpression(const std::string& v) {
  if (v == FExpression) return;
  FExpression = v;
  Changed();
}

TLumReportPicture* TLumReportCustomCheckbox::GetImage(bool state) const {
  TLumCustomReport* report = GetReport();
  TLumReportImages* images = report ? report->Images() : nullptr;
  if (images) {
    if (TLumReportPicture* p = images->GetImageFromID(state ? FTrueImageID : FFalseImageID))
      return p;
  }
  return DefaultCheckboxImage(state);
}

std::string TLumReportCustomCheckbox::CreatePropertyHash() const {
  return TLumReportElement::CreatePropertyHash() +
         Format("%d%d%s", FTrueImageID, FFalseImageID, FTestResult ? "1" : "0");
}

void TLumReportCustomCheckbox::Assign(const platform::TPersistent* source) {
  TLumReportElement::Assign(source);
  auto* s = DowncastByType<TLumReportCustomCheckbox>(source);
  if (!s) return;
  FTrueImageID = s->FTrueImageID;
  FFalseImageID = s->FFalseImageID;
  SetExpression(s->FExpression);
}

void TLumReportCustomCheckbox::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                      TLumReportElement*) {
  streamer->WriteString("Expression", FExpression);
}

void TLumReportCustomCheckbox::ReadElement(TLumReportStreamer* streamer) {
  TLumReportElement::ReadElement(streamer);
  SetExpression(streamer->ReadString("Expression", ""));
}

// ---- barcode ----------------------------------------------------------------------

LUM_ELEMENT_META_ABSTRACT(TLumReportCustomBarcode, TLumReportElement, "TLumReportCustomBarcode")
LUM_ELEMENT_META(TLumReportBarcode, TLumReportCustomBarcode, "Barcode")

TLumReportCustomBarcode::TLumReportCustomBarcode(platform::TComponent* owner)
    : TLumReportElement(owner) {
  FLayout->SetWidth(40);
  FLayout->SetHeight(15);
}

void TLumReportCustomBarcode::SetSymbology(barcode::TSymbology v) {
  if (v == FSymbology) return;
  FSymbology = v;
  Changed();
}

void TLumReportCustomBarcode::SetData(const std::string& v) {
  if (v == FData) return;
  FData = v;
  Changed();
}

void TLumReportCustomBarcode::SetShowText(bool v) {
  if (v == FShowText) return;
  FShowText = v;
  Changed();
}

void TLumReportCustomBarcode::SetTextFontName(const std::string& v) {
  if (v == FTextFontName) return;
  FTextFontName = v;
  Changed();
}

void TLumReportCustomBarcode::SetTextFontSize(int32_t v) {
  if (v == FTextFontSize) return;
  FTextFontSize = v;
  Changed();
}

void TLumReportCustomBarcode::SetQRErrorLevel(barcode::TQRErrorLevel v) {
  if (v == FQRErrorLevel) return;
  FQRErrorLevel = v;
  Changed();
}

void TLumReportCustomBarcode::SetQuietZone(bool v) {
  if (v == FQuietZone) return;
  FQuietZone = v;
  Changed();
}

void TLumReportCustomBarcode::SetModuleWidth(TLumReportUnits v) {
  if (v == FModuleWidth) return;
  FModuleWidth = v;
  Changed();
}

void TLumReportCustomBarcode::SetRotation(int32_t v) {
  if (v != 0 && v != 90 && v != 180 && v != 270) ReportError("Invalid barcode rotation: %d", v);
  if (v == FRotation) return;
  FRotation = v;
  Changed();
}

void TLumReportCustomBarcode::SetColor(TLumReportColor v) {
  if (v == FColor) return;
  FColor = v;
  Changed();
}

void TLumReportCustomBarcode::SetEmptyPrintsNothing(bool v) {
  if (v == FEmptyPrintsNothing) return;
  FEmptyPrintsNothing = v;
  Changed();
}

void TLumReportCustomBarcode::Assign(const platform::TPersistent* source) {
  TLumReportElement::Assign(source);
  auto* s = DowncastByType<TLumReportCustomBarcode>(source);
  if (!s) return;
  FSymbology = s->FSymbology;
  FData = s->FData;
  FShowText = s->FShowText;
  FTextFontName = s->FTextFontName;
  FTextFontSize = s->FTextFontSize;
  FQRErrorLevel = s->FQRErrorLevel;
  FQuietZone = s->FQuietZone;
  FModuleWidth = s->FModuleWidth;
  FRotation = s->FRotation;
  FColor = s->FColor;
  FEmptyPrintsNothing = s->FEmptyPrintsNothing;
  Changed();
}

void TLumReportCustomBarcode::DoWriteLocalProperties(TLumReportStreamer* streamer,
                                                     TLumReportElement*) {
  streamer->WriteString("Symbology", barcode::SymbologyName(FSymbology));
  streamer->WriteString("Data", FData);
  streamer->WriteBoolean("ShowText", FShowText);
  streamer->WriteString("TextFontName", FTextFontName);
  streamer->WriteInteger("TextFontSize", FTextFontSize);
  streamer->WriteString("QRErrorLevel", barcode::QRErrorLevelName(FQRErrorLevel));
  streamer->WriteBoolean("QuietZone", FQuietZone);
  streamer->WriteFloat("ModuleWidth", FModuleWidth);
  streamer->WriteInteger("Rotation", FRotation);
  WriteColor(streamer, "Color", FColor);
  streamer->WriteBoolean("EmptyPrintsNothing", FEmptyPrintsNothing);
}

void TLumReportCustomBarcode::ReadElement(TLumReportStreamer* streamer) {
  TLumReportElement::ReadElement(streamer);
  barcode::TSymbology symbology = FSymbology;
  if (barcode::SymbologyFromName(
          streamer->ReadString("Symbology", barcode::SymbologyName(FSymbology)), symbology))
    SetSymbology(symbology);
  SetData(streamer->ReadString("Data", FData));
  SetShowText(streamer->ReadBoolean("ShowText", FShowText));
  SetTextFontName(streamer->ReadString("TextFontName", FTextFontName));
  const int32_t size = streamer->ReadInteger("TextFontSize", FTextFontSize);
  if (size > 0 && size <= 1000) SetTextFontSize(size);
  barcode::TQRErrorLevel level = FQRErrorLevel;
  if (barcode::QRErrorLevelFromName(
          streamer->ReadString("QRErrorLevel", barcode::QRErrorLevelName(FQRErrorLevel)), level))
    SetQRErrorLevel(level);
  SetQuietZone(streamer->ReadBoolean("QuietZone", FQuietZone));
  const TLumReportUnits module = ReadUnits(streamer, "ModuleWidth", FModuleWidth);
  if (module >= 0 && module <= 1000) SetModuleWidth(module);
  const int32_t rotation = streamer->ReadInteger("Rotation", FRotation);
  if (rotation == 0 || rotation == 90 || rotation == 180 || rotation == 270) SetRotation(rotation);
  SetColor(ReadColor(streamer, "Color", FColor));
  SetEmptyPrintsNothing(streamer->ReadBoolean("EmptyPrintsNothing", FEmptyPrintsNothing));
}

// ---- built-in check box pictures --------------------------------------------------
// Drawn once and stored as PNG (8-bit RGBA): a 6-pixel grey (#808080) border
// around a white box; the ticked one carries a black tick of two round-capped
// strokes (26,60)-(50,88)-(94,30), 14 pixels wide.

namespace {

const uint8_t kCheckboxTruePNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x76, 0x00, 0x00, 0x00, 0x76, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1D, 0xA7, 0x67,
    0x11, 0x00, 0x00, 0x01, 0xEB, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0xED, 0xDC, 0x51, 0x6A, 0xC3,
    0x30, 0x10, 0x04, 0x50, 0x1D, 0xDD, 0x37, 0x6F, 0xFF, 0x03, 0x29, 0x89, 0x6B, 0x49, 0xBB, 0xA3,
    0x37, 0xB0, 0x07, 0xF0, 0x3C, 0xB4, 0x10, 0x07, 0x6B, 0x5C, 0xD7, 0xF5, 0x63, 0xF2, 0x66, 0x28,
    0x01, 0xAC, 0x01, 0x6B, 0xC0, 0x1A, 0xB0, 0xE6, 0x01, 0x58, 0xE9, 0x11, 0xB0, 0x60, 0xC1, 0x82,
    0x15, 0xB0, 0x02, 0x56, 0xC0, 0x0A, 0x58, 0xB0, 0x60, 0xC1, 0x0A, 0x58, 0x01, 0x2B, 0x60, 0x05,
    0x2C, 0x58, 0xB0, 0x60, 0x05, 0xAC, 0x80, 0x3D, 0x22, 0x63, 0x0C, 0xB0, 0x49, 0x98, 0xEF, 0x06,
    0x6C, 0x20, 0xEA, 0x7F, 0x70, 0xC1, 0x16, 0x47, 0xBD, 0x8B, 0x0B, 0xB6, 0x01, 0xEA, 0x1D, 0x5C,
    0xB0, 0x4D, 0x50, 0xC1, 0x86, 0xA2, 0x82, 0x0D, 0x86, 0xFD, 0x06, 0x17, 0x6C, 0x20, 0x2A, 0xD8,
    0x46, 0xA8, 0x60, 0x43, 0x51, 0xC1, 0x3A, 0xAD, 0x60, 0x53, 0x51, 0xC1, 0x06, 0xAE, 0x60, 0xB0,
    0xC1, 0xA8, 0x60, 0x03, 0x57, 0x30, 0xD8, 0x60, 0x54, 0xB0, 0x81, 0x2B, 0x18, 0x6C, 0x30, 0x2A,
    0xD8, 0xC0, 0x15, 0x0C, 0x36, 0x18, 0x15, 0x6C, 0xE0, 0x0A, 0x06, 0x1B, 0x8C, 0x0A, 0x36, 0x70,
    0x05, 0x83, 0x0D, 0x46, 0x05, 0x1B, 0xB8, 0x82, 0xC1, 0x06, 0xA3, 0x82, 0x0D, 0x5C, 0xC1, 0x60,
    0x83, 0x51, 0xC1, 0x06, 0xAE, 0xE0, 0x32, 0xB0, 0xAB, 0x1E, 0xF4, 0x24, 0xD4, 0x6D, 0xB0, 0x15,
    0x1E, 0x3C, 0x75, 0x05, 0x6F, 0x83, 0xAD, 0x56, 0x40, 0x22, 0xEA, 0x72, 0xD8, 0xCA, 0x45, 0xA4,
    0xAC, 0xE0, 0xE5, 0xB0, 0x1D, 0xCA, 0x48, 0x41, 0x2D, 0x0F, 0xBB, 0x13, 0xB7, 0x33, 0x6A, 0x0B,
    0xD8, 0x5D, 0xE5, 0x74, 0x46, 0x5D, 0x06, 0xDB, 0xAD, 0xA4, 0xEE, 0xA7, 0xB5, 0xCD, 0x89, 0x5D,
    0x59, 0x54, 0x02, 0x2A, 0xD8, 0x50, 0xD4, 0x76, 0xB0, 0xB3, 0x4B, 0x4B, 0x41, 0x2D, 0xFD, 0x3B,
    0x76, 0x75, 0x79, 0x49, 0xA8, 0x65, 0xDF, 0x3C, 0xAD, 0x2E, 0x31, 0x69, 0x05, 0xB7, 0x87, 0x7D,
    0xAA, 0xC8, 0x44, 0xD4, 0x92, 0x7F, 0x02, 0xAC, 0x2E, 0x34, 0x11, 0x75, 0x1B, 0x6C, 0x15, 0xDC,
    0x54, 0xD4, 0xAD, 0xB0, 0xBB, 0xD7, 0x60, 0xEA, 0x0A, 0x2E, 0x01, 0xBB, 0xAB, 0xE0, 0x74, 0xD4,
    0x12, 0xB0, 0x3B, 0x8A, 0x4E, 0x47, 0x2D, 0x03, 0xBB, 0x12, 0xF7, 0x04, 0xD4, 0x48, 0xD8, 0xBF,
    0x8A, 0x3F, 0x61, 0x05, 0x97, 0x83, 0x9D, 0x8D, 0x7B, 0x12, 0x6A, 0x39, 0xD8, 0x99, 0xB8, 0x27,
    0xA1, 0x96, 0x84, 0x9D, 0x71, 0xBA, 0x4E, 0x43, 0x2D, 0x0B, 0xFB, 0xF4, 0xC9, 0x05, 0x5B, 0xEC,
    0x4B, 0x00, 0xA8, 0xA1, 0xB0, 0x15, 0x70, 0xBB, 0x06, 0x6C, 0x20, 0x6A, 0x0B, 0xD8, 0x9D, 0xB8,
    0x60, 0x03, 0x71, 0xBB, 0xA7, 0xD5, 0x67, 0x94, 0x50, 0x43, 0x61, 0x57, 0xE0, 0xA6, 0xA4, 0xE5,
    0x87, 0xCF, 0x60, 0x43, 0x61, 0x67, 0xE1, 0x26, 0x05, 0x6C, 0x20, 0x6A, 0x6B, 0xD8, 0x19, 0xEF,
    0x94, 0xC1, 0x86, 0xE1, 0x82, 0x2D, 0x7A, 0x6B, 0x0C, 0xD4, 0x50, 0xD8, 0xBB, 0xB8, 0xC9, 0x89,
    0xBA, 0xE7, 0x09, 0x6A, 0x28, 0xEC, 0xA7, 0xB8, 0x27, 0x24, 0xF2, 0x66, 0xB6, 0xD3, 0x51, 0x63,
    0x61, 0x5F, 0x91, 0x4F, 0x8C, 0xBB, 0x14, 0xC1, 0x82, 0x05, 0x2B, 0x60, 0x05, 0xAC, 0x80, 0x15,
    0xB0, 0x60, 0xC1, 0x82, 0x15, 0xB0, 0x02, 0x56, 0xC0, 0x0A, 0x58, 0xB0, 0x60, 0xC1, 0x0A, 0x58,
    0x29, 0x02, 0x6B, 0x7A, 0x0F, 0x58, 0xB0, 0x06, 0xAC, 0x01, 0x6B, 0xC0, 0x9A, 0x2F, 0xE6, 0x17,
    0x54, 0x97, 0xB1, 0x0F, 0x77, 0xE7, 0xE2, 0x98, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44,
    0xAE, 0x42, 0x60, 0x82,
};

const uint8_t kCheckboxFalsePNG[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
    0x00, 0x00, 0x00, 0x77, 0x00, 0x00, 0x00, 0x76, 0x08, 0x06, 0x00, 0x00, 0x00, 0xF2, 0x65, 0x0C,
    0x2F, 0x00, 0x00, 0x00, 0xDF, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0xED, 0xD1, 0x41, 0x0D, 0x00,
    0x30, 0x0C, 0x03, 0xB1, 0x42, 0x0F, 0xF3, 0x0D, 0xC4, 0xBA, 0x47, 0x2B, 0x9F, 0x14, 0x02, 0x71,
    0x25, 0x39, 0xB6, 0x73, 0xE5, 0x04, 0xB8, 0x06, 0xD7, 0xE0, 0x1A, 0x5C, 0xFB, 0x84, 0xAB, 0x39,
    0xC1, 0x85, 0x0B, 0x17, 0xAE, 0xE0, 0x0A, 0xAE, 0xE0, 0x0A, 0x2E, 0x5C, 0xB8, 0x70, 0x05, 0x57,
    0x70, 0x05, 0x57, 0x70, 0x05, 0x17, 0x2E, 0x5C, 0xB8, 0x82, 0x2B, 0xB8, 0x82, 0x2B, 0xB8, 0x70,
    0xE1, 0xC2, 0x85, 0x0B, 0x57, 0x70, 0x05, 0x57, 0x70, 0x05, 0x17, 0x2E, 0x5C, 0xB8, 0x82, 0x2B,
    0xB8, 0x82, 0x2B, 0xB8, 0x82, 0x0B, 0x17, 0x2E, 0x5C, 0xC1, 0x15, 0x5C, 0xC1, 0x15, 0x5C, 0xB8,
    0x70, 0xE1, 0x0A, 0xAE, 0xE0, 0x0A, 0xAE, 0xE0, 0x0A, 0x2E, 0x5C, 0xB8, 0x70, 0x05, 0x57, 0x70,
    0x05, 0x57, 0x70, 0xE1, 0xC2, 0x85, 0x0B, 0x17, 0xAE, 0xE0, 0x0A, 0xAE, 0xE0, 0x0A, 0x2E, 0x5C,
    0xB8, 0x70, 0x05, 0x57, 0x70, 0x05, 0x57, 0x70, 0x05, 0x17, 0x2E, 0x5C, 0xB8, 0x82, 0x2B, 0xB8,
    0x82, 0x2B, 0xB8, 0x70, 0xE1, 0xC2, 0xF5, 0x18, 0x5C, 0xC1, 0x15, 0x5C, 0xC1, 0x15, 0x5C, 0xB8,
    0x70, 0xE1, 0x0A, 0xAE, 0xE0, 0x0A, 0xAE, 0xE0, 0x0A, 0x2E, 0x5C, 0xB8, 0x70, 0x05, 0x57, 0x70,
    0x05, 0x57, 0x70, 0xE1, 0xC2, 0x85, 0x2B, 0xB8, 0x82, 0x2B, 0xB8, 0x82, 0x2B, 0xB8, 0x70, 0xE1,
    0xC2, 0x15, 0x5C, 0xC1, 0x15, 0x5C, 0xF5, 0xE3, 0xDA, 0xFC, 0xC1, 0x85, 0x6B, 0x70, 0x0D, 0xAE,
    0xC1, 0xB5, 0xC7, 0x5D, 0x41, 0x63, 0xE6, 0x13, 0x66, 0x55, 0x8D, 0xC7, 0x00, 0x00, 0x00, 0x00,
    0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82,
};

}  // namespace

TLumReportPicture* DefaultCheckboxImage(bool state) {
  // Function-local statics: decoded once on first use, released at exit.
  if (state) {
    static const std::unique_ptr<TLumReportPicture> ticked = ReadPNGImage(kCheckboxTruePNG);
    return ticked.get();
  }
  static const std::unique_ptr<TLumReportPicture> empty = ReadPNGImage(kCheckboxFalsePNG);
  return empty.get();
}

// ---- Base64 helpers ---------------------------------------------------------------

std::string LumReportStreamToMIMEEncodeString(platform::TStream* stream) {
  if (!stream) ReportError("No valid TStream instance was supplied.");
  int64_t saved = stream->Position();
  stream->SetPosition(0);
  std::string bytes = stream->ReadAll();
  stream->SetPosition(saved);
  return platform::EncodeBase64(bytes);
}

void LumReportMIMEEncodeStringToStream(const std::string& text, platform::TStream* stream) {
  if (!stream) ReportError("No valid TStream instance was supplied.");
  // Line breaks, blanks and stray characters are skipped; missing padding
  // is tolerated, so text from a data field never fails to decode.
  std::string bytes = platform::DecodeBase64Lenient(text);
  stream->SetSize(0);
  stream->SetPosition(0);
  if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream->SetPosition(0);
}

}  // namespace lum::report
