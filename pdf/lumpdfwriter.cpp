// Saving: the page tree, pages, annotations, contents, outlines and image
// objects, then the byte layout of the file (header, numbered objects,
// cross-reference table, trailer).

#include <algorithm>
#include <unordered_map>

#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"
#include "platform/files.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

namespace lum::pdf {

namespace {

// The save buffer goes to the stream whenever it holds this many bytes.
constexpr size_t kFlushSize = 256 * 1024;

// Title, parent, count and an empty destination: the body every outline
// entry starts with.
void OutlineEntryBody(TPDFDocument& doc, TPDFDictionary& d, int parent, int sectionNo, int pageNo,
                      const std::string& title) {
  std::string t = title.empty() ? "Section " + std::to_string(sectionNo) : title;
  if (pageNo > 0) t += " Page " + std::to_string(pageNo);
  d.AddString("Title", t);
  d.AddReference("Parent", parent);
  d.AddInteger("Count", 0);
  d.AddElement("Dest", doc.CreateArray());
}

}  // namespace

// ---- Page tree -----------------------------------------------------------------

void TPDFDocument::CreateSectionsOutline() {
  const bool outlines = FOptions.Contains(poOutLine) && FSections->Count() > 0;
  int outlineRoot = 0;
  if (outlines) {
    // A single section gets outlines too: the root is created whenever
    // outlines are asked for, so that section entries have a parent.
    outlineRoot = CreateOutlines();
    TPDFDictionary& cat = GlobalXRef(static_cast<size_t>(FCatalogue)).Dict();
    cat.AddReference("Outlines", outlineRoot);
    cat.AddName("PageMode", "UseOutlines");
  }
  FPagesRoot = CreatePagesEntry(0);
  FTreePages.clear();
  FSectionOutlines.assign(FSections->Count(), 0);
  // Whether any page has links is the same for every page of one save.
  FAnyAnnots = 0;
  for (size_t i = 0; i < FPages->Count() && FAnyAnnots == 0; ++i)
    if (FPages->GetP(static_cast<int>(i)).Annots().Count() > 0) FAnyAnnots = 1;
  // The dictionaries are heap objects: references stay valid while entries
  // are added.
  TPDFDictionary& root = GlobalXRef(static_cast<size_t>(FPagesRoot)).Dict();
  int expected = 0;  // sections usually list the pages in document order
  for (size_t s = 0; s < FSections->Count(); ++s) {
    TPDFSection& section = (*FSections)[s];
    const int sectionEntry = outlines ? CreateSectionOutline(static_cast<int>(s), outlineRoot) : 0;
    FSectionOutlines[s] = sectionEntry;
    for (size_t p = 0; p < section.PageCount(); ++p) {
      TPDFPage& page = section.GetP(static_cast<int>(p));
      int pageIndex =
          static_cast<size_t>(expected) < FPages->Count() && &FPages->GetP(expected) == &page
              ? expected
              : FPages->IndexOf(&page);
      if (pageIndex < 0) throw EPDF("Invalid page index: %d", pageIndex);
      expected = pageIndex + 1;
      TTreePage tp{pageIndex, 0, FAnyAnnots ? static_cast<int32_t>(page.Annots().Count()) : 0,
                   static_cast<int32_t>(s), static_cast<int32_t>(p)};
      // The page, its links, its contents, its outline entry.
      tp.Object = ReserveXRefs(2 + tp.Annots + (outlines ? 1 : 0));
      root.IntegerByName("Count").Inc();
      root.ArrayByName("Kids").AddItem(CreateReference(tp.Object));
      if (FTreePages.empty()) {
        TPDFArray& open =
            GlobalXRef(static_cast<size_t>(FCatalogue)).Dict().ArrayByName("OpenAction");
        open.AddItem(CreateReference(tp.Object));
        double zoom = 1;
        try {
          zoom = std::stod(FZoomValue) / 100.0;
        } catch (const std::exception&) {
          throw EPDF("Error: invalid zoom value \"%s\".", FZoomValue);
        }
        open.AddItem(CreateName("XYZ null null " + FloatStr(zoom), false));
      }
      if (outlines) {
        // The section entry counts and links its page entries; the entries'
        // own links to each other are written with them.
        TPDFDictionary& sd = GlobalXRef(static_cast<size_t>(sectionEntry)).Dict();
        sd.IntegerByName("Count").Inc();
        if (dynamic_cast<TPDFReference*>(sd.FindValue("Last"))) {
          sd.SetElement("Last", CreateReference(tp.Outline()));
        } else {
          sd.AddReference("First", tp.Outline());
          sd.AddReference("Last", tp.Outline());
        }
        // The section entry jumps to its first page (an empty destination is
        // not valid for readers).
        if (p == 0) {
          TPDFArray& sdest = sd.ArrayByName("Dest");
          sdest.AddItem(CreateReference(tp.Object));
          sdest.AddItem(CreateName("Fit"));
        }
      }
      FTreePages.push_back(tp);
    }
  }
  root.IntegerByName("Count").SetValue(static_cast<int64_t>(FTreePages.size()));
}

int TPDFDocument::CreatePagesEntry(int parent) {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  x.Dict().AddName("Type", "Pages");
  x.Dict().AddElement("Kids", CreateArray());
  x.Dict().AddInteger("Count", 0);
  if (parent != 0) {
    x.Dict().AddReference("Parent", parent);
    TPDFDictionary& pd = GlobalXRef(static_cast<size_t>(parent)).Dict();
    pd.IntegerByName("Count").Inc();
    pd.ArrayByName("Kids").AddItem(CreateReference(n));
  } else {
    GlobalXRef(static_cast<size_t>(FCatalogue)).Dict().AddReference("Pages", n);
  }
  return n;
}

int TPDFDocument::ReserveXRefs(int count) {
  const int first = static_cast<int>(FGlobalXRefs.size());
  for (int i = 0; i < count; ++i) CreateGlobalXRef();
  return first;
}

void TPDFDocument::CreatePageEntry(const TTreePage& tp, TPDFDictionary& d) {
  TPDFPage& page = FPages->GetP(tp.PageIndex);
  d.AddName("Type", "Page");
  d.AddReference("Parent", FPagesRoot);
  auto box = CreateArray();
  box->AddIntArray("0 0 " + std::to_string(page.Paper().W) + " " + std::to_string(page.Paper().H));
  d.AddElement("MediaBox", std::move(box));
  CreateAnnotEntries(tp, d);
  auto res = CreateDictionary();
  auto procs = CreateArray();
  procs->AddItem(CreateName("PDF"));
  procs->AddItem(CreateName("Text"));
  procs->AddItem(CreateName("ImageC"));
  res->AddElement("ProcSet", std::move(procs));
  if (FTreeFonts) {
    auto fonts = CreateDictionary();
    for (const auto& [name, number] : FPageFonts) fonts->AddReference(name, number);
    res->AddElement("Font", std::move(fonts));
  }
  if (page.HasImages()) {
    auto images = CreateDictionary();
    for (const auto& [name, number] : FPageImages) images->AddReference(name, number);
    res->AddElement("XObject", std::move(images));
  }
  d.AddElement("Resources", std::move(res));
  d.AddReference("Contents", tp.Contents());
}

void TPDFDocument::CreateAnnotEntries(const TTreePage& tp, TPDFDictionary& pageDict) {
  if (FAnyAnnots <= 0) return;
  auto* arr = static_cast<TPDFArray*>(pageDict.AddElement("Annots", CreateArray())->Value());
  for (int a = 0; a < tp.Annots; ++a) arr->AddItem(CreateReference(tp.Object + 1 + a));
}

void TPDFDocument::CreateAnnotEntry(int pageIndex, int annotIndex, TPDFDictionary& d) {
  TPDFAnnot& an = FPages->GetP(pageIndex).Annots().GetAnnot(annotIndex);
  d.AddName("Type", "Annot");
  d.AddName("Subtype", "Link");
  if (FPDFAPart != 0) d.AddInteger("F", 4);  // printed with the page
  d.AddName("H", "I");
  auto border = CreateArray();
  border->AddIntArray(an.FBorder ? "0 0 1" : "0 0 0");
  d.AddElement("Border", std::move(border));
  auto rect = CreateArray();
  rect->AddFreeFormArrayValues(FloatStr(an.FLeft));
  rect->AddFreeFormArrayValues(FloatStr(an.FBottom));
  rect->AddFreeFormArrayValues(FloatStr(an.FLeft + an.FWidth));
  rect->AddFreeFormArrayValues(FloatStr(an.FBottom + an.FHeight));
  d.AddElement("Rect", std::move(rect));
  auto action = CreateDictionary();
  action->AddName("Type", "Action");
  action->AddName("S", "URI");
  action->AddString("URI", an.FURI, seBytes);
  d.AddElement("A", std::move(action));
}

void TPDFDocument::CreateContentsEntry(int pageIndex, TPDFXRef& x) {
  TPDFPage& page = FPages->GetP(pageIndex);
  auto s = CreateStream(false);
  if (page.FFinished) {
    WaitForPage(page);
    s->SetEncoded(&page.FFinishedContent, page.FFinishedDeflated);
  } else {
    for (size_t i = 0; i < page.ObjectCount(); ++i) s->AddItem(page.Object(i));
  }
  x.SetStream(std::move(s));
}

// ---- Finished pages ----------------------------------------------------------------

void TPDFDocument::FinishPage(TPDFPage& page) {
  if (page.Document() != this) throw EPDF("Error: the page belongs to another document.");
  if (page.FFinished) return;
  // A page that failed to compress in the background stops the caller here.
  if (FDeflater) FDeflater->Check();
  // Formatted exactly as the save would format it, through a stream over the
  // page's objects; the formatting reads the document's colour and width
  // state, so it stays on this thread.
  TPDFStream s(this, false);
  for (size_t i = 0; i < page.ObjectCount(); ++i) s.AddItem(page.Object(i));
  std::string bytes = FormatStream(s);
  // A page's stream may always be compressed (only the metadata stream is
  // not), so this is the choice EncodeStream makes at save time.
  const bool deflate = FOptions.Contains(poCompressText);
  if (deflate) {
    if (!FDeflater) FDeflater = std::make_unique<detail::TWorkerThread>(kMaxPagesWaiting);
    // Only the background job touches the page's bytes until it is done.
    std::string* target = &page.FFinishedContent;
    page.FDeflateTicket = FDeflater->Add([raw = std::move(bytes), target] {
      std::string packed = detail::Deflate(raw);
      packed.shrink_to_fit();
      *target = std::move(packed);
    });
  } else {
    page.FFinishedContent = std::move(bytes);
    page.FFinishedContent.shrink_to_fit();
  }
  page.FFinishedDeflated = deflate;
  page.FFinishedHasImages = page.HasImages();
  page.FFinished = true;
  // The font selection the page remembers is one of the objects released.
  page.FLastFont = nullptr;
  page.FObjects.reset();
}

void TPDFDocument::WaitForPage(const TPDFPage& page) {
  if (page.FDeflateTicket != 0 && FDeflater) FDeflater->Wait(page.FDeflateTicket);
}

void TPDFDocument::StopBackgroundWork() {
  FDeflater.reset();
}

const std::string& TPDFPage::FinishedContent() const {
  FDocument->WaitForPage(*this);
  return FFinishedContent;
}

// ---- Outlines --------------------------------------------------------------------

void TPDFDocument::CreatePDFAEntries() {
  if (FPDFAPart == 0 || FPDFAEntriesMade) return;
  FPDFAEntriesMade = true;
  TPDFDictionary& cat = GlobalXRef(static_cast<size_t>(FCatalogue)).Dict();
  if (!cat.FindElement("Metadata")) CreateMetadataEntry();
  if (!cat.FindElement("OutputIntents")) AddPDFA1sRGBOutputIntent();
  if (FTrailer && !FTrailer->FindElement("ID")) CreateTrailerID();
}

void TPDFDocument::AddAttachment(std::string name, std::string bytes, std::string mimeType,
                                 std::string relationship) {
  FAttachments.push_back(
      TAttachment{std::move(name), std::move(bytes), std::move(mimeType), std::move(relationship)});
}

void TPDFDocument::CreateAttachmentEntries() {
  if (FAttachments.empty() || FAttachmentsMade) return;
  FAttachmentsMade = true;
  auto names = CreateArray();
  auto associated = CreateArray();
  std::vector<TAttachment> sorted = FAttachments;  // the name tree is sorted
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TAttachment& a, const TAttachment& b) { return a.Name < b.Name; });
  for (const TAttachment& a : sorted) {
    // The file itself: its MIME type as the subtype, size and date.
    TPDFXRef& fx = CreateGlobalXRef();
    const int file = static_cast<int>(FGlobalXRefs.size()) - 1;
    fx.Dict().AddName("Type", "EmbeddedFile");
    fx.Dict().AddName("Subtype", a.MimeType);
    auto params = std::make_unique<TPDFDictionary>(this);
    params->AddInteger("Size", static_cast<int64_t>(a.Bytes.size()));
    params->AddString("ModDate",
                      DateToPDFDate(FInfos.CreationDate != 0 ? FInfos.CreationDate : NowTime()));
    fx.Dict().AddElement("Params", std::move(params));
    auto stream = CreateStream(true);
    stream->AddItem(std::make_unique<TPDFMemoryStream>(this, a.Bytes));
    fx.SetStream(std::move(stream));
    // Its file specification.
    TPDFXRef& sx = CreateGlobalXRef();
    const int spec = static_cast<int>(FGlobalXRefs.size()) - 1;
    sx.Dict().AddName("Type", "Filespec");
    sx.Dict().AddString("F", a.Name);
    sx.Dict().AddString("UF", a.Name);
    auto ef = std::make_unique<TPDFDictionary>(this);
    ef->AddReference("F", file);
    ef->AddReference("UF", file);
    sx.Dict().AddElement("EF", std::move(ef));
    sx.Dict().AddName("AFRelationship", a.Relationship);
    names->AddItem(CreateString(a.Name));
    names->AddItem(CreateReference(spec));
    associated->AddItem(CreateReference(spec));
  }
  TPDFDictionary& cat = GlobalXRef(static_cast<size_t>(FCatalogue)).Dict();
  auto tree = std::make_unique<TPDFDictionary>(this);
  tree->AddElement("Names", std::move(names));
  auto nameDict = std::make_unique<TPDFDictionary>(this);
  nameDict->AddElement("EmbeddedFiles", std::move(tree));
  cat.AddElement("Names", std::move(nameDict));
  cat.AddElement("AF", std::move(associated));
}

void TPDFDocument::AppendOutlineChild(int parent, int entry) {
  TPDFDictionary& pd = GlobalXRef(static_cast<size_t>(parent)).Dict();
  TPDFDictionary& d = GlobalXRef(static_cast<size_t>(entry)).Dict();
  if (auto* last = dynamic_cast<TPDFReference*>(pd.FindValue("Last"))) {
    const int prev = last->Value();
    GlobalXRef(static_cast<size_t>(prev)).Dict().AddReference("Next", entry);
    d.AddReference("Prev", prev);
    pd.SetElement("Last", CreateReference(entry));
  } else {
    pd.AddReference("First", entry);
    pd.AddReference("Last", entry);
  }
}

void TPDFDocument::AddBookmark(int level, std::string title, int pageIndex, double topMM) {
  FBookmarks.push_back(TBookmark{std::max(level, 0), std::move(title), pageIndex, topMM});
}

void TPDFDocument::CreateBookmarkOutline() {
  if (FBookmarks.empty()) return;
  TPDFDictionary& cat = GlobalXRef(static_cast<size_t>(FCatalogue)).Dict();
  // Section outlines, when asked for too, give the root; else it is made here.
  int root = 0;
  if (auto* ref = dynamic_cast<TPDFReference*>(cat.FindValue("Outlines"))) {
    root = ref->Value();
  } else {
    root = CreateOutlines();
    cat.AddReference("Outlines", root);
  }
  if (FShowOutline && !cat.FindElement("PageMode")) cat.AddName("PageMode", "UseOutlines");
  std::vector<int> pageObject(FPages->Count(), 0);
  for (const TTreePage& tp : FTreePages)
    if (tp.PageIndex >= 0 && static_cast<size_t>(tp.PageIndex) < pageObject.size())
      pageObject[static_cast<size_t>(tp.PageIndex)] = tp.Object;
  // parents[k]: the entry that level k goes under (0: the root).
  std::vector<int> parents{root};
  std::vector<std::pair<int, int>> childOf;  // (entry, parent), in order
  for (const TBookmark& b : FBookmarks) {
    if (b.PageIndex < 0 || static_cast<size_t>(b.PageIndex) >= pageObject.size() ||
        pageObject[static_cast<size_t>(b.PageIndex)] == 0)
      throw EPDF("Invalid page index: %d", b.PageIndex);
    const size_t level = std::min(static_cast<size_t>(b.Level), parents.size() - 1);
    const int parent = parents[level];
    TPDFXRef& x = CreateGlobalXRef();
    const int n = static_cast<int>(FGlobalXRefs.size()) - 1;
    TPDFDictionary& d = x.Dict();
    d.AddString("Title", b.Title);
    d.AddReference("Parent", parent);
    // Jump to the entry's place on its page: left edge, its top, zoom kept.
    const TPDFPage& page = FPages->GetP(b.PageIndex);
    const double top = page.Paper().H - b.TopMM * 72.0 / 25.4;
    auto dest = CreateArray();
    dest->AddItem(CreateReference(pageObject[static_cast<size_t>(b.PageIndex)]));
    dest->AddItem(CreateName("XYZ", false));
    dest->AddFreeFormArrayValues("0");
    dest->AddFreeFormArrayValues(FloatStr(static_cast<float>(top)));
    dest->AddFreeFormArrayValues("null");
    d.AddElement("Dest", std::move(dest));
    AppendOutlineChild(parent, n);
    childOf.emplace_back(n, parent);
    parents.resize(level + 1);
    parents.push_back(n);
  }
  // Every entry is open: an entry counts all entries below it, and so does
  // the root (children come after their parents, so one pass from the end
  // adds each entry's count to its parent's).
  std::unordered_map<int, int64_t> below;
  for (auto it = childOf.rbegin(); it != childOf.rend(); ++it)
    below[it->second] += 1 + below[it->first];
  for (const auto& [entry, parent] : childOf)
    if (below[entry] > 0)
      GlobalXRef(static_cast<size_t>(entry)).Dict().AddInteger("Count", below[entry]);
  TPDFDictionary& rd = GlobalXRef(static_cast<size_t>(root)).Dict();
  if (auto* count = dynamic_cast<TPDFInteger*>(rd.FindValue("Count")))
    rd.SetElement("Count", CreateInteger(count->Value() + below[root]));
  else
    rd.AddInteger("Count", below[root]);
}

int TPDFDocument::CreateOutlines() {
  TPDFXRef& x = CreateGlobalXRef();
  x.Dict().AddName("Type", "Outlines");
  x.Dict().AddInteger("Count", 0);
  return static_cast<int>(FGlobalXRefs.size()) - 1;
}

int TPDFDocument::CreateOutlineEntry(int parent, int sectionNo, int pageNo,
                                     const std::string& title) {
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  TPDFDictionary& d = x.Dict();
  OutlineEntryBody(*this, d, parent, sectionNo, pageNo, title);
  GlobalXRef(static_cast<size_t>(parent)).Dict().IntegerByName("Count").Inc();
  AppendOutlineChild(parent, n);
  return n;
}

int TPDFDocument::CreateSectionOutline(int sectionIndex, int outlineRoot) {
  return CreateOutlineEntry(outlineRoot, sectionIndex + 1, 0,
                            (*FSections)[static_cast<size_t>(sectionIndex)].Title);
}

void TPDFDocument::CreateSectionPageOutline(const TTreePage& tp, int prev, int next,
                                            TPDFDictionary& d) {
  const size_t s = static_cast<size_t>(tp.Section);
  OutlineEntryBody(*this, d, FSectionOutlines.at(s), tp.Section + 1, tp.PageInSection + 1,
                   (*FSections)[s].Title);
  TPDFArray& dest = d.ArrayByName("Dest");
  dest.AddItem(CreateReference(tp.Object));
  dest.AddItem(CreateName("Fit"));
  if (prev != 0) d.AddReference("Prev", prev);
  if (next != 0) d.AddReference("Next", next);
}

// ---- Images ------------------------------------------------------------------------

void TPDFDocument::CreateImageEntries() {
  for (size_t i = 0; i < FImages.Count(); ++i) {
    int n = CreateImageEntry(static_cast<int>(i));
    if (FImages[i].HasMask()) {
      int m = CreateImageMaskEntry(static_cast<int>(i));
      GlobalXRef(static_cast<size_t>(n)).Dict().AddReference("SMask", m);
    }
  }
}

int TPDFDocument::CreateImageEntry(int imageIndex) {
  TPDFImageItem& img = FImages[static_cast<size_t>(imageIndex)];
  img.StreamedData();
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  TPDFDictionary& d = x.Dict();
  std::string name = "I" + std::to_string(imageIndex);
  d.AddName("Type", "XObject");
  d.AddName("Subtype", "Image");
  d.AddInteger("Width", img.Width());
  d.AddInteger("Height", img.Height());
  d.AddName("ColorSpace", "DeviceRGB");
  d.AddInteger("BitsPerComponent", 8);
  d.AddName("Name", name);
  // Every page that draws an image lists them all.
  FPageImages.emplace_back(name, n);
  return n;
}

int TPDFDocument::CreateImageMaskEntry(int imageIndex) {
  TPDFImageItem& img = FImages[static_cast<size_t>(imageIndex)];
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  TPDFDictionary& d = x.Dict();
  d.AddName("Type", "XObject");
  d.AddName("Subtype", "Image");
  d.AddInteger("Width", img.Width());
  d.AddInteger("Height", img.Height());
  d.AddName("ColorSpace", "DeviceGray");
  d.AddInteger("BitsPerComponent", 8);
  d.AddName("Name", "M" + std::to_string(imageIndex));
  return n;
}

void TPDFDocument::WriteImageData(int32_t imageNumber, bool mask, std::string& out) {
  if (imageNumber < 0 || static_cast<size_t>(imageNumber) >= FImages.Count())
    throw EPDF("Invalid image index: %d", imageNumber);
  TPDFImageItem& img = FImages[static_cast<size_t>(imageNumber)];
  const std::string& data = mask ? img.StreamedMask() : img.StreamedData();
  TPDFImageCompression c = mask ? img.CompressionMask() : img.Compression();
  const std::string bytes = StreamBytes(data);
  out += "/Length ";
  out += std::to_string(bytes.size());
  out += "\r\n";
  if (c == icDeflate) out += "/Filter /FlateDecode\r\n";
  if (c == icJPEG) out += "/Filter /DCTDecode\r\n";
  out += ">>\r\nstream\r\n";
  out += bytes;
  out += "\r\nendstream";
}

std::string TPDFDocument::StreamBytes(const std::string& data) const {
  return FEncryption ? FEncryption->Encrypt(data) : data;
}

void TPDFDocument::SetEncryption(std::shared_ptr<const TPDFEncryption> encryption) {
  FEncryption = std::move(encryption);
  if (FEncryption && FTrailer && !FTrailer->FindElement("ID")) CreateTrailerID();
}

void TPDFDocument::CreateEncryptEntry() {
  if (!FEncryption || FEncryptObject != 0) return;
  TPDFXRef& x = CreateGlobalXRef();
  FEncryptObject = static_cast<int32_t>(FGlobalXRefs.size()) - 1;
  TPDFDictionary& d = x.Dict();
  d.AddName("Filter", "Standard");
  d.AddInteger("V", 5);
  d.AddInteger("R", 6);
  d.AddInteger("Length", 256);
  auto filter = std::make_unique<TPDFDictionary>(this);
  filter->AddName("Type", "CryptFilter");
  filter->AddName("CFM", "AESV3");
  filter->AddName("AuthEvent", "DocOpen");
  filter->AddInteger("Length", 32);
  auto filters = std::make_unique<TPDFDictionary>(this);
  filters->AddElement("StdCF", std::move(filter));
  d.AddElement("CF", std::move(filters));
  d.AddName("StmF", "StdCF");
  d.AddName("StrF", "StdCF");
  auto hex = [this](const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
      h += digits[c >> 4];
      h += digits[c & 15];
    }
    return std::make_unique<TPDFRawHexString>(this, h);
  };
  d.AddElement("O", hex(FEncryption->O()));
  d.AddElement("U", hex(FEncryption->U()));
  d.AddElement("OE", hex(FEncryption->OE()));
  d.AddElement("UE", hex(FEncryption->UE()));
  d.AddElement("Perms", hex(FEncryption->Perms()));
  d.AddInteger("P", FEncryption->P());
  d.AddElement("EncryptMetadata", std::make_unique<TPDFBoolean>(this, true));
  FTrailer->AddReference("Encrypt", FEncryptObject);
  // AES-256 came with the extension level 8 of PDF 1.7.
  auto adbe = std::make_unique<TPDFDictionary>(this);
  adbe->AddName("BaseVersion", "1.7");
  adbe->AddInteger("ExtensionLevel", 8);
  auto extensions = std::make_unique<TPDFDictionary>(this);
  extensions->AddElement("ADBE", std::move(adbe));
  GlobalXRef(static_cast<size_t>(FCatalogue))
      .Dict()
      .AddElement("Extensions", std::move(extensions));
}

// ---- Byte layout -------------------------------------------------------------------

std::string TPDFDocument::FormatStream(TPDFStream& stream) {
  FCurrentColor.clear();
  FCurrentWidth.clear();
  std::string body;
  stream.Write(body);
  FCurrentColor.clear();
  FCurrentWidth.clear();
  return body;
}

std::string TPDFDocument::EncodeStream(TPDFStream& stream, bool& deflated) {
  deflated = false;
  std::string body = FormatStream(stream);
  if (FOptions.Contains(poCompressText) && !stream.CompressionProhibited()) {
    body = detail::Deflate(body);
    deflated = true;
  }
  return body;
}

void TPDFDocument::WriteObject(int number, std::string& out) {
  WriteObject(number, GlobalXRef(static_cast<size_t>(number)), out);
}

void TPDFDocument::WriteObject(int number, TPDFXRef& x, std::string& out) {
  out += std::to_string(number);
  out += " 0 obj\r\n";
  if (TPDFStream* s = x.Stream()) {
    // A finished page's bytes are written from where they are kept.
    bool deflated = s->EncodedDeflated();
    std::string local;
    if (!s->Encoded()) local = EncodeStream(*s, deflated);
    const std::string& body = s->Encoded() ? *s->Encoded() : local;
    TPDFDictionary& d = x.Dict();
    if (deflated) {
      d.RemoveElements("Filter");
      d.AddName("Filter", "FlateDecode");
    }
    const std::string encrypted = FEncryption ? FEncryption->Encrypt(body) : std::string();
    const std::string& bytes = FEncryption ? encrypted : body;
    // Set afresh on every save so that a second save writes the same bytes.
    d.RemoveElements("Length");
    d.AddInteger("Length", static_cast<int64_t>(bytes.size()));
    FEncryptStrings = FEncryption && number != FEncryptObject;
    d.Write(out);
    FEncryptStrings = false;
    out += "\r\nstream\r\n";
    out += bytes;
    out += "\r\nendstream";
  } else {
    FEncryptStrings = FEncryption && number != FEncryptObject;
    try {
      x.Dict().WriteDictionary(number, out);
    } catch (...) {
      FEncryptStrings = false;
      throw;
    }
    FEncryptStrings = false;
  }
  out += "\r\nendobj\r\n\r\n";
}

void TPDFDocument::CreateObjectTree() {
  if (FObjectTreeCreated) return;
  if (FGlobalXRefs.empty()) throw EPDF("Error: StartDocument() was not called.");
  FObjectTreeCreated = true;
  FAnyAnnots = -1;
  FPageFonts.clear();
  FPageImages.clear();
  CreateSectionsOutline();
  CreateBookmarkOutline();
  FTreeFonts = FFonts.Count() > 0;
  // The font code gives each font's resource name and number to every page
  // dictionary among the numbered objects. Page dictionaries exist only while
  // the save writes them, so a stand-in in the first page's (still empty)
  // entry collects the names for all of them.
  const size_t probeEntry = FTreePages.empty() ? 0 : static_cast<size_t>(FTreePages[0].Object);
  TPDFDictionary* fonts = nullptr;
  if (FTreeFonts && probeEntry != 0) {
    auto probe = std::make_unique<TPDFXRef>(this);
    probe->Dict().AddName("Type", "Page");
    auto res = CreateDictionary();
    fonts = static_cast<TPDFDictionary*>(res->AddElement("Font", CreateDictionary())->Value());
    probe->Dict().AddElement("Resources", std::move(res));
    FGlobalXRefs[probeEntry] = std::move(probe);
  }
  try {
    CreateFontEntries();
  } catch (...) {
    if (fonts) FGlobalXRefs[probeEntry] = std::make_unique<TPDFXRef>(this);
    throw;
  }
  if (fonts) {
    for (size_t i = 0; i < fonts->ElementCount(); ++i) {
      TPDFDictionaryItem* e = fonts->Element(i);
      if (auto* ref = dynamic_cast<TPDFReference*>(e->Value()))
        FPageFonts.emplace_back(e->KeyName(), ref->Value());
    }
    FGlobalXRefs[probeEntry] = std::make_unique<TPDFXRef>(this);
  }
  CreateImageEntries();
}

int64_t TPDFDocument::WriteFile(std::string& out, platform::TStream* stream) {
  // Bytes already handed to the stream: file offsets are this plus the
  // buffer's length.
  int64_t written = 0;
  auto flush = [&](bool all) {
    if (!stream || out.empty() || (!all && out.size() < kFlushSize)) return;
    stream->WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    written += static_cast<int64_t>(out.size());
    out.clear();
  };
  auto position = [&] { return written + static_cast<int64_t>(out.size()); };
  CreateObjectTree();
  if (FPDFAPart != 0 && FEncryption) throw EPDF("A PDF/A file cannot be encrypted");
  CreatePDFAEntries();
  CreateAttachmentEntries();
  CreateEncryptEntry();
  // A page that failed to compress in the background fails the save.
  if (FDeflater) FDeflater->Check();
  FTrailer->SetElement("Size", CreateInteger(static_cast<int64_t>(FGlobalXRefs.size())));
  out.clear();
  out += FEncryption || FPDFAPart != 0 ? "%PDF-1.7\r\n" : "%PDF-1.3\r\n";
  out += "%\xC3\xA4\xC3\xBC\xC3\xB6\xC3\x9F\r\n";
  // The entry keeps the offset; the object may be one built just for this.
  auto write = [&](int number, TPDFXRef& x) {
    GlobalXRef(static_cast<size_t>(number)).SetOffset(position());
    WriteObject(number, x, out);
    flush(false);
  };
  size_t treePage = 0;
  for (size_t i = 1; i < FGlobalXRefs.size();) {
    if (treePage == FTreePages.size() || static_cast<size_t>(FTreePages[treePage].Object) != i) {
      write(static_cast<int>(i), GlobalXRef(i));
      ++i;
      continue;
    }
    // A page's objects, built from the page now and released once written.
    const TTreePage& tp = FTreePages[treePage];
    {
      TPDFXRef x(this);
      CreatePageEntry(tp, x.Dict());
      write(tp.Object, x);
    }
    for (int a = 0; a < tp.Annots; ++a) {
      TPDFXRef x(this);
      CreateAnnotEntry(tp.PageIndex, a, x.Dict());
      write(tp.Object + 1 + a, x);
    }
    {
      TPDFXRef x(this);
      CreateContentsEntry(tp.PageIndex, x);
      write(tp.Contents(), x);
    }
    int last = tp.Contents();
    if (FSectionOutlines[static_cast<size_t>(tp.Section)] != 0) {
      auto sibling = [&](size_t k) {
        return k < FTreePages.size() && FTreePages[k].Section == tp.Section
                   ? FTreePages[k].Outline()
                   : 0;
      };
      TPDFXRef x(this);
      CreateSectionPageOutline(tp, treePage > 0 ? sibling(treePage - 1) : 0, sibling(treePage + 1),
                               x.Dict());
      last = tp.Outline();
      write(last, x);
    }
    i = static_cast<size_t>(last) + 1;
    ++treePage;
  }
  const int64_t xrefPos = position();
  out += "xref\r\n0 ";
  out += std::to_string(FGlobalXRefs.size());
  out += "\r\n0000000000 65535 f\r\n";
  for (size_t i = 1; i < FGlobalXRefs.size(); ++i) {
    FGlobalXRefs[i]->Write(out);
    flush(false);
  }
  out += "trailer\r\n";
  FTrailer->Write(out);
  out += "\r\nstartxref\r\n";
  out += std::to_string(xrefPos);
  out += "\r\n%%EOF";
  const int64_t size = position();
  flush(true);
  return size;
}

void TPDFDocument::SaveToStream(std::string& out) {
  WriteFile(out, nullptr);
}

void TPDFDocument::SaveToStream(platform::TStream& stream) {
  stream.Seek(0, platform::soBeginning);
  std::string buffer;
  const int64_t size = WriteFile(buffer, &stream);
  // Nothing of an older, longer content may follow the file.
  if (stream.Size() > size) stream.SetSize(size);
}

void TPDFDocument::SaveToFile(const std::string& fileName) {
  // Written completely into a file without a name, then put in place: a
  // failed save never leaves a truncated file where a good one stood, and a
  // killed process leaves nothing behind.
  platform::TOutputFile f(fileName);
  SaveToStream(f);
  f.Commit();
}

}  // namespace lum::pdf
