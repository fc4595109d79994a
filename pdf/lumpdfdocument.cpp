// The document: defaults, collections, fonts by name, object factories, and
// the fixed objects StartDocument creates (catalog, information, metadata,
// trailer ID, viewer preferences).
#include <cstdlib>
#include <filesystem>

#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"
#include "platform/md5.h"
#include "platform/textformat.h"

namespace lum::pdf {

namespace {

// XML text with the four characters that matter in XMP values escaped.
std::string XMLEscape(const std::string& s) {
  std::string r;
  // The result is at least as long as the input, so this reserves the minimum. The input is read
  // once, character by character, so an ampersand written by an escape is not escaped again. Text
  // that is already escaped does change: "a&lt;b" becomes "a&amp;lt;b".
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '"':
        r += "&quot;";
        break;
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

const char* PageLayoutName(TPDFPageLayout l) {
  switch (l) {
    case lSingle:
      return "SinglePage";
    case lTwo:
      return "TwoColumnLeft";
    case lContinuous:
      return "OneColumn";
  }
  // Reached only by a value outside the three cases, which then gets the same name as lSingle.
  return "SinglePage";
}

// The XMP packet of the metadata stream (PDF/A-1b identification and the
// document information).
class TXMPStream : public TPDFDocumentObject {
 public:
  using TPDFDocumentObject::TPDFDocumentObject;
  // Reads the document information when the stream is formatted, while CreateInfoEntry fills the
  // information dictionary during StartDocument. Set the information before StartDocument so that
  // both tell the same.
  void Write(std::string& out) override {
    const TPDFInfos& info = FDocument->Infos();
    auto line = [&](const std::string& s) {
      out += s;
      out += "\r\n";
    };
    // Writes `value` as it stands, because the title and creator pass nested rdf markup. Callers
    // must escape plain text themselves with XMLEscape.
    auto element = [&](const std::string& name, const std::string& value) {
      line("<" + name + ">" + value + "</" + name + ">");
    };
    // The three bytes in `begin` are the UTF-8 byte order mark, which tells a reader the encoding
    // of the packet.
    line("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>");
    line("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">");
    line("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">");
    line("<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">");
    // A part of 0 means no PDF/A part was chosen and is written as 1; a part of 3 is written as 3.
    element("pdfaid:part", std::to_string(FDocument->PDFAPart() > 0 ? FDocument->PDFAPart() : 1));
    element("pdfaid:conformance", "B");
    line("</rdf:Description>");
    line("<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">");
    element("pdf:Producer", XMLEscape(info.Producer));
    if (!info.Keywords.empty()) element("pdf:Keywords", XMLEscape(info.Keywords));
    line("</rdf:Description>");
    line("<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">");
    if (!info.ApplicationName.empty()) element("xmp:CreatorTool", XMLEscape(info.ApplicationName));
    if (info.CreationDate != 0) {
      std::string d = platform::FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss", info.CreationDate);
      int off = FDocument->UTCOffsetMinutes();
      if (off == 0) {
        d += 'Z';
      } else {
        // The sign is written separately, so hours and minutes must come from the absolute value.
        // An offset of -330 gives a = 330 and the suffix "-05:30"; dividing -330 itself would make
        // both parts negative.
        int a = std::abs(off);
        d += platform::Format("%s%.2d:%.2d", off > 0 ? "+" : "-", a / 60, a % 60);
      }
      element("xmp:CreateDate", d);
    }
    line("</rdf:Description>");
    if (!info.Title.empty() || !info.Author.empty()) {
      line("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">");
      if (!info.Title.empty())
        element("dc:title", "<rdf:Alt><rdf:li xml:lang=\"x-default\">" + XMLEscape(info.Title) +
                                "</rdf:li></rdf:Alt>");
      if (!info.Author.empty())
        element("dc:creator", "<rdf:Seq><rdf:li>" + XMLEscape(info.Author) + "</rdf:li></rdf:Seq>");
      line("</rdf:Description>");
    }
    line("</rdf:RDF>");
    line("</x:xmpmeta>");
    // Padding of 21 lines of 99 spaces plus CR LF, 2121 bytes in all. It lets a tool edit the
    // packet in place without moving the rest of the file, which the "w" in the end marker
    // permits.
    for (int i = 0; i < 21; ++i) line(std::string(99, ' '));
    out += "<?xpacket end=\"w\"?>";
  }
};

}  // namespace

// ---- Collections -------------------------------------------------------------

TPDFFont& TPDFFontDefs::AddFontDef() {
  // The vector holds pointers, so the returned reference stays valid when later additions make the
  // vector grow. It ends with Clear.
  FItems.push_back(std::make_unique<TPDFFont>());
  return *FItems.back();
}

TPDFImageItem& TPDFImages::AddImageItem() {
  FItems.push_back(std::make_unique<TPDFImageItem>(FDocument));
  return *FItems.back();
}

// Compares with the items one after the other, so the cost grows with the number of images and
// their size. Among equal images the lowest index wins.
int TPDFImages::IndexOfImage(const platform::TRGBAImage& image) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Equals(image)) return static_cast<int>(i);
  return -1;
}

TPDFLineStyleDef& TPDFLineStyleDefs::AddLineStyleDef() {
  FItems.push_back(std::make_unique<TPDFLineStyleDef>());
  return *FItems.back();
}

// ---- Document ----------------------------------------------------------------

TPDFDocument::TPDFDocument(platform::TComponent* owner) : platform::TComponent(owner) {
  // During construction a virtual call reaches this class's own version. An override of
  // CreatePDFPages or CreateSectionList in a derived class first takes effect in Reset.
  FPages = CreatePDFPages();
  FSections = CreateSectionList();
  FTrailer = std::make_unique<TPDFDictionary>(this);
}

TPDFDocument::~TPDFDocument() {
  // The background thread may still be writing into a page: it goes first,
  // whether or not the document was saved.
  StopBackgroundWork();
  // Pages refer to fonts and the document while they go; release them first.
  FGlobalXRefs.clear();
  FTrailer.reset();
  // Sections hold plain pointers to pages, so they are released before the pages.
  FSections.reset();
  FPages.reset();
}

std::unique_ptr<TPDFPages> TPDFDocument::CreatePDFPages() {
  return std::make_unique<TPDFPages>(this);
}

std::unique_ptr<TPDFSectionList> TPDFDocument::CreateSectionList() {
  return std::make_unique<TPDFSectionList>();
}

void TPDFDocument::SetOptions(TPDFOptions v) {
  // Without embedded fonts there is nothing to subset.
  if (v.Contains(poNoEmbeddedFonts)) v.Exclude(poSubsetFont);
  FOptions = v;
}

// Translates the two document options that concern image data; other options have no effect here.
// The default options contain poCompressImages but not poUseImageTransparency, so they give
// isoCompressed alone.
TPDFImageStreamOptions TPDFDocument::ImageStreamOptions() const {
  TPDFImageStreamOptions r;
  if (FOptions.Contains(poCompressImages)) r.Include(isoCompressed);
  if (FOptions.Contains(poUseImageTransparency)) r.Include(isoTransparent);
  return r;
}

void TPDFDocument::Reset() {
  // Compression of pages about to be released is of no use any more.
  StopBackgroundWork();
  // Options and document information are kept, because StartDocument reads them right after this
  // call. References and pointers to earlier pages, sections, fonts or images are invalid from
  // here on.
  FLineStyleDefs.Clear();
  FFonts.Clear();
  FImages.Clear();
  FFontFiles.clear();
  FPages = CreatePDFPages();
  FSections = CreateSectionList();
  FWriter.Reset();
}

// Call this before StartDocument, which already formats the dates and the trailer ID with the
// clock.
void TPDFDocument::SetFixedClock(platform::TDateTime now, int utcOffsetMinutes) {
  FHasFixedClock = true;
  FFixedNow = now;
  FFixedUTCOffset = utcOffsetMinutes;
}

platform::TDateTime TPDFDocument::NowTime() const {
  return FHasFixedClock ? FFixedNow : platform::Now();
}

// Tests the same flag as NowTime, so time and offset come from the same clock.
int TPDFDocument::UTCOffsetMinutes() const {
  return FHasFixedClock ? FFixedUTCOffset : platform::LocalUTCOffsetMinutes();
}

// Takes `dt` as local time and converts nothing; the offset is only appended. An offset of 90
// minutes gives the suffix "+01'30'", and 0 gives "Z".
std::string TPDFDocument::DateToPDFDate(platform::TDateTime dt) const {
  std::string s = platform::FormatDateTime("\"D:\"yyyymmddhhnnss", dt);
  int off = UTCOffsetMinutes();
  if (off == 0) {
    s += 'Z';
  } else {
    int a = std::abs(off);
    s += off > 0 ? '+' : '-';
    s += platform::Format("%.2d'%.2d'", a / 60, a % 60);
  }
  return s;
}

// ---- Factories -----------------------------------------------------------------

std::unique_ptr<TPDFColor> TPDFDocument::CreateColor(TARGBColor color, bool stroke) {
  // Like the other factories below, this ties the new object to this document and leaves the
  // caller as its owner until it is moved into a dictionary, array or stream.
  return std::make_unique<TPDFColor>(this, stroke, color);
}
std::unique_ptr<TPDFLineStyle> TPDFDocument::CreateLineStyle(TPDFPenStyle style, float width) {
  return std::make_unique<TPDFLineStyle>(this, style, 0, width);
}
std::unique_ptr<TPDFBoolean> TPDFDocument::CreateBoolean(bool v) {
  return std::make_unique<TPDFBoolean>(this, v);
}
std::unique_ptr<TPDFInteger> TPDFDocument::CreateInteger(int64_t v) {
  return std::make_unique<TPDFInteger>(this, v);
}
std::unique_ptr<TPDFReference> TPDFDocument::CreateReference(int32_t v) {
  return std::make_unique<TPDFReference>(this, v);
}
std::unique_ptr<TPDFString> TPDFDocument::CreateString(std::string v, TPDFStringEncoding e) {
  return std::make_unique<TPDFString>(this, std::move(v), e);
}
std::unique_ptr<TPDFUTF8String> TPDFDocument::CreateUTF8String(std::string v, int32_t font) {
  return std::make_unique<TPDFUTF8String>(this, std::move(v), font);
}
std::unique_ptr<TPDFName> TPDFDocument::CreateName(std::string v, bool mustEscape) {
  return std::make_unique<TPDFName>(this, std::move(v), mustEscape);
}
std::unique_ptr<TPDFStream> TPDFDocument::CreateStream(bool ownsItems) {
  return std::make_unique<TPDFStream>(this, ownsItems);
}
std::unique_ptr<TPDFDictionary> TPDFDocument::CreateDictionary() {
  return std::make_unique<TPDFDictionary>(this);
}
std::unique_ptr<TPDFArray> TPDFDocument::CreateArray() {
  return std::make_unique<TPDFArray>(this);
}

// ---- Numbered objects ------------------------------------------------------------

TPDFXRef& TPDFDocument::CreateGlobalXRef() {
  // The methods below take the new object's number as the table size minus 1 straight after this
  // call. Creating another object in between would give them the wrong number.
  return FWriter.Add();
}

// Finds an object by the name stored as the first element of its dictionary, whatever its key.
// Code that creates an object to be found this way must therefore add Type first. Entry 0 is the
// free entry and is skipped. With several objects of one type the lowest number is returned.
int TPDFDocument::IndexOfGlobalXRef(const std::string& typeName) const {
  for (size_t i = 1; i < FGlobalXRefs.size(); ++i) {
    TPDFDictionary& d = FGlobalXRefs[i]->Dict();
    // Element(0) needs at least one element, and a new object starts with an empty dictionary.
    if (d.ElementCount() == 0) continue;
    auto* n = dynamic_cast<TPDFName*>(d.Element(0)->Value());
    if (n && n->Name() == typeName) return static_cast<int>(i);
  }
  return -1;
}

// The table keeps ownership of the object; the pointer must not be kept across a Reset.
TPDFXRef* TPDFDocument::FindGlobalXRef(const std::string& typeName) const {
  int i = IndexOfGlobalXRef(typeName);
  return i < 0 ? nullptr : FGlobalXRefs[static_cast<size_t>(i)].get();
}

TPDFXRef& TPDFDocument::GlobalXRefByName(const std::string& typeName) const {
  TPDFXRef* x = FindGlobalXRef(typeName);
  if (!x) throw EPDF("Error: no global XRef named \"%s\".", typeName);
  return *x;
}

// ---- StartDocument -----------------------------------------------------------------

void TPDFDocument::StartDocument() {
  // The order matters. The trailer must exist before the catalog and information entries add their
  // references to it, and FCatalogue must be set before the metadata and preferences entries look
  // up the catalog. The catalog becomes object 1 and the information object 2; the preferences are
  // 3, or 4 when metadata is created.
  Reset();
  CreateRefTable();
  CreateTrailer();
  FCatalogue = CreateCatalogEntry();
  CreateInfoEntry();
  if (FOptions.Contains(poMetadataEntry)) CreateMetadataEntry();
  if (!FOptions.Contains(poNoTrailerID)) CreateTrailerID();
  CreatePreferencesEntry();
  // A directory set by the caller wins. Otherwise the folder of the running executable is used,
  // found through Linux's /proc. If the link can't be read, the error code keeps this from
  // throwing and the directory stays empty.
  if (FFontDirectory.empty()) {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) FFontDirectory = exe.parent_path().string();
  }
}

void TPDFDocument::CreateRefTable() {
  FWriter.StartTable();
}

void TPDFDocument::CreateTrailer() {
  FTrailer = std::make_unique<TPDFDictionary>(this);
  // Counts only the free entry at this point; CreateInfoEntry sets Size again.
  FTrailer->AddInteger("Size", static_cast<int64_t>(FGlobalXRefs.size()));
}

int TPDFDocument::CreateCatalogEntry() {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  FTrailer->AddReference("Root", n);
  // Type goes in first because AddOutputIntent finds the catalog through GlobalXRefByName, which
  // looks at the first element.
  x.Dict().AddName("Type", "Catalog");
  x.Dict().AddName("PageLayout", PageLayoutName(FPageLayout));
  x.Dict().AddElement("OpenAction", CreateArray());
  return n;
}

void TPDFDocument::CreateInfoEntry() {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  FTrailer->AddReference("Info", n);
  // The table now holds the free entry, the catalog and this object, so Size becomes 3.
  FTrailer->SetElement("Size", CreateInteger(static_cast<int64_t>(FGlobalXRefs.size())));
  TPDFDictionary& d = x.Dict();
  if (!FInfos.Title.empty()) d.AddString("Title", FInfos.Title);
  if (!FInfos.Author.empty()) d.AddString("Author", FInfos.Author);
  if (!FInfos.ApplicationName.empty()) d.AddString("Creator", FInfos.ApplicationName);
  // Producer is written even when empty, unlike the other texts, which are left out.
  d.AddString("Producer", FInfos.Producer);
  if (FInfos.CreationDate != 0) d.AddString("CreationDate", DateToPDFDate(FInfos.CreationDate));
  if (!FInfos.Keywords.empty()) d.AddString("Keywords", FInfos.Keywords);
}

void TPDFDocument::CreateMetadataEntry() {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  x.Dict().AddName("Type", "Metadata");
  x.Dict().AddName("Subtype", "XML");
  auto s = CreateStream(true);
  // Keeps the XMP as plain text in the file, so that tools can find it without decoding; PDF/A-1
  // forbids a filter on this stream.
  s->SetCompressionProhibited(true);
  s->AddItem(std::make_unique<TXMPStream>(this));
  x.SetStream(std::move(s));
  GlobalXRef(static_cast<size_t>(FCatalogue)).Dict().AddReference("Metadata", n);
}

void TPDFDocument::CreateTrailerID() {
  // A fixed ID is used as given. Otherwise the ID is the MD5 of the time, object count and
  // document information, so it repeats only when all of these do.
  std::string hex = FFixedDocumentID;
  if (hex.empty()) {
    std::string text = DateToPDFDate(NowTime());
    text += std::to_string(FGlobalXRefs.size());
    text += FInfos.Title;
    text += FInfos.Author;
    text += FInfos.ApplicationName;
    text += FInfos.Producer;
    text += DateToPDFDate(FInfos.CreationDate);
    hex = platform::MD5Hex(text);
  }
  auto a = CreateArray();
  // The first string identifies the document for good and the second its current revision. In a
  // newly written file both are equal.
  a->AddItem(std::make_unique<TPDFRawHexString>(this, hex));
  a->AddItem(std::make_unique<TPDFRawHexString>(this, hex));
  FTrailer->AddElement("ID", std::move(a));
}

void TPDFDocument::CreatePreferencesEntry() {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  x.Dict().AddName("Type", "ViewerPreferences");
  x.Dict().AddElement("FitWindow", CreateBoolean(true));
  // Needs the catalog number that StartDocument stores in FCatalogue.
  GlobalXRef(static_cast<size_t>(FCatalogue)).Dict().AddReference("ViewerPreferences", n);
}

// ---- Output intents ------------------------------------------------------------------

void TPDFDocument::AddOutputIntent(const std::string& subtype, const std::string& condition,
                                   const std::string& info, const std::string* profile) {
  // Needs a started document, since the catalog is looked up below and EPDF is raised without one.
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  x.Dict().AddName("Type", "OutputIntent");
  x.Dict().AddName("S", subtype);
  x.Dict().AddString("OutputConditionIdentifier", condition);
  if (!info.empty()) x.Dict().AddString("Info", info);
  if (profile) {
    TPDFXRef& p = CreateGlobalXRef();
    int pn = static_cast<int>(FGlobalXRefs.size()) - 1;
    // N is the number of colour components, so the profile passed in must have three, as an RGB
    // profile does.
    p.Dict().AddInteger("N", 3);
    auto s = CreateStream(true);
    s->AddItem(std::make_unique<TPDFMemoryStream>(this, *profile));
    p.SetStream(std::move(s));
    // The profile is a numbered object of its own, created right after the intent: if the intent
    // is object 5, the profile is 6 and the intent refers to it by that number.
    GlobalXRef(static_cast<size_t>(n)).Dict().AddReference("DestOutputProfile", pn);
  }
  TPDFDictionary& cat = GlobalXRefByName("Catalog").Dict();
  // The first intent creates the array in the catalog; later calls find it and append to it, so
  // earlier intents are kept.
  auto* arr = dynamic_cast<TPDFArray*>(cat.FindValue("OutputIntents"));
  if (!arr) arr = static_cast<TPDFArray*>(cat.AddElement("OutputIntents", CreateArray())->Value());
  arr->AddItem(CreateReference(n));
}

}  // namespace lum::pdf
