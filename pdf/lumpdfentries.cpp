// The document's objects made at the save (outlines, bookmarks, attachments,
// PDF/A entries, images, encryption), finished pages, and saving through the
// writer.

#include <algorithm>
#include <unordered_map>

#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"
#include "platform/files.h"
#include "platform/outputfile.h"
#include "platform/streams.h"

namespace lum::pdf {

void detail::OutlineEntryBody(TPDFDocument& doc, TPDFDictionary& d, int parent, int sectionNo,
                              int pageNo, const std::string& title) {
  std::string t = title.empty() ? "Section " + std::to_string(sectionNo) : title;
  if (pageNo > 0) t += " Page " + std::to_string(pageNo);
  d.AddString("Title", t);
  d.AddReference("Parent", parent);
  d.AddInteger("Count", 0);
  d.AddElement("Dest", doc.CreateArray());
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
  if (deflate && !FFirstPageDeflated) {
    // Packed here: a document of one page does not pay for a thread (and its
    // compressor) of its own; the caller's compressor serves every document.
    FFirstPageDeflated = true;
    page.FFinishedContent = detail::Deflate(bytes);
    page.FFinishedContent.shrink_to_fit();
  } else if (deflate) {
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
  for (const TPDFWriter::TTreePage& tp : FWriter.TreePages())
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
  detail::OutlineEntryBody(*this, d, parent, sectionNo, pageNo, title);
  GlobalXRef(static_cast<size_t>(parent)).Dict().IntegerByName("Count").Inc();
  AppendOutlineChild(parent, n);
  return n;
}

int TPDFDocument::CreateSectionOutline(int sectionIndex, int outlineRoot) {
  return CreateOutlineEntry(outlineRoot, sectionIndex + 1, 0,
                            (*FSections)[static_cast<size_t>(sectionIndex)].Title);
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
  FWriter.AddPageImage(name, n);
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

// ---- Saving ------------------------------------------------------------------------

std::string TPDFDocument::FormatStream(TPDFStream& stream) {
  ForgetContentState();
  std::string body;
  stream.Write(body);
  ForgetContentState();
  return body;
}

void TPDFDocument::ForgetContentState() {
  FCurrentColor.clear();
  FCurrentStrokeColor.clear();
  FCurrentWidth.clear();
  FCurrentFont.clear();
  FCurrentDash.clear();
}

void TPDFDocument::SaveToStream(std::string& out) {
  TPDFSink sink(out, nullptr);
  FWriter.Write(sink);
}

void TPDFDocument::SaveToStream(platform::TStream& stream) {
  stream.Seek(0, platform::soBeginning);
  std::string buffer;
  TPDFSink sink(buffer, &stream);
  const int64_t size = FWriter.Write(sink);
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
