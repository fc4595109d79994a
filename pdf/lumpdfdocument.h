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
// The file itself is laid out by the document's writer (lumpdfwriter.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/lumpdfcontent.h"
#include "pdf/lumpdfcrypt.h"
#include "pdf/lumpdffont.h"
#include "pdf/lumpdfobjects.h"
#include "pdf/lumpdfpage.h"
#include "pdf/lumpdftypes.h"
#include "pdf/lumpdfwriter.h"
#include "platform/component.h"
#include "platform/datetime.h"
#include "platform/image.h"

namespace lum::platform {
class TStream;
}

namespace lum::pdf {

namespace detail {
class TWorkerThread;
}

// Document information; strings are UTF-8.
struct TPDFInfos {
  std::string ApplicationName;  // written as Creator
  std::string Author;
  platform::TDateTime CreationDate = 0;  // 0 = not set
  std::string Producer = "Vexil Toolkit 1.4";
  std::string Title;
  std::string Keywords;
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
  // With poCompressText the content is formatted here and deflated: the
  // first page at once on the caller's thread (a one-page document, such as
  // one of many small files, starts no thread), later ones on the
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

  // De-duplication state of the content stream being written: the last
  // colour, line width, font and dash operators in force. Forgotten at the
  // start and end of every stream and wherever a Q restores an older state.
  std::string& CurrentColor(bool stroke) { return stroke ? FCurrentStrokeColor : FCurrentColor; }
  std::string& CurrentWidth() { return FCurrentWidth; }
  std::string& CurrentFont() { return FCurrentFont; }
  std::string& CurrentDash() { return FCurrentDash; }
  void ForgetContentState();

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
  // The numbered-object table with only its free entry.
  virtual void CreateRefTable();
  // Outline entry of a section under the outline root; returns its number.
  virtual int CreateSectionOutline(int sectionIndex, int outlineRoot);
  virtual void CreateTrailer();
  virtual void CreateFontEntries();
  virtual void CreateImageEntries();
  virtual int CreateCatalogEntry();
  virtual void CreateInfoEntry();
  virtual void CreateMetadataEntry();
  virtual void CreateTrailerID();
  virtual void CreatePreferencesEntry();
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
  virtual int CreateCIDToGIDMap(int fontIndex);

  bool LoadFont(TPDFFont& font);
  std::string GetFontNamePrefix(int fontIndex) const;
  void AddFontNameToPages(const std::string& name, int objectNumber);
  // The font's name as written (with the subset tag when subsetting).
  std::string FontBaseName(int fontIndex) const;

 private:
  // The writer numbers the objects, plans and builds the page tree and lays
  // out the file.
  friend class TPDFWriter;
  // The items formatted from a clean colour and width state.
  std::string FormatStream(TPDFStream& stream);
  // Joins the background thread; its queued jobs are dropped.
  void StopBackgroundWork();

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
  std::string FCurrentStrokeColor;
  std::string FCurrentWidth;
  std::string FCurrentFont;
  std::string FCurrentDash;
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
  TPDFUnitOfMeasure FUnitOfMeasure = uomMillimeters;
  TPDFWriter FWriter{*this};
  // The writer's numbered objects, under the name the code that creates
  // objects (catalog, fonts, images, outlines) uses.
  std::vector<std::unique_ptr<TPDFXRef>>& FGlobalXRefs = FWriter.Objects();
  // Compresses finished pages; started by the first page that needs it.
  std::unique_ptr<detail::TWorkerThread> FDeflater;
  bool FFirstPageDeflated = false;
  bool FHasFixedClock = false;
  platform::TDateTime FFixedNow = 0;
  int FFixedUTCOffset = 0;
  std::string FFixedDocumentID;
};

}  // namespace lum::pdf
