// Rendered copies of pages, bands and elements, their visibility and their
// layout (the run-time operations the model's elements forward to the run).
#include <memory>
#include <span>

#include "fonts/lumttf.h"
#include "platform/base64.h"
#include "platform/textformat.h"
#include "report/engine/lumreportmemotext.h"
#include "report/engine/lumreportrun.h"

namespace lum::report {

namespace {

// Loads the picture of an image copy from a field holding PNG data as Base64
// text (the text of binary fields); anything undecodable leaves the designed
// picture and answers why ("" when the picture loaded or the field is empty).
std::string LoadImageFromData(TLumReportCustomImage& copy, TLumReportData& data) {
  platform::TVariant value = data.GetFieldValue(copy.FieldName());
  if (value.IsClear()) return {};
  std::string text = value.AsString();
  if (text.empty()) return {};
  std::string bytes;
  if (!platform::TryDecodeBase64(text, bytes)) return "the field's data is not Base64";
  if (bytes.empty()) return {};
  try {
    copy.SetImage(ReadPNGImage(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  } catch (const platform::Exception& e) {
    // Not a picture this build can read: the designed picture stays.
    return e.Message().empty() ? "not a picture" : e.Message();
  }
  return {};
}

// Why an image that names a picture of the design has none to show ("" when
// it has one or names none).
std::string MissingPicture(const TLumReportCustomImage& image, TLumReportImages* images) {
  if (image.ImageID() == -1 || image.GetImage()) return {};
  const int index = images ? images->GetIndexFromID(image.ImageID()) : -1;
  if (index < 0) return "the design holds no such picture";
  const std::string& why = images->Item(index)->LoadError();
  return why.empty() ? "the picture is empty" : "its picture data cannot be decoded: " + why;
}

// The element's name in messages: its own, or for a copy its design element's.
std::string NameOf(const TLumReportElement& e) {
  return e.Name().empty() ? e.RTName() : e.Name();
}

// ", record n of <data>" for an element on a band that runs over data.
std::string RecordOf(const TLumReportRun& run, const TLumReportElement& element) {
  auto* band = ElementCast<TLumReportCustomBand>(element.Parent());
  TLumReportData* data = run.DataOf(band ? band->GetData() : nullptr);
  if (!data) return {};
  return platform::Format(", record %d of %s", data->RecNo(), data->Name());
}

// A value as a message quotes it: long ones cut after 40 bytes (at a
// character's start), so that one line still tells which value it was.
std::string Shortened(const std::string& value) {
  constexpr size_t kMax = 40;
  if (value.size() <= kMax) return value;
  size_t cut = kMax;
  while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
  return value.substr(0, cut) + "... (" + std::to_string(value.size()) + " bytes)";
}

// A barcode's data with each "[formula]" replaced by its value as text; a
// "[" without its "]" stays as written.
std::string ExpandBarcodeData(TLumReportElement& element, const std::string& text) {
  std::string out;
  size_t from = 0;
  for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', from)) {
    const size_t close = text.find(']', open + 1);
    if (close == std::string::npos) break;
    out.append(text, from, open - from);
    const std::string formula = text.substr(open + 1, close - open - 1);
    if (!formula.empty()) {
      try {
        out += element.EvaluateExpressionAsText(formula);
      } catch (const EReportError&) {
        throw;
      } catch (const platform::Exception& e) {
        ReportError("%s: formula \"%s\": %s", NameOf(element), formula, e.Message());
      }
    }
    from = close + 1;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// Expands the data of a barcode copy and encodes it; a value that cannot be
// encoded stops the run, since a wrong or missing code on a label or an
// invoice is worse than no document.
void PrepareBarcode(const TLumReportRun& run, TLumReportElement& element,
                    TLumReportCustomBarcode& copy) {
  copy.RTData = ExpandBarcodeData(element, copy.Data());
  if (copy.RTData.empty() && copy.EmptyPrintsNothing()) return;
  try {
    copy.RTSymbol = std::make_shared<const barcode::TSymbol>(
        barcode::Encode(copy.Symbology(), copy.RTData, copy.QRErrorLevel()));
  } catch (const barcode::EBarcode& e) {
    ReportError("Barcode \"%s\"%s: cannot encode \"%s\" as %s: %s", NameOf(element),
                RecordOf(run, element), Shortened(copy.RTData),
                barcode::SymbologyTitle(copy.Symbology()), e.Message());
  }
}

// Places the encoded symbol in the copy's present box.
void LayOutBarcode(TLumReportCustomBarcode& copy) {
  copy.RTDrawing.reset();
  if (!copy.RTSymbol) return;
  const TLumReportLayout& l = copy.RTLayout() ? *copy.RTLayout() : *copy.Layout();
  barcode::TLayoutOptions o;
  o.BoxWidth = l.Width();
  o.BoxHeight = l.Height();
  o.ModuleWidth = copy.ModuleWidth();
  o.QuietZone = copy.QuietZone();
  o.Rotation = copy.Rotation();
  o.ShowText = copy.ShowText();
  o.FontSize = static_cast<float>(copy.TextFontSize());
  try {
    if (o.ShowText) {
      fonts::TLumFontCacheItem& font = FindMemoFont(copy.TextFontName());
      o.MeasureText = [&font, &o](const std::string& text) {
        return PixelsToMM(font.TextWidth(text, o.FontSize));
      };
    }
    copy.RTDrawing =
        std::make_shared<const barcode::TBarcodeDrawing>(barcode::LayOut(*copy.RTSymbol, o));
  } catch (const platform::Exception& e) {
    ReportError("Barcode \"%s\" (\"%s\"): %s", NameOf(copy), Shortened(copy.RTData), e.Message());
  }
}

// Whether a design element sits directly on a group footer band.
bool OnGroupFooter(const TLumReportElement& element) {
  return ElementCast<TLumReportCustomGroupFooterBand>(element.Parent()) != nullptr;
}

}  // namespace

TLumReportElement* TLumReportRun::CopyElement(TLumReportElement& element,
                                              TLumReportElement* rtParent) {
  TLumReportElement* copy = element.ClassType()->Create(rtParent);
  if (!copy) ReportError("Cannot make a run-time copy of %s", element.Name());
  try {
    copy->Assign(&element);
    copy->InitRTLayout();
    copy->SetRTName(element.Name());
  } catch (...) {
    delete copy;
    throw;
  }
  return copy;
}

TLumReportElement* TLumReportRun::PrepareObject(TLumReportElement& element,
                                                TLumReportElement* rtParent) {
  if (auto* page = ElementCast<TLumReportCustomPage>(&element)) {
    auto copy = std::make_unique<TLumReportCustomPage>(nullptr);
    copy->MarkRendered();
    copy->Assign(page);
    copy->InitRTLayout();
    copy->SetRTName(page->Name());
    copy->RTLayout()->Assign(page->Layout());
    return copy.release();
  }
  if (auto* band = ElementCast<TLumReportCustomBand>(&element)) {
    TLumReportElement* copy = CopyElement(*band, rtParent);
    // A band's run-time left edge is the left margin of its page.
    if (auto* page = ElementCast<TLumReportCustomPage>(rtParent))
      copy->RTLayout()->SetLeft(page->Layout()->Left());
    // Copies join the copy's children, never the band's list.
    for (int i = 0; i < band->ChildCount(); ++i) PrepareObject(*band->Child(i), copy);
    return copy;
  }
  // Printable elements: only those directly on a band and visible now.
  if (!ElementCast<TLumReportCustomBand>(element.Parent())) return nullptr;
  if (!element.EvaluateVisibility()) return nullptr;
  TLumReportElement* copy = CopyElement(element, rtParent);
  if (auto* memo = ElementCast<TLumReportCustomMemo>(copy)) {
    auto* design = static_cast<TLumReportCustomMemo*>(&element);
    TLumReportMemoOptions opts = memo->Options();
    TLumMemoState* state = FindMemoState(*design);
    if (!opts.Contains(moDisableExpressions)) {
      try {
        ExpandMemoExpressions(*memo, state ? &state->Formulas : nullptr);
      } catch (const EReportError&) {
        delete copy;
        throw;
      } catch (const platform::Exception& e) {
        delete copy;
        ReportError("%s: %s", NameOf(element), e.Message());
      }
    }
    bool hidden = false;
    if (opts.Contains(moHideZeros) && TLumCustomReport::IsStringValueZero(memo->Text())) {
      memo->SetVisible(false);
      hidden = true;
    }
    if (!hidden && opts.Contains(moSuppressRepeated)) {
      static const std::string kNone;
      if (memo->Text() == (state ? state->LastText : kNone))
        memo->SetVisible(false);
      else if (!RTMeasuring)
        Memo(*design).LastText = memo->Text();
    }
    // A total restarts when its copy prints, except on a group footer, whose
    // totals belong to the group wherever the footer lands (they restart at
    // the group change), and except for copies that only measure.
    if (!opts.Contains(moDisableExpressions) && !opts.Contains(moNoResetAggregateOnPrint) &&
        !RTMeasuring && !OnGroupFooter(element) && state)
      for (auto& e : state->Formulas)
        if (e.ExprNode && e.ExprNode->HasAggregate()) e.ExprNode->InitAggregate();
  } else if (auto* check = ElementCast<TLumReportCustomCheckbox>(copy)) {
    std::string text = element.ExpandMacro(check->Expression(), true);
    bool state = false;
    check->SetTestResult(platform::TryStrToBool(text, state) && state);
  } else if (auto* code = ElementCast<TLumReportCustomBarcode>(copy)) {
    try {
      PrepareBarcode(*this, element, *code);
    } catch (...) {
      delete copy;
      throw;
    }
  } else if (auto* image = ElementCast<TLumReportCustomImage>(copy)) {
    // The design band's data source: rendered bands carry none.
    if (!image->FieldName().empty()) {
      auto* band = ElementCast<TLumReportCustomBand>(element.Parent());
      if (TLumReportData* data = DataOf(band ? band->GetData() : nullptr)) {
        const std::string why = LoadImageFromData(*image, *data);
        if (!why.empty())
          WarnOnce("field picture",
                   platform::Format("Image \"%s\" cannot show the picture in field \"%s\" (%s); "
                                    "it is left out",
                                    NameOf(element), image->FieldName(), why));
      }
    } else if (const std::string why = MissingPicture(*image, FReport.Images()); !why.empty()) {
      WarnOnce("design picture",
               platform::Format("Image \"%s\" shows no picture: %s", NameOf(element), why));
    }
  }
  return copy;
}

void TLumReportRun::RecalcLayout(TLumReportElement& element) {
  if (auto* band = ElementCast<TLumReportCustomBand>(&element)) {
    for (int i = band->ChildCount() - 1; i >= 0; --i) {
      TLumReportElement* c = band->Child(i);
      if (!c->EvaluateVisibility()) band->RemoveChild(c);  // stays owned by the band copy
    }
    for (int i = 0; i < band->ChildCount(); ++i) band->Child(i)->RecalcLayout();
    if (band->StretchMode() != smDontStretch) band->ApplyStretchMode(band->CalcDesiredHeight());
    return;
  }
  if (auto* memo = ElementCast<TLumReportCustomMemo>(&element)) {
    // The first pass of a two-pass run only counts pages: its copies are
    // never drawn, so their text blocks are not made.
    RecalcMemoLayout(*memo, !(IsFirstPass && FReport.TwoPass()));
    return;
  }
  if (auto* shape = ElementCast<TLumReportCustomShape>(&element)) {
    if (shape->StretchMode() != smDontStretch) shape->ApplyStretchMode(shape->Layout()->Height());
    return;
  }
  if (auto* code = ElementCast<TLumReportCustomBarcode>(&element)) {
    if (code->StretchMode() != smDontStretch) code->ApplyStretchMode(code->Layout()->Height());
    LayOutBarcode(*code);
  }
}

bool TLumReportRun::EvaluateVisibility(TLumReportElement& element) {
  bool visible = element.Visible();
  if (visible && !element.VisibleExpr().empty()) {
    expr::TLumExpressionResult res;
    try {
      EvaluateExpression(element, element.VisibleExpr(), res);
    } catch (const EReportError&) {
      throw;
    } catch (const platform::Exception& e) {
      ReportError("%s: visibility formula \"%s\": %s", NameOf(element), element.VisibleExpr(),
                  e.Message());
    }
    if (res.ResultType == expr::rtBoolean) visible = res.ResBoolean;
  }
  if (!visible) return false;
  if (auto* band = ElementCast<TLumReportCustomBand>(&element)) return BandVisibleOnPage(*band);
  return true;
}

bool TLumReportRun::BandVisibleOnPage(const TLumReportCustomBand& band) const {
  const int pn = PageNumberPerDesignerPage;
  if (pn == 0) return true;
  const size_t idx = static_cast<size_t>(RTCurDsgnPageIdx);
  const int count =
      idx < PerDesignerPageCount.size() ? static_cast<int>(PerDesignerPageCount[idx]) : 0;
  const bool first = pn == 1;
  // The last page is known only in the second pass (from the first's counts).
  const bool knowsLast = !IsFirstPass;
  switch (band.VisibleOnPage()) {
    case vpAll:
      return true;
    case vpFirstOnly:
      return first;
    case vpLastOnly:
      if (first) return false;
      return !knowsLast || pn >= count;
    case vpFirstAndLastOnly:
      if (first) return true;
      return !knowsLast || pn >= count;
    case vpNotOnFirst:
      return !first;
    case vpNotOnLast:
      if (first) return true;
      return !knowsLast || pn != count;
    case vpNotOnFirstAndLast:
      if (first) return false;
      return !knowsLast || pn != count;
  }
  return true;
}

}  // namespace lum::report
