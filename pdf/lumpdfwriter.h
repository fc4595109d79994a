// The writer of a PDF document: numbers the document's objects, plans the page
// tree of a save, builds each page's objects when the writing reaches them,
// and lays out the file (header, numbered objects, cross-reference table,
// trailer) through a sink that counts the offsets.
//
// File layout (every line ends in CR LF):
//   "%PDF-1.3" (1.7 for encrypted and PDF/A files), a comment line of four
//     8-bit characters
//   numbered objects 1..n-1 in number order: "<n> 0 obj", a dictionary
//     (plus "stream" ... "endstream" for content, font and image data),
//     "endobj", an empty line
//   "xref", "0 <n>", the free entry "0000000000 65535 f", one 20-byte line
//     "<10-digit offset> 00000 n" per object
//   "trailer", the trailer dictionary (Size, Root, Info, ID),
//   "startxref", the offset of "xref", "%%EOF" (no line end)
// Object numbers: catalog 1, information 2, (metadata,) viewer preferences,
// then at the first save the page tree (pages root, per page: page, its link
// annotations, its contents; outline entries when asked for), the fonts, and
// the images with their masks. The numbers of a page's objects are fixed when
// the save plans the tree; the objects themselves exist only while the save
// writes them (their entries among the numbered objects stay empty).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pdf/lumpdfobjects.h"

namespace lum::platform {
class TStream;
}

namespace lum::pdf {

class TPDFDocument;

// Where the bytes of a file go: a buffer that is handed to a stream whenever
// it holds kFlushSize bytes (without a stream the buffer is the whole file).
// Position() is the file offset of the next byte appended.
class TPDFSink {
 public:
  static constexpr size_t kFlushSize = 256 * 1024;
  TPDFSink(std::string& buffer, platform::TStream* stream) : FBuffer(buffer), FStream(stream) {}
  std::string& Buffer() { return FBuffer; }
  int64_t Position() const { return FWritten + static_cast<int64_t>(FBuffer.size()); }
  // Hands the buffer to the stream: everything (`all`), or only once it is
  // full. Nothing happens without a stream.
  void Flush(bool all);

 private:
  std::string& FBuffer;
  platform::TStream* FStream;
  int64_t FWritten = 0;  // bytes already handed to the stream
};

class TPDFWriter {
 public:
  explicit TPDFWriter(TPDFDocument& document) : FDocument(document) {}
  TPDFWriter(const TPDFWriter&) = delete;
  TPDFWriter& operator=(const TPDFWriter&) = delete;

  // ---- Numbered objects (entry 0 is the free entry of the table) ----
  std::vector<std::unique_ptr<TPDFXRef>>& Objects() { return FObjects; }
  size_t Count() const { return FObjects.size(); }
  TPDFXRef& Object(size_t number) const { return *FObjects.at(number); }
  // Appends an entry with an empty dictionary; its number is the old count.
  TPDFXRef& Add();
  // Appends `count` empty entries; returns the number of the first.
  int Reserve(int count);
  // Only the free entry left.
  void StartTable();
  // Releases every object (the document goes before they would).
  void Clear() { FObjects.clear(); }

  // Forgets the planned page tree: the next save plans it again.
  void Reset();

  // Writes the whole file into the sink; returns its size. The page tree,
  // fonts and images are planned on the first call; a later call writes the
  // same objects again.
  int64_t Write(TPDFSink& sink);

  // One page of the page tree a save writes. Its objects have consecutive
  // numbers: the page dictionary (Object), its link annotations, its
  // contents, and its outline entry when the tree has outlines.
  struct TTreePage {
    int32_t PageIndex;      // in the document's pages
    int32_t Object;         // the page dictionary
    int32_t Annots;         // link annotations written for it
    int32_t Section;        // index of its section
    int32_t PageInSection;  // 0-based
    int32_t Contents() const { return Object + 1 + Annots; }
    int32_t Outline() const { return Contents() + 1; }
  };
  const std::vector<TTreePage>& TreePages() const { return FTreePages; }
  // Resource name and number of an image every page that draws one lists.
  void AddPageImage(std::string name, int number) {
    FPageImages.emplace_back(std::move(name), number);
  }

 private:
  // Plans the page tree, then the bookmarks, fonts and images (once).
  void PlanObjects();
  // Creates the pages root, the outline root and the section entries with
  // all their links, and numbers every page's objects without creating them.
  void PlanPageTree();
  int CreatePagesEntry(int parent);
  // The objects of a tree page, built when the writing reaches them.
  void CreatePageEntry(const TTreePage& page, TPDFDictionary& dict);
  void CreateAnnotEntries(const TTreePage& page, TPDFDictionary& pageDict);
  void CreateAnnotEntry(int pageIndex, int annotIndex, TPDFDictionary& dict);
  // The contents object of a page (waits for its background compression).
  void CreateContentsEntry(int pageIndex, TPDFXRef& contents);
  // The outline entry of a tree page: under its section's entry, after
  // `prev` and before `next` (0: none).
  void CreateSectionPageOutline(const TTreePage& page, int prev, int next, TPDFDictionary& dict);
  // "<n> 0 obj" ... "endobj" and an empty line.
  void WriteObject(int number, TPDFXRef& x, std::string& out);
  // The data of a stream object of items as written: formatted from a clean
  // colour and width state, deflated when text compression is on and the
  // stream allows it (`deflated` tells).
  std::string EncodeStream(TPDFStream& stream, bool& deflated);
  void WriteXRefTable(TPDFSink& sink);
  void WriteTrailer(TPDFSink& sink, int64_t xrefPosition);

  TPDFDocument& FDocument;
  std::vector<std::unique_ptr<TPDFXRef>> FObjects;
  bool FPlanned = false;
  int FAnyAnnots = -1;  // any page with links: -1 not yet known
  std::vector<TTreePage> FTreePages;
  int FPagesRoot = 0;
  std::vector<int> FSectionOutlines;  // outline entry per section (0: none)
  bool FTreeFonts = false;            // page resources have a Font dictionary
  // Resource names and object numbers every page dictionary lists: fonts,
  // and images (for pages that draw one).
  std::vector<std::pair<std::string, int>> FPageFonts;
  std::vector<std::pair<std::string, int>> FPageImages;
};

}  // namespace lum::pdf
