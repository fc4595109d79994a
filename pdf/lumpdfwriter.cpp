// Saving: the page tree, pages, annotations, contents, outlines and image
// objects, then the byte layout of the file (header, numbered objects,
// cross-reference table, trailer).

#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace lum::pdf {

namespace {

// The save buffer goes to the stream whenever it holds this many bytes.
constexpr size_t kFlushSize = 256 * 1024;

bool IsPageDict(TPDFDictionary& d) {
  if (d.ElementCount() == 0) return false;
  auto* n = dynamic_cast<TPDFName*>(d.Element(0)->Value());
  return n && n->Name() == "Page";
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
  const int pagesRoot = CreatePagesEntry(0);
  int total = 0;
  bool first = true;
  for (size_t s = 0; s < FSections->Count(); ++s) {
    TPDFSection& section = (*FSections)[s];
    int sectionEntry = outlines ? CreateSectionOutline(static_cast<int>(s), outlineRoot) : 0;
    for (size_t p = 0; p < section.PageCount(); ++p) {
      TPDFPage& page = section.GetP(static_cast<int>(p));
      int pageIndex = FPages->IndexOf(&page);
      if (pageIndex < 0) throw EPDF("Invalid page index: %d", pageIndex);
      int pageObj = CreatePageEntry(pagesRoot, pageIndex);
      if (first) {
        first = false;
        TPDFArray& open =
            GlobalXRef(static_cast<size_t>(FCatalogue)).Dict().ArrayByName("OpenAction");
        open.AddItem(CreateReference(pageObj));
        double zoom = 1;
        try {
          zoom = std::stod(FZoomValue) / 100.0;
        } catch (const std::exception&) {
          throw EPDF("Error: invalid zoom value \"%s\".", FZoomValue);
        }
        open.AddItem(CreateName("XYZ null null " + FloatStr(zoom), false));
      }
      int contents = CreateContentsEntry(pageIndex);
      GlobalXRef(static_cast<size_t>(pageObj)).Dict().AddReference("Contents", contents);
      if (outlines)
        CreateSectionPageOutline(sectionEntry, static_cast<int>(s), static_cast<int>(p), pageObj);
      ++total;
    }
  }
  GlobalXRef(static_cast<size_t>(pagesRoot)).Dict().IntegerByName("Count").SetValue(total);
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

int TPDFDocument::CreatePageEntry(int parent, int pageIndex) {
  TPDFPage& page = FPages->GetP(pageIndex);
  CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  {
    TPDFDictionary& d = GlobalXRef(static_cast<size_t>(n)).Dict();
    d.AddName("Type", "Page");
    d.AddReference("Parent", parent);
    TPDFDictionary& pd = GlobalXRef(static_cast<size_t>(parent)).Dict();
    pd.IntegerByName("Count").Inc();
    pd.ArrayByName("Kids").AddItem(CreateReference(n));
    auto box = CreateArray();
    box->AddIntArray("0 0 " + std::to_string(page.Paper().W) + " " +
                     std::to_string(page.Paper().H));
    d.AddElement("MediaBox", std::move(box));
  }
  // Annotation objects are created here and take the numbers after the page.
  CreateAnnotEntries(pageIndex, GlobalXRef(static_cast<size_t>(n)).Dict());
  TPDFDictionary& d = GlobalXRef(static_cast<size_t>(n)).Dict();
  auto res = CreateDictionary();
  auto procs = CreateArray();
  procs->AddItem(CreateName("PDF"));
  procs->AddItem(CreateName("Text"));
  procs->AddItem(CreateName("ImageC"));
  res->AddElement("ProcSet", std::move(procs));
  if (FFonts.Count() > 0) res->AddElement("Font", CreateDictionary());
  if (page.HasImages()) res->AddElement("XObject", CreateDictionary());
  d.AddElement("Resources", std::move(res));
  return n;
}

void TPDFDocument::CreateAnnotEntries(int pageIndex, TPDFDictionary& pageDict) {
  // Whether any page has links is the same for every page of one save.
  if (FAnyAnnots < 0) {
    FAnyAnnots = 0;
    for (size_t i = 0; i < FPages->Count() && FAnyAnnots == 0; ++i)
      if (FPages->GetP(static_cast<int>(i)).Annots().Count() > 0) FAnyAnnots = 1;
  }
  if (FAnyAnnots == 0) return;
  auto* arr = static_cast<TPDFArray*>(pageDict.AddElement("Annots", CreateArray())->Value());
  TPDFPage& page = FPages->GetP(pageIndex);
  for (size_t a = 0; a < page.Annots().Count(); ++a)
    arr->AddItem(CreateReference(CreateAnnotEntry(pageIndex, static_cast<int>(a))));
}

int TPDFDocument::CreateAnnotEntry(int pageIndex, int annotIndex) {
  TPDFAnnot& an = FPages->GetP(pageIndex).Annots().GetAnnot(annotIndex);
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  TPDFDictionary& d = x.Dict();
  d.AddName("Type", "Annot");
  d.AddName("Subtype", "Link");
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
  return n;
}

int TPDFDocument::CreateContentsEntry(int pageIndex) {
  TPDFPage& page = FPages->GetP(pageIndex);
  TPDFXRef& x = CreateGlobalXRef();
  int n = static_cast<int>(FGlobalXRefs.size()) - 1;
  auto s = CreateStream(false);
  if (page.FFinished)
    s->SetEncoded(&page.FFinishedContent, page.FFinishedDeflated);
  else
    for (size_t i = 0; i < page.ObjectCount(); ++i) s->AddItem(page.Object(i));
  x.SetStream(std::move(s));
  return n;
}

void TPDFDocument::FinishPage(TPDFPage& page) {
  if (page.Document() != this) throw EPDF("Error: the page belongs to another document.");
  if (page.FFinished) return;
  // Formatted exactly as the save would format it, through a stream over the
  // page's objects.
  TPDFStream s(this, false);
  for (size_t i = 0; i < page.ObjectCount(); ++i) s.AddItem(page.Object(i));
  bool deflated = false;
  std::string bytes = EncodeStream(s, deflated);
  const bool images = page.HasImages();
  page.FFinishedContent = std::move(bytes);
  page.FFinishedContent.shrink_to_fit();
  page.FFinishedDeflated = deflated;
  page.FFinishedHasImages = images;
  page.FFinished = true;
  // The font selection the page remembers is one of the objects released.
  page.FLastFont = nullptr;
  page.FObjects.reset();
}

// ---- Outlines --------------------------------------------------------------------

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
  std::string t = title.empty() ? "Section " + std::to_string(sectionNo) : title;
  if (pageNo > 0) t += " Page " + std::to_string(pageNo);
  TPDFDictionary& d = x.Dict();
  d.AddString("Title", t);
  d.AddReference("Parent", parent);
  d.AddInteger("Count", 0);
  d.AddElement("Dest", CreateArray());
  TPDFDictionary& pd = GlobalXRef(static_cast<size_t>(parent)).Dict();
  pd.IntegerByName("Count").Inc();
  if (auto* last = dynamic_cast<TPDFReference*>(pd.FindValue("Last"))) {
    int prev = last->Value();
    GlobalXRef(static_cast<size_t>(prev)).Dict().AddReference("Next", n);
    d.AddReference("Prev", prev);
    pd.SetElement("Last", CreateReference(n));
  } else {
    pd.AddReference("First", n);
    pd.AddReference("Last", n);
  }
  return n;
}

int TPDFDocument::CreateSectionOutline(int sectionIndex, int outlineRoot) {
  return CreateOutlineEntry(outlineRoot, sectionIndex + 1, 0,
                            (*FSections)[static_cast<size_t>(sectionIndex)].Title);
}

int TPDFDocument::CreateSectionPageOutline(int sectionEntry, int sectionIndex, int pageInSection,
                                           int pageObject) {
  int n = CreateOutlineEntry(sectionEntry, sectionIndex + 1, pageInSection + 1,
                             (*FSections)[static_cast<size_t>(sectionIndex)].Title);
  TPDFArray& dest = GlobalXRef(static_cast<size_t>(n)).Dict().ArrayByName("Dest");
  dest.AddItem(CreateReference(pageObject));
  dest.AddItem(CreateName("Fit"));
  // The section entry jumps to its first page (an empty destination is not
  // valid for readers).
  if (pageInSection == 0) {
    TPDFArray& sdest = GlobalXRef(static_cast<size_t>(sectionEntry)).Dict().ArrayByName("Dest");
    sdest.AddItem(CreateReference(pageObject));
    sdest.AddItem(CreateName("Fit"));
  }
  return n;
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
  for (size_t i = 1; i < FGlobalXRefs.size(); ++i) {
    TPDFDictionary& pd = FGlobalXRefs[i]->Dict();
    if (!IsPageDict(pd)) continue;
    auto* res = dynamic_cast<TPDFDictionary*>(pd.FindValue("Resources"));
    if (!res) continue;
    if (auto* xo = dynamic_cast<TPDFDictionary*>(res->FindValue("XObject")))
      xo->AddReference(name, n);
  }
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
  out += "/Length ";
  out += std::to_string(data.size());
  out += "\r\n";
  if (c == icDeflate) out += "/Filter /FlateDecode\r\n";
  if (c == icJPEG) out += "/Filter /DCTDecode\r\n";
  out += ">>\r\nstream\r\n";
  out += data;
  out += "\r\nendstream";
}

// ---- Byte layout -------------------------------------------------------------------

std::string TPDFDocument::EncodeStream(TPDFStream& stream, bool& deflated) {
  deflated = false;
  FCurrentColor.clear();
  FCurrentWidth.clear();
  std::string body;
  stream.Write(body);
  FCurrentColor.clear();
  FCurrentWidth.clear();
  if (FOptions.Contains(poCompressText) && !stream.CompressionProhibited()) {
    body = detail::Deflate(body);
    deflated = true;
  }
  return body;
}

void TPDFDocument::WriteObject(int number, std::string& out) {
  TPDFXRef& x = GlobalXRef(static_cast<size_t>(number));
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
    // Set afresh on every save so that a second save writes the same bytes.
    d.RemoveElements("Length");
    d.AddInteger("Length", static_cast<int64_t>(body.size()));
    d.Write(out);
    out += "\r\nstream\r\n";
    out += body;
    out += "\r\nendstream";
  } else {
    x.Dict().WriteDictionary(number, out);
  }
  out += "\r\nendobj\r\n\r\n";
}

void TPDFDocument::CreateObjectTree() {
  if (FObjectTreeCreated) return;
  if (FGlobalXRefs.empty()) throw EPDF("Error: StartDocument() was not called.");
  FObjectTreeCreated = true;
  FAnyAnnots = -1;
  CreateSectionsOutline();
  CreateFontEntries();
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
  FTrailer->SetElement("Size", CreateInteger(static_cast<int64_t>(FGlobalXRefs.size())));
  out.clear();
  out += "%PDF-1.3\r\n";
  out += "%\xC3\xA4\xC3\xBC\xC3\xB6\xC3\x9F\r\n";
  for (size_t i = 1; i < FGlobalXRefs.size(); ++i) {
    FGlobalXRefs[i]->SetOffset(position());
    WriteObject(static_cast<int>(i), out);
    flush(false);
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
  // Written completely beside the target, then renamed into place: a failed
  // save never leaves a truncated file where a good one stood.
  const std::string tmp = platform::TempFileBeside(fileName);
  try {
    platform::TFileStream f(tmp, platform::fmCreate);
    SaveToStream(f);
    f.FlushToDisk();
  } catch (...) {
    platform::DeleteFile(tmp);
    throw;
  }
  if (!platform::RenameFile(tmp, fileName)) {
    platform::DeleteFile(tmp);
    throw platform::EFCreateError("Unable to create file \"%s\"", fileName);
  }
}

}  // namespace lum::pdf
