// The PDF writer: build a document in memory page by page with a small drawing
// vocabulary (lines, rectangles, ellipses, images, text, links), then save it
// as one PDF 1.3 file.
//
// Use: create a TPDFDocument, call StartDocument(), add pages with
// Pages().AddPage() and sections with Sections().AddSection(), draw on the
// pages, then SaveToStream()/SaveToFile(). Drawing calls only append content
// objects; formatting happens at save time, except for pages finished early
// with FinishPage(): their content stream is encoded then and their drawing
// objects are released, so a long document holds only the encoded bytes of
// the pages drawn so far. With text compression the deflate of a finished
// page runs on one background thread (started with the first such page)
// while the caller draws the next page; its bytes are the same as those of a
// synchronous deflate. Saving writes to the stream or file as it goes, and
// builds each page's objects only when it reaches them.
//
// Ownership: the document owns pages, sections (which only refer to pages),
// fonts, images, line styles and the numbered objects; a page owns its content
// objects (until it is finished) and annotations. Image items keep their own
// copy of the pixels, so a document may outlive the pictures it was given.
// Everything is released with the document. Errors raise EPDF; parser and
// stream errors pass through.
//
// File layout written by SaveToStream (every line ends in CR LF):
//   "%PDF-1.3", a comment line of four 8-bit characters
//   numbered objects 1..n-1 in creation order: "<n> 0 obj", a dictionary
//     (plus "stream" ... "endstream" for content, font and image data),
//     "endobj", an empty line
//   "xref", "0 <n>", the free entry "0000000000 65535 f", one 20-byte line
//     "<10-digit offset> 00000 n" per object
//   "trailer", the trailer dictionary (Size, Root, Info, ID),
//   "startxref", the offset of "xref", "%%EOF" (no line end)
// Object numbers: catalog 1, information 2, (metadata,) viewer preferences,
// then at save time the page tree (pages root, per page: page, its link
// annotations, its contents; outline entries when asked for), the fonts, and
// the images with their masks. The numbers of a page's objects are fixed when
// the save plans the tree; the objects themselves exist only while the save
// writes them (their entries in the numbered-object list stay empty).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pdf/lumpdfcontent.h"
#include "pdf/lumpdfcrypt.h"
#include "pdf/lumpdfglyphrun.h"
#include "pdf/lumpdfobjects.h"
#include "pdf/lumpdftypes.h"
#include "platform/component.h"
#include "platform/datetime.h"
#include "platform/image.h"

namespace lum::platform {
class TStream;
}

namespace lum::fonts {
class TTFFileInfo;
class TTextMappingList;
}  // namespace lum::fonts

namespace lum::pdf {

namespace detail {
class TWorkerThread;
}

class TPDFDocument;
class TPDFPage;

// Document information; strings are UTF-8.
struct TPDFInfos {
  std::string ApplicationName;  // written as Creator
  std::string Author;
  platform::TDateTime CreationDate = 0;  // 0 = not set
  std::string Producer = "Vexil Toolkit 1.4";
  std::string Title;
  std::string Keywords;
};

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

// One font of the document: a standard font (by name) or a TrueType file.
class TPDFFont {
 public:
  TPDFFont();
  ~TPDFFont();
  TPDFFont(TPDFFont&&) noexcept;
  TPDFFont& operator=(TPDFFont&&) noexcept;
  bool IsStdFont() const { return FIsStdFont; }
  void SetIsStdFont(bool v) { FIsStdFont = v; }
  const std::string& Name() const { return FName; }
  void SetName(std::string v) { FName = std::move(v); }
  const std::string& FontFilename() const { return FFontFilename; }
  // Loads and prepares the font file when the path changes (the parser's
  // errors propagate, including a licence that forbids embedding).
  void SetFontFilename(const std::string& path);
  // The same from a font already parsed (the font cache's), which is shared
  // and not parsed again.
  void SetFontInfo(std::shared_ptr<fonts::TTFFileInfo> info);
  fonts::TTFFileInfo* TrueTypeFile() const { return FTrueTypeFile.get(); }
  fonts::TTextMappingList* TextMappingList() const { return FTextMappingList.get(); }
  // Registers every UTF-16 code unit of the text with its glyph id.
  void AddTextToMappingList(const std::u16string& text);
  // Four upper-case hex digits per code unit that has a mapping entry.
  std::string GetGlyphIndices(const std::u16string& text) const;
  void AppendGlyphIndices(const std::string& utf8, std::string& out) const;
  // Registers a glyph of shaped text for the subset, the widths and the
  // ToUnicode map; true when the map gives `text` (UTF-16) for the glyph.
  // An empty text only registers the glyph.
  bool AddShapedGlyph(uint32_t glyph, const std::u16string& text);
  // The text the ToUnicode map gives a registered shaped glyph ("" for none).
  const std::u16string* ShapedGlyphText(uint32_t glyph) const;
  // Face of a collection, and whether the font has CFF outlines (embedded
  // as CIDFontType0 with a CIDFontType0C program).
  uint32_t FaceIndex() const { return FFaceIndex; }
  void SetFaceIndex(uint32_t v) { FFaceIndex = v; }
  bool IsCFF() const { return FIsCFF; }
  // Runs the subsetter over the mapping list; keeps the result.
  void GenerateSubsetFont();
  // The font program to embed whole: the file itself, or for a CFF font its
  // CFF table, for a face of a collection that face on its own.
  std::string WholeFontProgram() const;
  const std::optional<std::string>& SubsetFont() const { return FSubsetFont; }

 private:
  bool FIsStdFont = false;
  std::string FName;
  std::string FFontFilename;
  std::shared_ptr<fonts::TTFFileInfo> FTrueTypeFile;
  std::unique_ptr<fonts::TTextMappingList> FTextMappingList;
  std::optional<std::string> FSubsetFont;
  uint32_t FFaceIndex = 0;
  bool FIsCFF = false;
  // Shaped glyphs that do not come from one character through the cmap.
  std::unordered_map<uint32_t, std::u16string> FShapedText;
  // Glyph id per UTF-16 code unit, a mirror of the mapping list for the
  // content-stream hot path (0xFFFFFFFF = no entry).
  std::vector<uint32_t> FGlyphCache;
};

class TPDFFontDefs {
 public:
  TPDFFont& AddFontDef();
  size_t Count() const { return FItems.size(); }
  TPDFFont& operator[](size_t i) const { return *FItems.at(i); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TPDFFont>> FItems;
};

// An image of the document: a private copy of the picture's pixels (so the
// document may outlive the picture) and, once streamed, the bytes written to
// the file.
class TPDFImageItem {
 public:
  explicit TPDFImageItem(TPDFDocument* document) : FDocument(document) {}
  // Copies the picture; clears any streamed data.
  void SetImage(const platform::TRGBAImage& image);
  bool HasImage() const { return FHasImage; }
  const platform::TRGBAImage& Image() const { return FImage; }
  // Equal size and equal pixel values.
  bool Equals(const platform::TRGBAImage& image) const;
  int32_t Width() const { return FHasImage ? FImage.Width() : FWidth; }
  int32_t Height() const { return FHasImage ? FImage.Height() : FHeight; }
  // Produces the RGB (and mask) bytes on first use with the document's
  // image stream options.
  const std::string& StreamedData();
  const std::string& StreamedMask();
  TPDFImageCompression Compression() {
    StreamedData();
    return FCompression;
  }
  TPDFImageCompression CompressionMask() {
    StreamedData();
    return FCompressionMask;
  }
  bool HasMask() { return !StreamedMask().empty(); }
  // Stores already encoded data (for callers that stream their own pixels).
  void SetStreamedData(std::string data, TPDFImageCompression c, int32_t width, int32_t height);

 private:
  void CreateStreamedData(TPDFImageStreamOptions options);
  TPDFDocument* FDocument;
  bool FHasImage = false;
  platform::TRGBAImage FImage;
  bool FStreamedReady = false;
  std::string FStreamed;
  TPDFImageCompression FCompression = icNone;
  std::string FStreamedMask;
  TPDFImageCompression FCompressionMask = icNone;
  int32_t FWidth = 0, FHeight = 0;
};

class TPDFImages {
 public:
  explicit TPDFImages(TPDFDocument* document) : FDocument(document) {}
  TPDFImageItem& AddImageItem();
  size_t Count() const { return FItems.size(); }
  TPDFImageItem& operator[](size_t i) const { return *FItems.at(i); }
  // Index of the first image with these pixels, or -1.
  int IndexOfImage(const platform::TRGBAImage& image) const;
  void Clear() { FItems.clear(); }

 private:
  TPDFDocument* FDocument;
  std::vector<std::unique_ptr<TPDFImageItem>> FItems;
};

struct TPDFLineStyleDef {
  TARGBColor Color = 0;
  float LineWidth = 1;
  TPDFPenStyle PenStyle = ppsSolid;
};

class TPDFLineStyleDefs {
 public:
  TPDFLineStyleDef& AddLineStyleDef();
  size_t Count() const { return FItems.size(); }
  TPDFLineStyleDef& operator[](size_t i) const { return *FItems.at(i); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TPDFLineStyleDef>> FItems;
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
  // finished page.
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

class TPDFSection {
 public:
  std::string Title;
  void AddPage(TPDFPage& page);
  size_t PageCount() const { return FPages ? FPages->size() : 0; }
  // EPDF "Error: Invalid section page index." when the section has no pages.
  TPDFPage& GetP(int index) const;

 private:
  std::unique_ptr<std::vector<TPDFPage*>> FPages;
};

class TPDFSectionList {
 public:
  TPDFSection& AddSection();
  size_t Count() const { return FItems.size(); }
  TPDFSection& operator[](size_t i) const { return *FItems.at(i); }

 private:
  std::vector<std::unique_ptr<TPDFSection>> FItems;
};

// A component: an owner given at creation destroys it.
class TPDFDocument : public platform::TComponent {
 public:
  explicit TPDFDocument(platform::TComponent* owner = nullptr);
  ~TPDFDocument() override;
  TPDFDocument(const TPDFDocument&) = delete;
  TPDFDocument& operator=(const TPDFDocument&) = delete;

  // Resets and creates the catalog, information, (metadata,) trailer ID and
  // viewer preferences objects. Call once before adding pages.
  void StartDocument();
  // Clears line styles, fonts, images and font files; new empty page and
  // section lists.
  void Reset();

  // Encodes the page's content stream into the bytes the file will hold
  // (Flate-compressed when poCompressText is set) and releases its drawing
  // objects; saving writes the stored bytes, the same bytes an unfinished
  // page gives. Everything a content stream refers to is fixed when it is
  // drawn (font and image resource names by number, glyph ids of the whole
  // font, which a subset font reaches through its CIDToGIDMap), so nothing
  // of the rest of the document changes them. Further drawing on the page
  // raises EPDF; links may still be added. A second call does nothing.
  // EPDF when the page belongs to another document.
  // With poCompressText the content is formatted here and deflated on the
  // document's background thread; at most kMaxPagesWaiting pages wait for
  // it, further calls block until one is done. A failure of an earlier
  // page's compression is rethrown here (and by every later FinishPage,
  // WaitForPage and save: the document cannot be saved any more).
  void FinishPage(TPDFPage& page);
  static constexpr size_t kMaxPagesWaiting = 8;
  // Returns once the bytes of a finished page are complete (at once for a
  // page without background compression); rethrows a background failure.
  void WaitForPage(const TPDFPage& page);

  // Writes the file. The object tree is planned on the first call (numbers
  // of every object, the fonts and images); each page's objects are built
  // from its page when the writing reaches them and released once written.
  // A later call writes the same objects again (same bytes while the pages
  // are unchanged), so a document can be saved more than once.
  virtual void SaveToStream(std::string& out);
  // The same into a stream, from position 0, written in pieces as the objects
  // are formatted (the stream's errors propagate).
  void SaveToStream(platform::TStream& stream);
  // Saves into a temporary file beside `fileName` (written as it goes) and
  // renames it into place, so that a failed save never leaves a truncated
  // file behind; EFCreateError when the file cannot be written.
  void SaveToFile(const std::string& fileName);

  // Fonts (standard font by name, or a TrueType file under a name).
  static bool IsStandardPDFFont(const std::string& name);
  int32_t AddFont(const std::string& name);
  int32_t AddFont(const std::string& fontFile, const std::string& name);
  // A face of a font file (of a collection: its index) under a name.
  int32_t AddFont(const std::string& fontFile, uint32_t faceIndex, const std::string& name);
  // A font parsed already (the font cache's), under a name.
  int32_t AddFont(std::shared_ptr<fonts::TTFFileInfo> info, const std::string& name);

  TPDFImageStreamOptions ImageStreamOptions() const;

  // Properties.
  TPDFOptions Options() const { return FOptions; }
  void SetOptions(TPDFOptions v);
  TPDFInfos& Infos() { return FInfos; }
  TPDFPages& Pages() { return *FPages; }
  TPDFSectionList& Sections() { return *FSections; }
  TPDFFontDefs& Fonts() { return FFonts; }
  TPDFImages& Images() { return FImages; }
  TPDFLineStyleDefs& LineStyles() { return FLineStyleDefs; }
  std::vector<std::string>& FontFiles() { return FFontFiles; }
  const std::string& FontDirectory() const { return FFontDirectory; }
  void SetFontDirectory(std::string v) { FFontDirectory = std::move(v); }
  TPDFPaperType DefaultPaperType() const { return FDefaultPaperType; }
  void SetDefaultPaperType(TPDFPaperType v) { FDefaultPaperType = v; }
  TPDFPaperOrientation DefaultOrientation() const { return FDefaultOrientation; }
  void SetDefaultOrientation(TPDFPaperOrientation v) { FDefaultOrientation = v; }
  TPDFUnitOfMeasure UnitOfMeasure() const { return FUnitOfMeasure; }
  void SetUnitOfMeasure(TPDFUnitOfMeasure v) { FUnitOfMeasure = v; }
  TPDFPageLayout PageLayout() const { return FPageLayout; }
  void SetPageLayout(TPDFPageLayout v) { FPageLayout = v; }
  TPDFLineCapStyle LineCapStyle() const { return FLineCapStyle; }
  void SetLineCapStyle(TPDFLineCapStyle v) { FLineCapStyle = v; }
  const std::string& ZoomValue() const { return FZoomValue; }
  void SetZoomValue(std::string v) { FZoomValue = std::move(v); }
  bool Preferences() const { return FPreferences; }
  int32_t ObjectCount() const { return FObjectCount; }
  int32_t Catalogue() const { return FCatalogue; }

  // An outline entry (bookmark) at `level` (0 is the top; a deeper level
  // goes under the last entry one level up) showing `title` and going to
  // page `pageIndex` (of the document's pages), `topMM` below the paper's
  // top. Entries are kept in the order added and written at the save.
  void AddBookmark(int level, std::string title, int pageIndex, double topMM);
  size_t BookmarkCount() const { return FBookmarks.size(); }
  // Whether the outline shows when the file opens (/PageMode /UseOutlines).
  void SetShowOutline(bool v) { FShowOutline = v; }

  // PDF/A-2b or -3b at the next save (part 2 or 3; 0: none): the header of
  // PDF 1.7, XMP metadata that identifies the part and repeats the document
  // information, the sRGB output intent, printable link annotations.
  // Encryption is refused with it (EPDF at the save).
  void SetPDFAPart(int part) { FPDFAPart = part; }
  // A file embedded in the document (listed among its embedded files and
  // its associated files, /AF, with `relationship`: Source, Data,
  // Alternative, Supplement or Unspecified), written at the save.
  void AddAttachment(std::string name, std::string bytes, std::string mimeType,
                     std::string relationship);
  int PDFAPart() const { return FPDFAPart; }

  // Encrypts the file at the next save (null: no encryption). The trailer
  // gets its ID when the options left it out: the standard requires one.
  void SetEncryption(std::shared_ptr<const TPDFEncryption> encryption);
  const TPDFEncryption* Encryption() const { return FEncryption.get(); }
  // Whether strings written now are direct objects of an encrypted file
  // (rather than parts of a stream, the trailer or the encryption
  // dictionary, which are written as they are).
  bool EncryptingStrings() const { return FEncryptStrings; }
  TPDFDictionary& Trailer() { return *FTrailer; }

  // Deterministic output: a fixed clock (local date-time and UTC offset in
  // minutes) replaces the system clock for the trailer ID and the dates.
  void SetFixedClock(platform::TDateTime now, int utcOffsetMinutes);
  // A fixed document ID (32 hex digits) instead of the MD5-based one.
  void SetFixedDocumentID(std::string hex32) { FFixedDocumentID = std::move(hex32); }

  // Numbered objects.
  size_t GlobalXRefCount() const { return FGlobalXRefs.size(); }
  TPDFXRef& GlobalXRef(size_t i) const { return *FGlobalXRefs.at(i); }
  int IndexOfGlobalXRef(const std::string& typeName) const;
  TPDFXRef* FindGlobalXRef(const std::string& typeName) const;
  // EPDF "Error: no global XRef named \"%s\"." when missing.
  TPDFXRef& GlobalXRefByName(const std::string& typeName) const;
  // Appends an entry with an empty dictionary; its number is the old count.
  TPDFXRef& CreateGlobalXRef();

  // Object factories.
  std::unique_ptr<TPDFColor> CreateColor(TARGBColor color, bool stroke);
  std::unique_ptr<TPDFLineStyle> CreateLineStyle(TPDFPenStyle style, float lineWidth);
  std::unique_ptr<TPDFBoolean> CreateBoolean(bool v);
  std::unique_ptr<TPDFInteger> CreateInteger(int64_t v);
  std::unique_ptr<TPDFReference> CreateReference(int32_t v);
  std::unique_ptr<TPDFString> CreateString(std::string v, TPDFStringEncoding e = seTextString);
  std::unique_ptr<TPDFUTF8String> CreateUTF8String(std::string v, int32_t fontIndex);
  std::unique_ptr<TPDFName> CreateName(std::string v, bool mustEscape = true);
  std::unique_ptr<TPDFStream> CreateStream(bool ownsItems);
  std::unique_ptr<TPDFDictionary> CreateDictionary();
  std::unique_ptr<TPDFArray> CreateArray();

  // Output intents (not used by report export).
  void AddOutputIntent(const std::string& subtype, const std::string& condition,
                       const std::string& info, const std::string* profile);
  virtual void AddPDFA1sRGBOutputIntent();

  // Colour/width de-duplication state of the stream being written.
  std::string& CurrentColor() { return FCurrentColor; }
  std::string& CurrentWidth() { return FCurrentWidth; }

  // Standard-font metrics used to size decorations: 256 widths per font
  // (2048 units per em, or 1000 for Symbol/ZapfDingbats) and a height
  // constant. EPDF "Unknown standard PDF font name <%s>." for other names.
  static const int32_t* GetStdFontCharWidthsArray(const std::string& name);
  static int32_t GetStdFontHeight(const std::string& name);

  // Writes the stream data that belongs to numbered dictionary objects.
  void WriteImageData(int32_t imageNumber, bool mask, std::string& out);
  void WriteFontFileData(int32_t fontNumber, std::string& out);

  // Current local date-time and UTC offset (the fixed clock when set).
  platform::TDateTime NowTime() const;
  int UTCOffsetMinutes() const;
  // "D:yyyymmddhhnnss" plus the zone suffix ("Z" or "+HH'MM'").
  std::string DateToPDFDate(platform::TDateTime dt) const;

  // Counted by every object created with this document.
  void IncObjectCount() { ++FObjectCount; }

 protected:
  virtual std::unique_ptr<TPDFPages> CreatePDFPages();
  virtual void CreateLineStyles() {}
  virtual void CreateFontDefs() {}
  virtual void CreatePDFImages() {}
  virtual void CreatePDFInfos() {}
  virtual std::unique_ptr<TPDFSectionList> CreateSectionList();
  // One page of the page tree a save writes. Its objects have consecutive
  // numbers: the page dictionary (Object), its link annotations, its
  // contents, and its outline entry when the tree has outlines.
  struct TTreePage {
    int32_t PageIndex;      // in Pages()
    int32_t Object;         // the page dictionary
    int32_t Annots;         // link annotations written for it
    int32_t Section;        // index of its section
    int32_t PageInSection;  // 0-based
    int32_t Contents() const { return Object + 1 + Annots; }
    int32_t Outline() const { return Contents() + 1; }
  };

  // Outline entry of a section under the outline root; returns its number.
  virtual int CreateSectionOutline(int sectionIndex, int outlineRoot);
  // Plans the page tree: creates the pages root, the outline root and the
  // section entries with all their links, and numbers every page's objects
  // (TreePages()) without creating them.
  virtual void CreateSectionsOutline();
  // Fills the outline entry of a tree page: under its section's entry, after
  // `prev` and before `next` (0: none).
  virtual void CreateSectionPageOutline(const TTreePage& page, int prev, int next,
                                        TPDFDictionary& dict);
  virtual void CreateRefTable();
  virtual void CreateTrailer();
  virtual void CreateFontEntries();
  virtual void CreateImageEntries();
  // The "Annots" array of a tree page's dictionary.
  virtual void CreateAnnotEntries(const TTreePage& page, TPDFDictionary& pageDict);
  // The contents object of a page (waits for its background compression).
  virtual void CreateContentsEntry(int pageIndex, TPDFXRef& contents);
  virtual int CreateCatalogEntry();
  virtual void CreateInfoEntry();
  virtual void CreateMetadataEntry();
  virtual void CreateTrailerID();
  virtual void CreatePreferencesEntry();
  virtual int CreatePagesEntry(int parent);
  // Fills the dictionary of a tree page (resources with every font and, when
  // the page draws images, every image; its annotations and contents).
  virtual void CreatePageEntry(const TTreePage& page, TPDFDictionary& dict);
  virtual int CreateOutlines();
  virtual int CreateOutlineEntry(int parent, int sectionNo, int pageNo, const std::string& title);
  virtual void CreateStdFont(const std::string& name, int fontIndex);
  virtual void CreateTTFFont(int fontIndex);
  virtual void CreateTTFDescendantFont(int fontIndex);
  virtual void CreateTTFCIDSystemInfo();
  virtual void CreateTp1Font(int) {}
  virtual void CreateFontDescriptor(int fontIndex);
  virtual void CreateToUnicode(int fontIndex);
  virtual void CreateFontFileEntry(int fontIndex);
  virtual void CreateCIDSet(int fontIndex);
  virtual int CreateImageEntry(int imageIndex);
  virtual int CreateImageMaskEntry(int imageIndex);
  // Fills the dictionary of a link annotation.
  virtual void CreateAnnotEntry(int pageIndex, int annotIndex, TPDFDictionary& dict);
  virtual int CreateCIDToGIDMap(int fontIndex);

  bool LoadFont(TPDFFont& font);
  std::string GetFontNamePrefix(int fontIndex) const;
  void AddFontNameToPages(const std::string& name, int objectNumber);
  void WriteObject(int number, std::string& out);
  void WriteObject(int number, TPDFXRef& x, std::string& out);
  const std::vector<TTreePage>& TreePages() const { return FTreePages; }
  // The font's name as written (with the subset tag when subsetting).
  std::string FontBaseName(int fontIndex) const;

 private:
  void CreateObjectTree();
  // New empty entries; returns the number of the first.
  int ReserveXRefs(int count);
  // The data of a stream object of items as written: the items formatted
  // from a clean colour and width state, deflated when text compression is
  // on and the stream allows it (`deflated` tells).
  std::string EncodeStream(TPDFStream& stream, bool& deflated);
  // The items formatted from a clean colour and width state.
  std::string FormatStream(TPDFStream& stream);
  // Joins the background thread; its queued jobs are dropped.
  void StopBackgroundWork();
  // The whole file into `out`; with a stream, `out` is a buffer that goes to
  // the stream whenever it grows past a few hundred kilobytes. Returns the
  // file size.
  int64_t WriteFile(std::string& out, platform::TStream* stream);

  int32_t FCatalogue = 0;
  struct TBookmark {
    int Level;
    std::string Title;
    int PageIndex;
    double TopMM;
  };
  std::vector<TBookmark> FBookmarks;
  bool FShowOutline = false;
  // Writes the bookmarks as the document outline (after the page tree).
  void CreateBookmarkOutline();
  // Links outline entry `entry` as the last child of `parent` (First, Last,
  // Prev, Next; counts are the caller's).
  void AppendOutlineChild(int parent, int entry);
  int FPDFAPart = 0;
  struct TAttachment {
    std::string Name, Bytes, MimeType, Relationship;
  };
  std::vector<TAttachment> FAttachments;
  bool FAttachmentsMade = false;
  void CreateAttachmentEntries();
  bool FPDFAEntriesMade = false;
  // The metadata and output intent PDF/A asks for, once per document.
  void CreatePDFAEntries();
  std::shared_ptr<const TPDFEncryption> FEncryption;
  bool FEncryptStrings = false;
  int32_t FEncryptObject = 0;  // the encryption dictionary, once made
  // Writes the encryption dictionary and points the trailer at it.
  void CreateEncryptEntry();
  // The bytes of a stream as the file holds them (encrypted when asked).
  std::string StreamBytes(const std::string& data) const;
  std::string FCurrentColor;
  std::string FCurrentWidth;
  TPDFLineCapStyle FLineCapStyle = plcsRoundCap;
  TPDFPaperOrientation FDefaultOrientation = ppoPortrait;
  TPDFPaperType FDefaultPaperType = ptA4;
  std::string FFontDirectory;
  std::vector<std::string> FFontFiles;
  TPDFFontDefs FFonts;
  TPDFImages FImages{this};
  TPDFInfos FInfos;
  TPDFLineStyleDefs FLineStyleDefs;
  int32_t FObjectCount = 0;
  TPDFOptions FOptions{poCompressFonts, poCompressImages};
  std::unique_ptr<TPDFPages> FPages;
  bool FPreferences = true;
  TPDFPageLayout FPageLayout = lSingle;
  std::unique_ptr<TPDFSectionList> FSections;
  std::unique_ptr<TPDFDictionary> FTrailer;
  std::string FZoomValue = "100";
  std::vector<std::unique_ptr<TPDFXRef>> FGlobalXRefs;
  TPDFUnitOfMeasure FUnitOfMeasure = uomMillimeters;

  bool FObjectTreeCreated = false;
  int FAnyAnnots = -1;  // any page with links: -1 not yet known
  // The page tree of the saves (planned by the first one).
  std::vector<TTreePage> FTreePages;
  int FPagesRoot = 0;
  std::vector<int> FSectionOutlines;  // outline entry per section (0: none)
  bool FTreeFonts = false;            // page resources have a Font dictionary
  // Resource names and object numbers every page dictionary lists: fonts,
  // and images (for pages that draw one).
  std::vector<std::pair<std::string, int>> FPageFonts;
  std::vector<std::pair<std::string, int>> FPageImages;
  // Compresses finished pages; started by the first page that needs it.
  std::unique_ptr<detail::TWorkerThread> FDeflater;
  bool FHasFixedClock = false;
  platform::TDateTime FFixedNow = 0;
  int FFixedUTCOffset = 0;
  std::string FFixedDocumentID;
};

}  // namespace lum::pdf
