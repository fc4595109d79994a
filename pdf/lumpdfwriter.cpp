// The writer: object numbering, the page tree planned at the first save and
// its objects built as the writing reaches them, and the byte layout of the
// file (header, numbered objects, cross-reference table, trailer).

#include "pdf/lumpdfwriter.h"

#include <algorithm>

#include "pdf/lumpdf.h"
#include "pdf/lumpdfutil.h"
#include "platform/streams.h"

namespace lum::pdf {

// ---- Sink and numbering ------------------------------------------------------------

void TPDFSink::Flush(bool all) {
  // Without a stream the bytes simply stay in the buffer. With one, they are handed over once
  // kFlushSize is reached, or whatever is left when `all` is set. The count and the buffer change
  // after WriteBuffer returns, so an exception leaves both as they were.
  if (!FStream || FBuffer.empty() || (!all && FBuffer.size() < kFlushSize)) return;
  FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
  FWritten += static_cast<int64_t>(FBuffer.size());
  FBuffer.clear();
}

// An object's number is its index in FObjects, so entries may be replaced in place but not removed
// or reordered. The reference stays valid when the vector grows, since the entry itself is on the
// heap.
TPDFXRef& TPDFWriter::Add() {
  FObjects.push_back(std::make_unique<TPDFXRef>(&FDocument));
  return *FObjects.back();
}

void TPDFWriter::StartTable() {
  FObjects.clear();
  // Entry 0 is a placeholder that makes the real numbers start at 1; WriteXRefTable prints the
  // line for it itself.
  FObjects.push_back(std::make_unique<TPDFXRef>(&FDocument));
}

// Drops the plan so that the next Write plans again. The numbered objects stay in FObjects;
// StartTable is what replaces them.
void TPDFWriter::Reset() {
  FPlanned = false;
  FTreePages.clear();
  FSectionOutlines.clear();
  FPageFonts.clear();
  FPageImages.clear();
}

// ---- Page tree -----------------------------------------------------------------

void TPDFWriter::PlanPageTree() {
  const bool outlines = FDocument.FOptions.Contains(poOutLine) && FDocument.FSections->Count() > 0;
  int outlineRoot = 0;
  if (outlines) {
    // A single section gets outlines too: the root is created whenever
    // outlines are asked for, so that section entries have a parent.
    outlineRoot = FDocument.CreateOutlines();
    TPDFDictionary& cat = Object(static_cast<size_t>(FDocument.FCatalogue)).Dict();
    cat.AddReference("Outlines", outlineRoot);
    cat.AddName("PageMode", "UseOutlines");
  }
  FPagesRoot = CreatePagesEntry(0);
  FTreePages.clear();
  // 0 marks a section without an outline entry; Write tests for it before it builds a page's
  // outline entry.
  FSectionOutlines.assign(FDocument.FSections->Count(), 0);
  // Whether any page has links is the same for every page of one save.
  FAnyAnnots = 0;
  // One page with a link is enough. After that each page dictionary gets an Annots array, an empty
  // one where the page has no links.
  for (size_t i = 0; i < FDocument.FPages->Count() && FAnyAnnots == 0; ++i)
    if (FDocument.FPages->GetP(static_cast<int>(i)).Annots().Count() > 0) FAnyAnnots = 1;
  // The dictionaries are heap objects: references stay valid while entries
  // are added.
  TPDFDictionary& root = Object(static_cast<size_t>(FPagesRoot)).Dict();
  int expected = 0;  // sections usually list the pages in document order
  for (size_t s = 0; s < FDocument.FSections->Count(); ++s) {
    TPDFSection& section = (*FDocument.FSections)[s];
    const int sectionEntry =
        outlines ? FDocument.CreateSectionOutline(static_cast<int>(s), outlineRoot) : 0;
    FSectionOutlines[s] = sectionEntry;
    for (size_t p = 0; p < section.PageCount(); ++p) {
      TPDFPage& page = section.GetP(static_cast<int>(p));
      // Tries the page after the previous one first, which spares the IndexOf search while the
      // sections follow document order. With pages 0, 1, 2 in one section each guess hits.
      int pageIndex = static_cast<size_t>(expected) < FDocument.FPages->Count() &&
                              &FDocument.FPages->GetP(expected) == &page
                          ? expected
                          : FDocument.FPages->IndexOf(&page);
      if (pageIndex < 0) throw EPDF("Invalid page index: %d", pageIndex);
      expected = pageIndex + 1;
      // The numbers of a page form one unbroken run, on which Write relies. If the run starts at
      // 10, with two links and outlines on, the page is 10, its links 11 and 12, its contents 13
      // and its outline entry 14. A page listed in two sections gets two runs.
      TTreePage tp{pageIndex, 0, FAnyAnnots ? static_cast<int32_t>(page.Annots().Count()) : 0,
                   static_cast<int32_t>(s), static_cast<int32_t>(p)};
      // The page, its links, its contents, its outline entry.
      tp.Object = Reserve(2 + tp.Annots + (outlines ? 1 : 0));
      root.IntegerByName("Count").Inc();
      root.ArrayByName("Kids").AddItem(FDocument.CreateReference(tp.Object));
      if (FTreePages.empty()) {
        TPDFArray& open =
            Object(static_cast<size_t>(FDocument.FCatalogue)).Dict().ArrayByName("OpenAction");
        open.AddItem(FDocument.CreateReference(tp.Object));
        double zoom = 1;
        // std::stod throws both for text that is not a number and for a value out of range; either
        // becomes one EPDF. A value of "75" gives the zoom factor 0.75.
        try {
          zoom = std::stod(FDocument.FZoomValue) / 100.0;
        } catch (const std::exception&) {
          throw EPDF("Error: invalid zoom value \"%s\".", FDocument.FZoomValue);
        }
        open.AddItem(FDocument.CreateName("XYZ null null " + FloatStr(zoom), false));
      }
      if (outlines) {
        // The section entry counts and links its page entries; the entries'
        // own links to each other are written with them.
        TPDFDictionary& sd = Object(static_cast<size_t>(sectionEntry)).Dict();
        sd.IntegerByName("Count").Inc();
        // The first page entry of a section finds no "Last" reference yet and sets both ends of
        // the chain; later ones move only "Last".
        if (dynamic_cast<TPDFReference*>(sd.FindValue("Last"))) {
          sd.SetElement("Last", FDocument.CreateReference(tp.Outline()));
        } else {
          sd.AddReference("First", tp.Outline());
          sd.AddReference("Last", tp.Outline());
        }
        // The section entry jumps to its first page (an empty destination is
        // not valid for readers).
        if (p == 0) {
          TPDFArray& sdest = sd.ArrayByName("Dest");
          sdest.AddItem(FDocument.CreateReference(tp.Object));
          sdest.AddItem(FDocument.CreateName("Fit"));
        }
      }
      FTreePages.push_back(tp);
    }
  }
  // The pages hang directly under the root, so its Count is the number of tree pages.
  root.IntegerByName("Count").SetValue(static_cast<int64_t>(FTreePages.size()));
}

int TPDFWriter::CreatePagesEntry(int parent) {
  TPDFXRef& x = Add();
  // Must be read right after Add, while the new entry is still the last one.
  int n = static_cast<int>(FObjects.size()) - 1;
  x.Dict().AddName("Type", "Pages");
  x.Dict().AddElement("Kids", FDocument.CreateArray());
  x.Dict().AddInteger("Count", 0);
  // Parent 0 means the root of the page tree, which is hooked into the catalogue instead of into
  // another node.
  if (parent != 0) {
    x.Dict().AddReference("Parent", parent);
    TPDFDictionary& pd = Object(static_cast<size_t>(parent)).Dict();
    pd.IntegerByName("Count").Inc();
    pd.ArrayByName("Kids").AddItem(FDocument.CreateReference(n));
  } else {
    Object(static_cast<size_t>(FDocument.FCatalogue)).Dict().AddReference("Pages", n);
  }
  return n;
}

// Adds `count` empty entries in a row and returns the number of the first. For page objects these
// entries later hold just the offsets, as Write builds the real dictionaries in temporaries.
int TPDFWriter::Reserve(int count) {
  const int first = static_cast<int>(FObjects.size());
  for (int i = 0; i < count; ++i) Add();
  return first;
}

// Fills the dictionary from the page and from the name lists PlanObjects collected, so the plan
// must be complete before this runs.
void TPDFWriter::CreatePageEntry(const TTreePage& tp, TPDFDictionary& d) {
  TPDFPage& page = FDocument.FPages->GetP(tp.PageIndex);
  d.AddName("Type", "Page");
  d.AddReference("Parent", FPagesRoot);
  auto box = FDocument.CreateArray();
  box->AddIntArray("0 0 " + std::to_string(page.Paper().W) + " " + std::to_string(page.Paper().H));
  d.AddElement("MediaBox", std::move(box));
  CreateAnnotEntries(tp, d);
  auto res = FDocument.CreateDictionary();
  auto procs = FDocument.CreateArray();
  procs->AddItem(FDocument.CreateName("PDF"));
  procs->AddItem(FDocument.CreateName("Text"));
  procs->AddItem(FDocument.CreateName("ImageC"));
  res->AddElement("ProcSet", std::move(procs));
  if (FTreeFonts) {
    auto fonts = FDocument.CreateDictionary();
    // The font list is shared: each page names the document's collected fonts, whether it draws
    // with them or not.
    for (const auto& [name, number] : FPageFonts) fonts->AddReference(name, number);
    res->AddElement("Font", std::move(fonts));
  }
  // A page that draws images gets the whole image list, one that draws none gets no XObject entry.
  if (page.HasImages()) {
    auto images = FDocument.CreateDictionary();
    for (const auto& [name, number] : FPageImages) images->AddReference(name, number);
    res->AddElement("XObject", std::move(images));
  }
  d.AddElement("Resources", std::move(res));
  d.AddReference("Contents", tp.Contents());
}

void TPDFWriter::CreateAnnotEntries(const TTreePage& tp, TPDFDictionary& pageDict) {
  // Positive only when PlanPageTree found a link on some page.
  if (FAnyAnnots <= 0) return;
  auto* arr =
      static_cast<TPDFArray*>(pageDict.AddElement("Annots", FDocument.CreateArray())->Value());
  // The links take the numbers right after the page's own, the same ones Write uses for them.
  for (int a = 0; a < tp.Annots; ++a) arr->AddItem(FDocument.CreateReference(tp.Object + 1 + a));
}

void TPDFWriter::CreateAnnotEntry(int pageIndex, int annotIndex, TPDFDictionary& d) {
  TPDFAnnot& an = FDocument.FPages->GetP(pageIndex).Annots().GetAnnot(annotIndex);
  d.AddName("Type", "Annot");
  d.AddName("Subtype", "Link");
  if (FDocument.FPDFAPart != 0) d.AddInteger("F", 4);  // printed with the page
  d.AddName("H", "I");
  auto border = FDocument.CreateArray();
  // Two corner radii and a line width; a width of 0 draws no border.
  border->AddIntArray(an.FBorder ? "0 0 1" : "0 0 0");
  d.AddElement("Border", std::move(border));
  auto rect = FDocument.CreateArray();
  rect->AddFreeFormArrayValues(FloatStr(an.FLeft));
  rect->AddFreeFormArrayValues(FloatStr(an.FBottom));
  // Rect wants two opposite corners, not a size: left 10 and width 50 give 60 as the right edge.
  rect->AddFreeFormArrayValues(FloatStr(an.FLeft + an.FWidth));
  rect->AddFreeFormArrayValues(FloatStr(an.FBottom + an.FHeight));
  d.AddElement("Rect", std::move(rect));
  auto action = FDocument.CreateDictionary();
  action->AddName("Type", "Action");
  action->AddName("S", "URI");
  action->AddString("URI", an.FURI, seBytes);
  d.AddElement("A", std::move(action));
}

void TPDFWriter::CreateContentsEntry(int pageIndex, TPDFXRef& x) {
  TPDFPage& page = FDocument.FPages->GetP(pageIndex);
  auto s = FDocument.CreateStream(false);
  if (page.FFinished) {
    // The background thread may still be writing FFinishedContent, so the wait has to come before
    // the stream gets at the string. A failed compression surfaces here as an exception.
    FDocument.WaitForPage(page);
    // Hands over the address of the page's own string, so the page must stay alive and unchanged
    // until the stream has been written.
    s->SetEncoded(&page.FFinishedContent, page.FFinishedDeflated);
  } else {
    for (size_t i = 0; i < page.ObjectCount(); ++i) s->AddItem(page.Object(i));
  }
  x.SetStream(std::move(s));
}

void TPDFWriter::CreateSectionPageOutline(const TTreePage& tp, int prev, int next,
                                          TPDFDictionary& d) {
  const size_t s = static_cast<size_t>(tp.Section);
  // Section and page positions count from 0 in the plan and are passed on counting from 1.
  detail::OutlineEntryBody(FDocument, d, FSectionOutlines.at(s), tp.Section + 1,
                           tp.PageInSection + 1, (*FDocument.FSections)[s].Title);
  TPDFArray& dest = d.ArrayByName("Dest");
  dest.AddItem(FDocument.CreateReference(tp.Object));
  dest.AddItem(FDocument.CreateName("Fit"));
  // 0 stands for no neighbour, which ends the chain on that side.
  if (prev != 0) d.AddReference("Prev", prev);
  if (next != 0) d.AddReference("Next", next);
}

// ---- Byte layout -------------------------------------------------------------------

std::string TPDFWriter::EncodeStream(TPDFStream& stream, bool& deflated) {
  // Reports through `deflated` whether the result is Flate data, since WriteObject must name the
  // filter in the dictionary.
  deflated = false;
  std::string body = FDocument.FormatStream(stream);
  if (FDocument.FOptions.Contains(poCompressText) && !stream.CompressionProhibited()) {
    body = detail::Deflate(body);
    deflated = true;
  }
  return body;
}

// Appends one complete object under the given number. The stream body is prepared before the
// dictionary is written, because the dictionary comes first in the file yet has to state the final
// Length and Filter.
void TPDFWriter::WriteObject(int number, TPDFXRef& x, std::string& out) {
  out += std::to_string(number);
  out += " 0 obj\r\n";
  if (TPDFStream* s = x.Stream()) {
    // A finished page's bytes are written from where they are kept.
    bool deflated = s->EncodedDeflated();
    std::string local;
    if (!s->Encoded()) local = EncodeStream(*s, deflated);
    // Binds to the kept bytes or to `local`, so a finished page's content is not copied; `local`
    // must live as long as `body`.
    const std::string& body = s->Encoded() ? *s->Encoded() : local;
    TPDFDictionary& d = x.Dict();
    if (deflated) {
      // Removed first so that a repeated save does not leave two Filter entries.
      d.RemoveElements("Filter");
      d.AddName("Filter", "FlateDecode");
    }
    // Encryption comes after compression: a reader decrypts first and then applies the filter, and
    // encrypted bytes would hardly shrink.
    const std::string encrypted =
        FDocument.FEncryption ? FDocument.FEncryption->Encrypt(body) : std::string();
    const std::string& bytes = FDocument.FEncryption ? encrypted : body;
    // Set afresh on every save so that a second save writes the same bytes.
    d.RemoveElements("Length");
    // Counts the bytes as stored, after compression and encryption.
    d.AddInteger("Length", static_cast<int64_t>(bytes.size()));
    // The strings of the encryption dictionary itself stay plain, because a reader needs them
    // before it can decrypt anything.
    FDocument.FEncryptStrings = FDocument.FEncryption && number != FDocument.FEncryptObject;
    d.Write(out);
    FDocument.FEncryptStrings = false;
    out += "\r\nstream\r\n";
    out += bytes;
    out += "\r\nendstream";
  } else {
    FDocument.FEncryptStrings = FDocument.FEncryption && number != FDocument.FEncryptObject;
    // The flag belongs to the document and outlives this call, so it is cleared before the
    // exception travels on.
    try {
      x.Dict().WriteDictionary(number, out);
    } catch (...) {
      FDocument.FEncryptStrings = false;
      throw;
    }
    FDocument.FEncryptStrings = false;
  }
  out += "\r\nendobj\r\n\r\n";
}

void TPDFWriter::PlanObjects() {
  // A further save keeps the same plan and object numbers until Reset is called.
  if (FPlanned) return;
  if (FObjects.empty()) throw EPDF("Error: StartDocument() was not called.");
  FPlanned = true;
  FAnyAnnots = -1;
  FPageFonts.clear();
  FPageImages.clear();
  // Has to come before the font step, which borrows the entry of the first tree page.
  PlanPageTree();
  FDocument.CreateBookmarkOutline();
  FTreeFonts = FDocument.FFonts.Count() > 0;
  // The font code gives each font's resource name and number to every page
  // dictionary among the numbered objects. Page dictionaries exist only while
  // the save writes them, so a stand-in in the first page's (still empty)
  // entry collects the names for all of them.
  const size_t probeEntry = FTreePages.empty() ? 0 : static_cast<size_t>(FTreePages[0].Object);
  TPDFDictionary* fonts = nullptr;
  if (FTreeFonts && probeEntry != 0) {
    auto probe = std::make_unique<TPDFXRef>(&FDocument);
    probe->Dict().AddName("Type", "Page");
    auto res = FDocument.CreateDictionary();
    fonts = static_cast<TPDFDictionary*>(
        res->AddElement("Font", FDocument.CreateDictionary())->Value());
    probe->Dict().AddElement("Resources", std::move(res));
    FObjects[probeEntry] = std::move(probe);
  }
  try {
    FDocument.CreateFontEntries();
  } catch (...) {
    if (fonts) FObjects[probeEntry] = std::make_unique<TPDFXRef>(&FDocument);
    throw;
  }
  if (fonts) {
    for (size_t i = 0; i < fonts->ElementCount(); ++i) {
      TPDFDictionaryItem* e = fonts->Element(i);
      if (auto* ref = dynamic_cast<TPDFReference*>(e->Value()))
        FPageFonts.emplace_back(e->KeyName(), ref->Value());
    }
    FObjects[probeEntry] = std::make_unique<TPDFXRef>(&FDocument);
  }
  FDocument.CreateImageEntries();
}

// Writes the file in one pass and returns its size in bytes. Planning and the late entries come
// first, then the objects in number order with their offsets noted, and last the table and trailer
// that depend on those offsets.
int64_t TPDFWriter::Write(TPDFSink& sink) {
  std::string& out = sink.Buffer();
  PlanObjects();
  if (FDocument.FPDFAPart != 0 && FDocument.FEncryption)
    throw EPDF("A PDF/A file cannot be encrypted");
  FDocument.CreatePDFAEntries();
  FDocument.CreateAttachmentEntries();
  FDocument.CreateEncryptEntry();
  // A page that failed to compress in the background fails the save.
  if (FDocument.FDeflater) FDocument.FDeflater->Check();
  // Set after the steps that can still add objects. Size counts entry 0 too, so it is the highest
  // number plus one.
  FDocument.FTrailer->SetElement("Size",
                                 FDocument.CreateInteger(static_cast<int64_t>(FObjects.size())));
  out.clear();
  out += FDocument.FEncryption || FDocument.FPDFAPart != 0 ? "%PDF-1.7\r\n" : "%PDF-1.3\r\n";
  // A comment line of bytes above 127, by which transfer tools recognise the file as binary.
  out += "%\xC3\xA4\xC3\xBC\xC3\xB6\xC3\x9F\r\n";
  // The entry keeps the offset; the object may be one built just for this.
  auto write = [&](int number, TPDFXRef& x) {
    // The offset must be taken before the object's first byte is appended. It goes to the table
    // entry, not to `x`, because a temporary is gone by the time the table is written.
    Object(static_cast<size_t>(number)).SetOffset(sink.Position());
    WriteObject(number, x, out);
    sink.Flush(false);
  };
  size_t treePage = 0;
  // The loop has no step of its own: an ordinary object advances by one, a page by its whole run.
  // FTreePages must be in rising order of object number, which planning ensures by reserving as it
  // appends.
  for (size_t i = 1; i < FObjects.size();) {
    if (treePage == FTreePages.size() || static_cast<size_t>(FTreePages[treePage].Object) != i) {
      write(static_cast<int>(i), Object(i));
      ++i;
      continue;
    }
    // A page's objects, built from the page now and released once written.
    const TTreePage& tp = FTreePages[treePage];
    {
      TPDFXRef x(&FDocument);
      CreatePageEntry(tp, x.Dict());
      write(tp.Object, x);
    }
    for (int a = 0; a < tp.Annots; ++a) {
      TPDFXRef x(&FDocument);
      CreateAnnotEntry(tp.PageIndex, a, x.Dict());
      write(tp.Object + 1 + a, x);
    }
    {
      TPDFXRef x(&FDocument);
      CreateContentsEntry(tp.PageIndex, x);
      write(tp.Contents(), x);
    }
    int last = tp.Contents();
    if (FSectionOutlines[static_cast<size_t>(tp.Section)] != 0) {
      // Neighbours count only within the same section, so the chain of entries ends at a section's
      // first and last page.
      auto sibling = [&](size_t k) {
        return k < FTreePages.size() && FTreePages[k].Section == tp.Section
                   ? FTreePages[k].Outline()
                   : 0;
      };
      TPDFXRef x(&FDocument);
      CreateSectionPageOutline(tp, treePage > 0 ? sibling(treePage - 1) : 0, sibling(treePage + 1),
                               x.Dict());
      last = tp.Outline();
      write(last, x);
    }
    // Continues behind the page's run: one that took 10 to 14 goes on at 15.
    i = static_cast<size_t>(last) + 1;
    ++treePage;
  }
  // Taken before the table is appended, since startxref must give the offset of the "xref"
  // keyword.
  const int64_t xrefPosition = sink.Position();
  WriteXRefTable(sink);
  WriteTrailer(sink, xrefPosition);
  const int64_t size = sink.Position();
  sink.Flush(true);
  return size;
}

void TPDFWriter::WriteXRefTable(TPDFSink& sink) {
  std::string& out = sink.Buffer();
  out += "xref\r\n0 ";
  out += std::to_string(FObjects.size());
  // The line for object 0, head of the list of free entries. Table lines have a fixed length of 20
  // bytes, line end included, so that a reader can jump to any entry.
  out += "\r\n0000000000 65535 f\r\n";
  for (size_t i = 1; i < FObjects.size(); ++i) {
    // Needs the offsets noted during writing, so the table can only follow the objects.
    FObjects[i]->Write(out);
    sink.Flush(false);
  }
}

void TPDFWriter::WriteTrailer(TPDFSink& sink, int64_t xrefPosition) {
  std::string& out = sink.Buffer();
  out += "trailer\r\n";
  FDocument.FTrailer->Write(out);
  out += "\r\nstartxref\r\n";
  // Readers start from the end of the file and find the table through this number.
  out += std::to_string(xrefPosition);
  out += "\r\n%%EOF";
}

}  // namespace lum::pdf
