// Drawing calls: the content objects they append and the exact operators
// those objects write, the unit/matrix mapping and paper sizes.
#include <gtest/gtest.h>

#include <functional>

#include "pdf/tests/pdftesttools.h"

namespace lum::pdf {
namespace {

using testing::PageContent;

// An A4 page in millimetres with the origin at the top-left corner.
struct TopDownPage {
  TPDFDocument doc;
  // Points into the document's page list, so it holds only while `doc` lives and is not started
  // again.
  TPDFPage* page;
  TopDownPage() {
    // The option is set before the page is added, so the page's matrix already counts y downwards
    // from the top edge when the first drawing call comes.
    doc.SetOptions(TPDFOptions{poPageOriginAtTop});
    doc.StartDocument();
    page = &doc.Pages().AddPage();
  }
};

// Each case draws on a fresh page and compares the complete content, so an operator too many fails
// as surely as a missing one. Lengths go in as millimetres and come out as points (72 / 25.4 per
// mm): 10 mm gives 28.35. The y of a rectangle names its lower edge: 20 mm below the top is 842 -
// 56.69 = 785.31, and the height of 14.17 extends upwards from there.
TEST(PdfDrawing, OperatorsOfEachDrawingCall) {
  struct Case {
    const char* what;
    std::function<void(TPDFPage&)> draw;
    const char* content;
  } cases[] = {
      {"fill colour", [](TPDFPage& p) { p.SetColor(0xFF8000, false); }, "1 0.50 0 rg\r\n"},
      {"fill colour repeated",
       [](TPDFPage& p) {
         // The repeated fill colour writes nothing. The third call has the same value but sets the
         // stroke colour, which is tracked separately and so still gives an RG. The middle
         // component 0x80 is 128 / 255, written as 0.50.
         p.SetColor(0xFF8000, false);
         p.SetColor(0xFF8000, false);
         p.SetColor(0xFF8000, true);
       },
       "1 0.50 0 rg\r\n1 0.50 0 RG\r\n"},
      {"rectangle stroked", [](TPDFPage& p) { p.DrawRect(10, 20, 30, 5, 1, false, true); },
       "1 J\r\n1 w\r\n28.35 785.31 85.04 14.17 re\r\nS\r\n"},
      {"rectangle filled only", [](TPDFPage& p) { p.DrawRect(10, 20, 30, 5, 1, true, false); },
       "28.35 785.31 85.04 14.17 re\r\nf\r\n"},
      {"rectangle filled and stroked",
       [](TPDFPage& p) { p.DrawRect(10, 20, 30, 5, 2, true, true); },
       "1 J\r\n2 w\r\n28.35 785.31 85.04 14.17 re\r\nb\r\n"},
      {"rectangle neither", [](TPDFPage& p) { p.DrawRect(10, 20, 30, 5, 1, false, false); },
       "28.35 785.31 85.04 14.17 re\r\n"},
      {"rectangle rotated 90", [](TPDFPage& p) { p.DrawRect(10, 20, 30, 5, 1, false, true, 90); },
       "q\r\n0 1 -1 0 28.3465 785.3071 cm\r\n1 J\r\n1 w\r\n0 0 85.04 14.17 re\r\nS\r\nQ\r\n"},
      {"two lines of the same width",
       [](TPDFPage& p) {
         // Cap style and width are written for the first line only, since the second finds them in
         // force. The second line lies 10 mm down, at 842 - 28.35 = 813.65.
         p.DrawLine(0, 0, 10, 0, 1);
         p.DrawLine(0, 10, 10, 10, 1);
       },
       "1 J\r\n1 w\r\n0 842 m\r\n28.35 842 l\r\nS\r\n0 813.65 m\r\n28.35 813.65 l\r\nS\r\n"},
      {"line without stroke", [](TPDFPage& p) { p.DrawLine(0, 0, 10, 0, 0.5, false); },
       "1 J\r\n0.50 w\r\n28.35 842 l\r\n"},
      {"dashed pen", [](TPDFPage& p) { p.SetPenStyle(ppsDash, 2); }, "[10 10] 0 d\r\n"},
      {"solid pen", [](TPDFPage& p) { p.SetPenStyle(ppsSolid); }, "[] 0 d\r\n"},
      {"dot pen", [](TPDFPage& p) { p.SetPenStyle(ppsDot); }, "[0.80 4] 0 d\r\n"},
      {"dash-dot pen", [](TPDFPage& p) { p.SetPenStyle(ppsDashDot); }, "[5 3 0.80 3] 0 d\r\n"},
      {"dash-dot-dot pen", [](TPDFPage& p) { p.SetPenStyle(ppsDashDotDot); },
       "[5 3 0.80 3 0.80 3] 0 d\r\n"},
      {"ellipse", [](TPDFPage& p) { p.DrawEllipse(0, 297.0388f, 20, 10, 1, false, true); },
       // a = 28.35, b = 14.17, ka = 15.65, kb = 7.83 points
       "1 J\r\n1 w\r\n0 14.17 m\r\n0 6.35 12.69 0 28.35 0 c\r\n44 0 56.69 6.35 56.69 14.17 "
       "c\r\n56.69 22 44 28.35 28.35 28.35 c\r\n12.69 28.35 0 22 0 14.17 c\r\nS\r\n"},
      {"font", [](TPDFPage& p) { p.SetFont(0, 12); }, "/F0 12 Tf\r\n"},
      {"standard-font text",
       [](TPDFPage& p) {
         // The baseline is 26.5 mm below the top: 842 - 75.12 = 766.88. The parentheses of the
         // text come out escaped because bare ones delimit a PDF string.
         p.SetFont(0, 10);
         p.WriteText(15, 26.5f, "Hi (x)");
       },
       "/F0 10 Tf\r\nBT\r\n42.52 766.88 TD\r\n(Hi \\(x\\)) Tj\r\nET\r\n"},
      {"rotated text",
       [](TPDFPage& p) {
         // A rotated text is placed by a full matrix (Tm) instead of the plain offset (TD): cos 60
         // = 0.50 and sin 60 = 0.87, followed by the position.
         p.SetFont(0, 10);
         p.WriteText(0, 0, "R", 60);
       },
       "/F0 10 Tf\r\nBT\r\n0.50 0.87 -0.87 0.50 0 842 Tm\r\n(R) Tj\r\nET\r\n"},
      // Font, pen and colour stay in force across text objects: set again
      // unchanged, they write nothing.
      {"state kept across texts",
       [](TPDFPage& p) {
         p.SetFont(0, 10);
         p.SetPenStyle(ppsSolid);
         p.WriteText(0, 0, "a");
         p.SetFont(0, 10);
         p.SetPenStyle(ppsSolid);
         // Black is a PDF page's initial fill colour, yet the first call writes it: the tracked
         // state starts as "nothing set", not as black. Only the second call is dropped.
         p.SetColor(0, false);
         p.SetColor(0, false);
         p.WriteText(0, 0, "b");
         p.SetFont(0, 12);
       },
       "/F0 10 Tf\r\n[] 0 d\r\nBT\r\n0 842 TD\r\n(a) Tj\r\nET\r\n0 0 0 rg\r\nBT\r\n0 842 "
       "TD\r\n(b) Tj\r\nET\r\n/F0 12 Tf\r\n"},
      // q keeps the state in force; the Q after a clip brings back the state
      // from before it, so everything is written again.
      {"state written again after a clip",
       [](TPDFPage& p) {
         p.SetFont(0, 10);
         p.SetColor(0, false);
         // Writes the q before the clip path, so the matching Q can lift the clip again. The font
         // and colour set inside the clip are still in force and write nothing.
         p.BeginClipRect(0, 10, 10, 10);
         p.SetFont(0, 10);
         p.SetColor(0, false);
         p.EndClip();
         p.SetFont(0, 10);
         p.SetColor(0, false);
       },
       "/F0 10 Tf\r\n0 0 0 rg\r\nq\r\n0 813.65 28.35 28.35 re W n\r\nQ\r\n/F0 10 Tf\r\n0 0 0 "
       "rg\r\n"},
  };
  for (const Case& c : cases) {
    // A new document per case: font, colour or width left over from an earlier case would suppress
    // operators this one expects.
    TopDownPage t;
    // Gives font index 0 something to refer to; SetFont throws for an index the document does not
    // have.
    t.doc.AddFont("Helvetica");
    c.draw(*t.page);
    EXPECT_EQ(PageContent(t.doc, *t.page), c.content) << c.what;
  }
}

// Content objects built directly on a document, with no page and so no matrix between: the
// coordinates appear in the output exactly as given, such as 1.5 and -2 as "1.50 -2 m".
TEST(PdfDrawing, ObjectsWithoutPageCalls) {
  TPDFDocument doc;
  struct Case {
    const char* what;
    std::function<std::unique_ptr<TPDFObject>()> make;
    const char* text;
  } cases[] = {
      {"move to",
       [&] {
         return std::make_unique<TPDFMoveTo>(&doc, TPDFCoord{1.5f, -2});
       },
       "1.50 -2 m\r\n"},
      {"stroked curve",
       [&] {
         // The 2 is the line width and the flag asks for the stroke. "0 J" is the butt cap set on
         // the document before the loop.
         return std::make_unique<TPDFCurveC>(&doc, TPDFCoord{1, 2}, TPDFCoord{3, 4},
                                             TPDFCoord{5, 6}, 2, true);
       },
       "0 J\r\n2 w\r\n1 2 3 4 5 6 c\r\nS\r\n"},
      {"curve without stroke",
       [&] {
         // Without a stroke the cap and width are left out along with the S, leaving only the path
         // segment.
         return std::make_unique<TPDFCurveC>(&doc, TPDFCoord{1, 2}, TPDFCoord{3, 4},
                                             TPDFCoord{5, 6}, 2, false);
       },
       "1 2 3 4 5 6 c\r\n"},
      {"push", [&] { return std::make_unique<TPDFPushGraphicsStack>(&doc); }, "q\r\n"},
      {"pop", [&] { return std::make_unique<TPDFPopGraphicsStack>(&doc); }, "Q\r\n"},
  };
  doc.SetLineCapStyle(plcsButtCap);  // objects take the cap style at creation
  for (const Case& c : cases) {
    // The cases share one document, and with it the record of what is already in force. Clearing
    // it makes each expected text independent of the order of the cases.
    doc.ForgetContentState();
    std::string out;
    // The object is created only here, after the cap style was set, and lives until the end of the
    // statement.
    c.make()->Write(out);
    EXPECT_EQ(out, c.text) << c.what;
  }
}

TEST(PdfDrawing, ImagesAndLinks) {
  TopDownPage t;
  TPDFImageItem& img = t.doc.Images().AddImageItem();
  platform::TRGBAImage red(1, 1);
  red.SetPixel(0, 0, {255, 0, 0, 255});
  img.SetImage(red);
  t.page->DrawImage(10, 20, 30, 5, 0);
  // An image fills the unit square, so the matrix carries its size (85.04 by 14.17) and its lower
  // left corner. The q and Q around it keep that matrix from affecting later content.
  EXPECT_EQ(PageContent(t.doc, *t.page), "q\r\n85.04 0 0 14.17 28.35 785.31 cm\r\n/I0 Do\r\nQ\r\n");
  EXPECT_TRUE(t.page->HasImages());
  // Only image 0 exists, so index 5 must be refused at the drawing call rather than at the save.
  EXPECT_THROW(t.page->DrawImage(0, 0, 1, 1, 5), EPDF);

  // The same rectangle as the image: the link is converted to points when it is added, so its
  // fields match the numbers in the matrix above.
  t.page->AddExternalLink(10, 20, 30, 5, "https://example.org/", true);
  ASSERT_EQ(t.page->Annots().Count(), 1u);
  TPDFAnnot& a = t.page->Annots().GetAnnot(0);
  EXPECT_EQ(FloatStr(a.FLeft), "28.35");
  EXPECT_EQ(FloatStr(a.FBottom), "785.31");
  EXPECT_EQ(FloatStr(a.FWidth), "85.04");
  EXPECT_EQ(FloatStr(a.FHeight), "14.17");
  EXPECT_TRUE(a.FBorder);
}

TEST(PdfDrawing, TextTakesTheLastFillColour) {
  TopDownPage t;
  t.doc.AddFont("Helvetica");
  t.page->SetFont(0, 10);
  t.page->SetColor(0x112233, true);  // stroke colours do not count
  t.page->SetColor(0x445566, false);
  t.page->WriteText(1, 1, "a", 0, true);
  // The text object is the last one appended by WriteText. The cast gives null for another kind of
  // object, which the assertion catches before the colour is read.
  auto* text = dynamic_cast<TPDFText*>(t.page->Object(t.page->ObjectCount() - 1));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Color(), 0x445566u);
}

TEST(PdfDrawing, Failures) {
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* message;
  };
  // The cases hold this document by reference and run in turn. Each adds its own page or section,
  // so none depends on what an earlier one left behind.
  TPDFDocument doc;
  doc.StartDocument();
  Case cases[] = {
      {"text before SetFont", [&] { doc.Pages().AddPage().WriteText(0, 0, "x"); },
       "No Font was set - please use SetFont() first."},
      {"page of an empty list",
       [] {
         // A separate document, because the shared one gains pages as the cases run and its page 0
         // would then exist.
         TPDFDocument d;
         d.Pages().GetP(0);
       },
       "Invalid page index: 0"},
      {"annotation of a page without any", [&] { doc.Pages().AddPage().Annots().GetAnnot(0); },
       "Invalid annot index: 0"},
      {"page of an empty section", [&] { doc.Sections().AddSection().GetP(0); },
       "Error: Invalid section page index."},
      {"unknown font index", [&] { doc.Pages().AddPage().SetFont(3, 10); },
       "Invalid font index: 3"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Records the failure and lets the remaining cases run. Only EPDF is caught below, so an
      // exception of another type fails the test as well.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const EPDF& e) {
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
  }
}

// Sizes are whole points: A4 is 210 mm wide, 595.28 points, kept as 595. The landscape rows expect
// width and height exchanged.
TEST(PdfDrawing, PaperSizesAndOrientation) {
  struct Case {
    TPDFPaperType type;
    TPDFPaperOrientation orientation;
    int32_t w, h;
  } cases[] = {
      {ptA4, ppoPortrait, 595, 842},      {ptA4, ppoLandscape, 842, 595},
      {ptA5, ppoPortrait, 420, 595},      {ptLetter, ppoPortrait, 612, 792},
      {ptLegal, ppoLandscape, 1008, 612}, {ptExecutive, ppoPortrait, 522, 756},
      {ptComm10, ppoPortrait, 297, 684},  {ptMonarch, ppoPortrait, 279, 540},
      {ptDL, ppoPortrait, 312, 624},      {ptC5, ppoPortrait, 459, 649},
      {ptB5, ppoLandscape, 709, 499},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    doc.StartDocument();
    TPDFPage& p = doc.Pages().AddPage();
    p.SetPaperType(c.type);
    p.SetOrientation(c.orientation);
    EXPECT_EQ(p.Paper().W, c.w) << c.type;
    EXPECT_EQ(p.Paper().H, c.h) << c.type;
  }
  // Landscape swaps the margins too.
  TPDFDocument doc;
  doc.StartDocument();
  TPDFPage& p = doc.Pages().AddPage();
  p.SetOrientation(ppoLandscape);
  EXPECT_EQ(p.Paper().Printable.T, 11);
  EXPECT_EQ(p.Paper().Printable.L, 10);
  // R and B are edge positions, not margin widths: 822 lies within the landscape width of 842, and
  // 586 within the height of 595.
  EXPECT_EQ(p.Paper().Printable.R, 822);
  EXPECT_EQ(p.Paper().Printable.B, 586);
}

TEST(PdfDrawing, MatrixFollowsOptionAndUnit) {
  TPDFDocument up;
  up.StartDocument();
  TPDFPage& p1 = up.Pages().AddPage();
  // Without the origin option y passes through unchanged: factor 1 and shift 0.
  EXPECT_EQ(p1.Matrix()._11, 1);
  EXPECT_EQ(p1.Matrix()._21, 0);

  TopDownPage t;
  EXPECT_EQ(t.page->Matrix()._11, -1);
  // The shift is the page height in the page's unit, so y becomes height - y. It comes from the
  // rounded 842 points (842 / 72 * 25.4 = 297.0389), not from the nominal 297 mm.
  EXPECT_NEAR(t.page->Matrix()._21, 297.0389, 1e-3);
  t.page->SetUnitOfMeasure(uomInches);
  EXPECT_NEAR(t.page->Matrix()._21, 842.0 / 72, 1e-4);
  t.page->SetUnitOfMeasure(uomPixels);
  // A pixel counts as one point here, so the shift is the height of 842 itself.
  EXPECT_EQ(t.page->Matrix()._21, 842);
  // A caller's matrix survives until the paper, orientation or unit changes.
  t.page->Matrix().SetYTranslation(5);
  t.page->SetPaperType(ptA4);  // unchanged value: no recomputation
  EXPECT_EQ(t.page->Matrix()._21, 5);
  t.page->SetOrientation(ppoLandscape);
  // Turning the page recomputes the matrix from the new height of 595 and overwrites the caller's
  // 5.
  EXPECT_EQ(t.page->Matrix()._21, 595);
}

TEST(PdfDrawing, UnitConversions) {
  EXPECT_NEAR(mmToPDF(25.4f), 72, 1e-4);
  EXPECT_NEAR(cmToPDF(2.54f), 72, 1e-4);
  EXPECT_NEAR(InchesToPDF(1), 72, 1e-6);
  EXPECT_NEAR(PDFTomm(72), 25.4, 1e-4);
  EXPECT_NEAR(PDFtoCM(72), 2.54, 1e-5);
  EXPECT_NEAR(PDFtoInches(36), 0.5, 1e-6);
}

TEST(PdfDrawing, ImageStreamingOptions) {
  // One opaque red pixel and one half-transparent black pixel.
  platform::TRGBAImage px(2, 1);
  px.SetPixel(0, 0, {255, 0, 0, 255});
  // Alpha 128 over white gives 255 * 127 / 255 = 127, the 0x7F bytes of the first case. With
  // transparency on, the black stays 0 and the alpha goes to the mask as 0x80.
  px.SetPixel(1, 0, {0, 0, 0, 128});
  struct Case {
    TPDFOptions options;
    // The expected strings are built with an explicit length because they contain zero bytes,
    // which would otherwise end them early.
    std::string rgb;  // uncompressed expectation, empty when compressed
    std::string mask;
    TPDFImageCompression compression;
  } cases[] = {
      // Without a mask the transparent pixel is blended over white.
      {TPDFOptions{}, std::string("\xFF\x00\x00\x7F\x7F\x7F", 6), "", icNone},
      {TPDFOptions{poUseImageTransparency}, std::string("\xFF\x00\x00\x00\x00\x00", 6),
       std::string("\xFF\x80", 2), icNone},
      {TPDFOptions{poCompressImages}, "", "", icDeflate},
  };
  for (const Case& c : cases) {
    TPDFDocument doc;
    doc.SetOptions(c.options);
    TPDFImageItem& img = doc.Images().AddImageItem();
    img.SetImage(px);
    EXPECT_EQ(img.Compression(), c.compression);
    // For a deflated image only the compression kind and the size are checked, not the bytes.
    if (c.compression == icNone) {
      EXPECT_EQ(img.StreamedData(), c.rgb);
      EXPECT_EQ(img.StreamedMask(), c.mask);
      EXPECT_EQ(img.HasMask(), !c.mask.empty());
    }
    EXPECT_EQ(img.Width(), 2);
    EXPECT_EQ(img.Height(), 1);
  }
}

TEST(PdfDrawing, ImageItemsCopyAndCompare) {
  TPDFDocument doc;
  auto picture = std::make_unique<platform::TRGBAImage>(1, 1);
  picture->SetPixel(0, 0, {1, 2, 3, 4});
  // An independent copy, so the comparisons below still have pixels to use once the original
  // picture is released.
  platform::TRGBAImage same = *picture;
  TPDFImageItem& img = doc.Images().AddImageItem();
  img.SetImage(*picture);
  picture.reset();  // the picture's owner may release it; the item kept a copy
  EXPECT_TRUE(img.Equals(same));
  EXPECT_EQ(img.Width(), 1);
  platform::TRGBAImage other = same;
  // Differs in alpha alone (4 against 5), which must be enough to make two pictures unequal.
  other.SetPixel(0, 0, {1, 2, 3, 5});
  EXPECT_FALSE(img.Equals(other));
  EXPECT_FALSE(img.Equals(platform::TRGBAImage(2, 1)));
  EXPECT_EQ(doc.Images().IndexOfImage(same), 0);
  // -1 stands for "not found"; 0 is a valid index.
  EXPECT_EQ(doc.Images().IndexOfImage(other), -1);
}

TEST(PdfDrawing, DocumentIsReleasedByItsOwner) {
  platform::TComponent owner(nullptr);
  // Deliberately not deleted here: passing the owner hands it the document. The owner is a local,
  // so it goes at the end of the test.
  auto* doc = new TPDFDocument(&owner);
  doc->StartDocument();
  doc->Pages().AddPage();
  // Only the document is registered with the owner; the page added to it does not count.
  EXPECT_EQ(owner.ComponentCount(), 1);
  // The owner's destructor releases the document (checked by the sanitizer
  // build for leaks).
}

}  // namespace
}  // namespace lum::pdf
