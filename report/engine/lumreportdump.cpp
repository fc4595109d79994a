/*
 * Walks the runtime pages of a report and writes them as indented text lines. DumpRenderedPages
 * numbers the pages and calls DumpRenderedPage, which descends from page to bands, from band to
 * child elements, and from memo to text blocks. Layouts are relative to their parent, so the walk
 * adds the band's origin to each element's and the element's to each text block's. The report is
 * only read; the output goes to the caller's stream.
 */
#include "report/engine/lumreportdump.h"

#include <ostream>
#include <sstream>

#include "platform/format.h"
#include "report/model/lumreport.h"

namespace lum::report {

namespace {

// Example: -0.004 formats as "-0.00" and comes out as "0.00", while -0.006 stays "-0.01". Without
// this the sign of a rounding error would show up as a difference between two dumps.
std::string Mm(double v) {
  // Two decimals, and never "-0.00".
  std::string s = platform::Format("%.2f", v);
  return s == "-0.00" ? "0.00" : s;
}

// Escapes line breaks as well as quotes and backslashes, so that a text holding a break still
// takes one line of the dump and its end can be told from a quote inside it.
std::string Quoted(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') r += '\\';
    if (c == '\n') {
      r += "\\n";
      continue;
    }
    if (c == '\r') {
      r += "\\r";
      continue;
    }
    r += c;
  }
  return r + "\"";
}

std::string Box(double top, double left, double w, double h) {
  return "top=" + Mm(top) + " left=" + Mm(left) + " w=" + Mm(w) + " h=" + Mm(h);
}

const char* Kind(const TLumReportElement* e) {
  if (dynamic_cast<const TLumReportCustomMemo*>(e)) return "memo";
  if (dynamic_cast<const TLumReportCustomShape*>(e)) return "shape";
  if (dynamic_cast<const TLumReportCustomImage*>(e)) return "image";
  if (dynamic_cast<const TLumReportCustomCheckbox*>(e)) return "checkbox";
  if (dynamic_cast<const TLumReportCustomBarcode*>(e)) return "barcode";
  return "element";
}

}  // namespace

void DumpRenderedPages(const TLumCustomReport& report, std::ostream& out) {
  int n = 0;
  for (const auto& page : report.RTObjects()) DumpRenderedPage(*page, ++n, out);
}

void DumpRenderedPage(const TLumReportCustomPage& pageRef, int pageNo, std::ostream& out) {
  const TLumReportCustomPage* page = &pageRef;
  {
    const TLumReportPageSize* ps = page->PageSize();
    out << "page " << pageNo << ' ' << (ps->PaperName().empty() ? "custom" : ps->PaperName()) << ' '
        << (page->Orientation() == poLandscape ? "landscape" : "portrait") << ' ' << Mm(ps->Width())
        << 'x' << Mm(ps->Height()) << '\n';
    for (const TLumReportCustomBand* band : page->BandList().List()) {
      const TLumReportLayout* bl = band->RTLayout();
      // Without a runtime layout there is no origin to add, so the band's children are skipped
      // along with it.
      if (!bl) continue;
      out << "  band " << band->RTName() << ' ' << band->ClassName() << ' '
          << Box(bl->Top(), bl->Left(), bl->Width(), bl->Height());
      // A negative value stands for no clipping, so a clip at 0 is still written.
      if (band->RTClipBottom >= 0) out << " clip=" << Mm(band->RTClipBottom);
      if (!band->RTOutlineText.empty())
        out << " outline=" << band->RTOutlineLevel << ":" << band->RTOutlineText;
      out << '\n';
      for (int i = 0; i < band->ChildCount(); ++i) {
        const TLumReportElement* e = band->Child(i);
        const TLumReportLayout* el = e->RTLayout();
        if (!el) continue;
        // With a band at top 10.00 and an element at 2.00 inside it, the page position is 12.00.
        const double top = bl->Top() + el->Top(), left = bl->Left() + el->Left();
        out << "    " << Kind(e) << ' ' << e->RTName() << ' '
            << Box(top, left, el->Width(), el->Height());
        if (auto* cb = dynamic_cast<const TLumReportCustomCheckbox*>(e))
          out << (cb->TestResult() ? " checked" : " unchecked");
        if (auto* code = dynamic_cast<const TLumReportCustomBarcode*>(e))
          out << ' ' << barcode::SymbologyName(code->Symbology()) << ' ' << Quoted(code->RTData)
              << " bars=" << (code->RTDrawing ? code->RTDrawing->Bars.size() : 0);
        out << '\n';
        auto* memo = dynamic_cast<const TLumReportCustomMemo*>(e);
        if (!memo) continue;
        for (const auto& tb : memo->TextBlockList().List()) {
          out << "      text "
              << Box(top + tb->Pos.Top, left + tb->Pos.Left, tb->Width, tb->Height + tb->Descender)
              << ' ' << Quoted(tb->FontName) << ' ' << memo->Font()->Size() << ' '
              << Quoted(tb->Text);
          if (auto* link = dynamic_cast<const TLumHTTPTextBlock*>(tb.get()))
            out << " url=" << Quoted(link->URL);
          out << '\n';
        }
      }
    }
  }
}

std::string DumpRenderedPages(const TLumCustomReport& report) {
  std::ostringstream os;
  DumpRenderedPages(report, os);
  return os.str();
}

}  // namespace lum::report
