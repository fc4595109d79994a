// lumreport render: runs a design over named data and writes the PDF.
//
//   lumreport render --design FILE.json --data NAME=LOCATION [--data ...]
//                    [--sql NAME=QUERY|@FILE]... [--param NAME=VALUE]...
//                    [--link Detail.FIELD=Master.FIELD]...
//                    [--fonts DIR]... [--fallback-font NAME]...
//                    -o OUT.pdf|- [--compress] [--subset]
//                    [--dump-layout FILE|-]
//                    [--outline] [--pdfa 2b|3b] [--attach FILE[:MIME[:REL]]]...
//                    [--encrypt --user-password-file FILE
//                     [--owner-password-file FILE] [--permissions LIST]]
//                    [--format pdf|png|svg] [--dpi N] [--pages 1-3,7]
//                    [--burst-by EXPR ... (cli/cmd_render_burst.h)]
//
// Locations are DBF tables, CSV files and SQL databases
// (report/data/sources/lumreportsources.h). Every data source is bound by
// name to the pages and bands whose data name matches. Any failure prints one
// line on standard error, exits with 1 and leaves neither the PDF nor the dump
// behind (an older file at either path stays as it was).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <type_traits>
#include <vector>

#include "app/driver.h"
#include "cli/cmd_render_burst.h"
#include "cli/command.h"
#include "cli/progress.h"
#include "fonts/lumttf.h"
#include "pdf/export/lumreportpdfexport.h"
#include "pdf/lumpdf.h"
#include "platform/files.h"
#include "platform/outputfile.h"
#include "platform/strutils.h"
#include "raster/export/lumreportrasterexport.h"
#include "report/data/lumreportdb.h"
#include "report/data/sources/lumreportsources.h"
#include "report/engine/lumreportdump.h"
#include "report/model/lumreport.h"

namespace {

// ParseArgs fills this and checks how the options go together; Render and its helpers take it by
// const reference, so they can rely on those checks without repeating them.
struct RenderOptions {
  std::string design;
  // Lists of pairs and not maps, so the order of the command line and repeated names are kept.
  std::vector<std::pair<std::string, std::string>> data;  // name, location
  std::vector<std::pair<std::string, std::string>> sql;   // name, query
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> links;
  std::vector<std::string> fonts;
  std::vector<std::string> fallbackFonts;
  std::string output;
  std::string dumpLayout;
  bool compress = false;
  bool subset = false;
  bool encrypt = false;
  bool outline = false;
  int pdfa = 0;  // PDF/A part (2 or 3, conformance b); 0: plain PDF
  struct Attachment {
    std::string file, mime, relationship;
  };
  std::vector<Attachment> attachments;
  std::string userPasswordFile, ownerPasswordFile;
  // Without --permissions everything is allowed; giving the option starts again from nothing and
  // adds only the words listed.
  uint32_t permissions = lum::pdf::ppAll;
  // Picture output: pdf, png or svg (from the -o extension when not given),
  // PNG resolution, and the page numbers to write.
  std::string format;
  int dpi = 96;
  std::vector<std::pair<int, int>> pages;  // inclusive ranges; 0 as end: to the last page
  lum::cli::BurstOptions burst;
};

// "1-3,7,10-": page ranges (a missing end runs to the last page).
std::vector<std::pair<int, int>> ParsePages(const std::string& text) {
  // "1-3,7,10-" gives (1,3), (7,7) and (10,0). Ranges are neither sorted nor merged; overlaps do
  // no harm because the page filter only asks whether some range holds the page.
  std::vector<std::pair<int, int>> ranges;
  auto number = [&](const std::string& t) {
    // Digits and length are checked before stoi is reached, so it cannot throw: six digits end at
    // 999999. The empty string is refused here too, which covers an empty list, a trailing comma
    // and a missing start such as "-3".
    if (t.empty() || t.size() > 6 || t.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(t) < 1)
      throw lum::cli::UsageError("--pages takes page numbers such as 1-3,7; got '" + text + "'");
    return std::stoi(t);
  };
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t dash = item.find('-');
    if (dash == std::string::npos) {
      const int page = number(item);
      ranges.emplace_back(page, page);
    } else {
      const int first = number(item.substr(0, dash));
      // A dash at the end of the item means an open range and is stored as 0, which no typed
      // number can be. In "1-2-3" the part after the first dash is "2-3", which number refuses.
      const int last = dash + 1 == item.size() ? 0 : number(item.substr(dash + 1));
      if (last != 0 && last < first)
        throw lum::cli::UsageError("--pages: the range '" + item + "' runs backwards");
      ranges.emplace_back(first, last);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ranges;
}

// stat follows symbolic links, so a link to a regular file counts as one. A path that cannot be
// examined gives false.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

RenderOptions ParseArgs(const lum::cli::Args& args) {
  RenderOptions o;
  // Moves i on to the value, so the main loop's ++i then steps past it. The error is built before
  // i moves and therefore names the option.
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw lum::cli::UsageError(args[i] + " needs a value");
    return args[++i];
  };
  auto pair = [&](size_t& i, const char* form) {
    // Copied before value() moves i, since the messages and the --param test below need the
    // option's own name.
    const std::string option = args[i];
    const std::string& v = value(i);
    size_t eq = v.find('=');
    // The split is at the first "=", so later ones stay in the value: "q=SELECT a WHERE b=1" gives
    // q and "SELECT a WHERE b=1". The name may never be empty; the value may be for --param only,
    // where an empty parameter makes sense.
    if (eq == std::string::npos || eq == 0 || (eq + 1 == v.size() && option != "--param"))
      throw lum::cli::UsageError(option + " takes " + form + ", got '" + v + "'");
    return std::make_pair(v.substr(0, eq), v.substr(eq + 1));
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--design") {
      // Options held in a single field keep the last value given, while those held in a list add
      // one entry each time.
      o.design = value(i);
    } else if (a == "--data") {
      o.data.push_back(pair(i, "NAME=TABLE.dbf, NAME=FILE.csv or NAME=sqlite:FILE"));
    } else if (a == "--sql") {
      o.sql.push_back(pair(i, "NAME=QUERY or NAME=@FILE"));
    } else if (a == "--param") {
      o.params.push_back(pair(i, "NAME=VALUE"));
    } else if (a == "--link") {
      o.links.push_back(value(i));
    } else if (a == "--fonts") {
      o.fonts.push_back(value(i));
    } else if (a == "--fallback-font") {
      o.fallbackFonts.push_back(value(i));
    } else if (a == "-o" || a == "--output") {
      o.output = value(i);
    } else if (a == "--dump-layout") {
      o.dumpLayout = value(i);
    } else if (a == "--compress") {
      o.compress = true;
    } else if (a == "--subset") {
      o.subset = true;
    } else if (a == "--pdfa") {
      const std::string& level = value(i);
      if (level == "2b" || level == "2B")
        o.pdfa = 2;
      else if (level == "3b" || level == "3B")
        o.pdfa = 3;
      else
        throw lum::cli::UsageError("--pdfa takes 2b or 3b, got '" + level + "'");
    } else if (a == "--attach") {
      // FILE[:MIME[:RELATIONSHIP]]
      const std::string& v = value(i);
      // Cut at the first two colons: "a.xml:text/xml:Data" gives all three parts, and
      // "a.xml::Data" leaves mime empty, to be filled from the file name by MimeTypeOf when the
      // attachment is added.
      RenderOptions::Attachment at;
      const size_t first = v.find(':');
      at.file = v.substr(0, first);
      if (first != std::string::npos) {
        const size_t second = v.find(':', first + 1);
        at.mime = v.substr(first + 1,
                           second == std::string::npos ? std::string::npos : second - first - 1);
        if (second != std::string::npos) at.relationship = v.substr(second + 1);
      }
      if (at.file.empty()) throw lum::cli::UsageError("--attach takes FILE[:MIME[:RELATIONSHIP]]");
      if (at.relationship.empty()) at.relationship = "Unspecified";
      // The comparison below is exact, so "data" is refused where "Data" passes.
      static const char* kRelationships[] = {
          "Source",           "Data",     "Alternative", "Supplement",
          "EncryptedPayload", "FormData", "Schema",      "Unspecified"};
      if (std::none_of(std::begin(kRelationships), std::end(kRelationships),
                       [&](const char* r) { return at.relationship == r; }))
        throw lum::cli::UsageError("--attach: unknown relationship '" + at.relationship + "'");
      o.attachments.push_back(at);
    } else if (a == "--outline") {
      o.outline = true;
    } else if (a == "--encrypt") {
      o.encrypt = true;
    } else if (a == "--user-password-file") {
      o.userPasswordFile = value(i);
    } else if (a == "--owner-password-file") {
      o.ownerPasswordFile = value(i);
    } else if (a == "--permissions") {
      o.permissions = 0;
      std::string list = value(i);
      size_t start = 0;
      // start may equal the size, after a trailing comma or for an empty list; substr then gives
      // an empty word, which is skipped. "print," therefore means print alone, and an empty list
      // grants nothing.
      while (start <= list.size()) {
        size_t comma = list.find(',', start);
        const std::string word =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (word == "print")
          o.permissions |= lum::pdf::ppPrint;
        else if (word == "copy")
          o.permissions |= lum::pdf::ppCopy;
        else if (word == "modify")
          o.permissions |= lum::pdf::ppModify;
        else if (!word.empty())
          throw lum::cli::UsageError("--permissions takes print, copy and modify, got '" + word +
                                     "'");
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    } else if (a == "--format") {
      // Stored in lower case so the later comparisons can be plain ones. The error shows args[i],
      // which by now is the value as it was typed.
      o.format = lum::platform::LowerCase(value(i));
      if (o.format != "pdf" && o.format != "png" && o.format != "svg")
        throw lum::cli::UsageError("--format takes pdf, png or svg, got '" + args[i] + "'");
    } else if (a == "--dpi") {
      const std::string& v = value(i);
      const int lo = lum::raster::TLumReportExportRaster::kMinDPI;
      const int hi = lum::raster::TLumReportExportRaster::kMaxDPI;
      // At most nine digits keeps stoi within int (999999999 is less than 2147483647), so a longer
      // number gets this message and not an exception from stoi.
      if (v.empty() || v.size() > 9 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(v) < lo || std::stoi(v) > hi)
        throw lum::cli::UsageError("--dpi takes a whole number from " + std::to_string(lo) +
                                   " to " + std::to_string(hi) + ", got '" + v + "'");
      o.dpi = std::stoi(v);
    } else if (a == "--pages") {
      o.pages = ParsePages(value(i));
    } else if (lum::cli::ParseBurstOption(args, i, o.burst)) {
      // --burst-by, --manifest, --resume, --shard, --shard-count
    } else {
      // Reached only after ParseBurstOption has also turned the argument down.
      throw lum::cli::UsageError("unknown argument '" + a + "'");
    }
  }
  // The checks on combinations wait until the loop is over, because options may come in any order.
  if (o.design.empty()) throw lum::cli::UsageError("--design is required");
  for (const auto& [name, query] : o.sql) {
    // A query without a data source of the same name would never be used, as Render looks queries
    // up by the names in o.data.
    bool given = false;
    for (const auto& d : o.data) given = given || d.first == name;
    if (!given) throw lum::cli::UsageError("--sql " + name + ": no --data " + name + "=...");
  }
  // A run with only --dump-layout is allowed: it lays the report out and writes no PDF.
  if (o.output.empty() && o.dumpLayout.empty()) throw lum::cli::UsageError("-o is required");
  if (o.pdfa == 2 && !o.attachments.empty())
    throw lum::cli::UsageError("PDF/A-2b takes no attachments: use --pdfa 3b");
  if (o.pdfa != 0 && o.encrypt)
    throw lum::cli::UsageError("--pdfa and --encrypt cannot go together: PDF/A forbids encryption");
  if (o.encrypt && o.userPasswordFile.empty())
    throw lum::cli::UsageError("--encrypt needs --user-password-file FILE");
  if (!o.encrypt && (!o.userPasswordFile.empty() || !o.ownerPasswordFile.empty()))
    throw lum::cli::UsageError("password files are for --encrypt");
  if (o.output == "-" && o.dumpLayout == "-")
    throw lum::cli::UsageError("-o - and --dump-layout - cannot both use standard output");
  // This must be settled before the tests below, which depend on it. "out.PNG" gives png; "-", an
  // empty name or another extension gives pdf.
  if (o.format.empty()) {
    const std::string ext = lum::platform::LowerCase(lum::platform::ExtractFileExt(o.output));
    o.format = ext == ".png" ? "png" : ext == ".svg" ? "svg" : "pdf";
  }
  if (o.format != "pdf") {
    // Picture names are made from the -o name with a page number in them, so neither standard
    // output nor a missing name can serve.
    if (o.output.empty() || o.output == "-")
      throw lum::cli::UsageError("--format " + o.format + " writes one file per page: -o NAME." +
                                 o.format);
    if (o.encrypt || o.pdfa != 0 || !o.attachments.empty() || o.outline)
      throw lum::cli::UsageError("--encrypt, --pdfa, --attach and --outline are for PDF output");
  } else if (!o.pages.empty()) {
    throw lum::cli::UsageError("--pages is for --format png or svg");
  }
  if (o.burst.Active() && o.format != "pdf")
    throw lum::cli::UsageError("--burst-by writes PDF files only");
  lum::cli::CheckBurstOptions(o.burst, o.output, !o.dumpLayout.empty());
  return o;
}

// An exporter that also tells `onPage` about every page it is given.
template <typename Base>
class PageExporter : public Base {
 public:
  explicit PageExporter(std::function<void(lum::report::TLumReportCustomPage&)> onPage)
      : Base(nullptr), FOnPage(std::move(onPage)) {}
  void BeginPages() override {
    // Decided at compile time: with the plain exporter as Base the call is dropped altogether,
    // where an ordinary if would still have to compile it.
    if constexpr (!std::is_same_v<Base, lum::report::TLumReportExporter>) Base::BeginPages();
  }
  void RenderPage(lum::report::TLumReportCustomPage& page) override {
    // The callback runs before the page is drawn, so the page is counted and dumped first, and an
    // exception from it stops the page from being rendered.
    FOnPage(page);
    Base::RenderPage(page);
  }

 private:
  std::function<void(lum::report::TLumReportCustomPage&)> FOnPage;
};

// Every file the run reads: the design, the tables with their memo and index
// files (same folder, same base name), and the fonts the cache lists.
std::vector<std::string> InputFiles(const RenderOptions& o) {
  using namespace lum;
  // Render calls this after the font folders have been added, since the fonts are taken from the
  // shared cache as it stands at that moment.
  std::vector<std::string> inputs{o.design};
  for (const auto& [name, q] : o.sql)
    if (!q.empty() && q[0] == '@') inputs.push_back(q.substr(1));
  for (const auto& [name, location] : o.data) {
    // The file of a location: an SQLite database after its prefix, a file
    // without its options (unless the whole location is a file).
    std::string file = location;
    // "sqlite:shop.db?table=T" loses its seven-character prefix, and then, as no file has the
    // remaining name, everything from the "?" on, leaving shop.db.
    if (file.rfind("sqlite:", 0) == 0) file.erase(0, 7);
    if (!platform::FileExists(file) && file.find('?') != std::string::npos)
      file.resize(file.find('?'));
    if (!platform::FileExists(file)) continue;  // a server, or nothing to protect
    inputs.push_back(file);
    const std::string dir = platform::ExtractFileDir(file);
    // The base name without extension finds the companions: for orders.dbf, each file in the
    // folder called orders with some other extension is added. The table itself matches again; the
    // duplicate only costs one more comparison.
    const std::string base = platform::ChangeFileExt(platform::ExtractFileName(file), "");
    try {
      for (const auto& e : platform::ListDirectory(dir))
        if (!e.isDirectory && platform::SameText(platform::ChangeFileExt(e.name, ""), base))
          inputs.push_back(platform::IncludeTrailingPathDelimiter(dir.empty() ? "." : dir) +
                           e.name);
    } catch (const platform::Exception&) {
      // An unreadable folder: the table's own open will say so.
    }
  }
  fonts::TLumFontCacheList& cache = fonts::gTTFontCache();
  // Lists the fonts in the cache whether or not the design uses them, because which ones are
  // needed is not known before the run.
  for (int i = 0; i < cache.Count(); ++i) inputs.push_back(cache.GetItem(i)->FileName());
  return inputs;
}

// Refuses an output path that is one of the run's inputs: writing there would
// replace the data with the PDF.
void CheckNotAnInput(const std::string& output, const std::vector<std::string>& inputs) {
  // No file is replaced when there is no output or it goes to standard output.
  if (output.empty() || output == "-") return;
  for (const std::string& input : inputs)
    if (lum::platform::SameFile(output, input))
      throw lum::platform::EFCreateError(
          "Unable to create file \"%s\": it is the same file as the input \"%s\"", output, input);
}

// A password file's first line, without its line end.
std::string ReadPassword(const std::string& file) {
  std::string text = lum::platform::ReadRegularFile(file, 64 << 10, "password file", "");
  // Stops at whichever of CR and LF comes first, so both kinds of line end are handled. Blanks are
  // kept as part of the password, and an empty file gives an empty one.
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return text;
}

// The MIME type a file name suggests, for an attachment given without one.
std::string MimeTypeOf(const std::string& file) {
  // Goes by the extension alone, in lower case and with its dot; the content is not looked at.
  // Unknown extensions get the general binary type.
  const std::string ext = lum::platform::LowerCase(lum::platform::ExtractFileExt(file));
  if (ext == ".xml") return "application/xml";
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".csv") return "text/csv";
  if (ext == ".txt") return "text/plain";
  if (ext == ".json") return "application/json";
  return "application/octet-stream";
}

// PNG or SVG pages through the picture exporter: NAME-00n.EXT per page of
// --pages (every page without it). A failure, or a page range past the last
// page (a usage error), takes away the pages already written.
void RenderPictures(const RenderOptions& o, lum::report::TLumCustomReport& rep,
                    const std::function<void(lum::report::TLumReportCustomPage&)>& onPage) {
  using lum::raster::TLumReportExportRaster;
  // The format, name, resolution and filter must all be set before RunAndRenderReport, which does
  // the writing.
  PageExporter<TLumReportExportRaster> exporter(onPage);
  exporter.SetFormat(o.format == "png" ? lum::raster::TRasterFormat::PNG
                                       : lum::raster::TRasterFormat::SVG);
  exporter.SetFileName(o.output);
  exporter.SetDPI(o.dpi);
  // Without --pages the filter is left unset. The lambda refers to o, which outlives the exporter.
  if (!o.pages.empty())
    exporter.PageFilter = [&o](int page) {
      // With 1-3,10- pages 1 to 3 pass by the first range, and page 10 and later by the second,
      // whose end of 0 means no upper limit.
      for (const auto& [first, last] : o.pages)
        if (page >= first && (last == 0 || page <= last)) return true;
      return false;
    };
  try {
    // The name of page 1 stands in for all of them, so a bad output path fails before the layout
    // work starts.
    lum::platform::CheckOutputPath(TLumReportExportRaster::PageFileName(o.output, 1));
    rep.RunAndRenderReport(&exporter);
    // The page count is known only after the run, so this check comes last. max covers open
    // ranges: "10-" is (10,0) and asks for page 10, which a report of 7 pages refuses.
    for (const auto& [first, last] : o.pages)
      if (std::max(first, last) > exporter.PageCount())
        throw lum::cli::UsageError("--pages: the report has " +
                                   std::to_string(exporter.PageCount()) + " pages, asked for " +
                                   std::to_string(std::max(first, last)));
  } catch (...) {
    // Catches the usage error thrown just above as well as failures of the run, then passes the
    // same exception on.
    exporter.RemoveWrittenFiles();
    throw;
  }
}

int Render(const RenderOptions& o) {
  using namespace lum;
  // Passwords first: a wrong password file fails before any work is done.
  std::shared_ptr<const pdf::TPDFEncryption> encryption;
  // Stays null without --encrypt, and that null is handed to SetEncryption as it is. One shared
  // object serves every file of a burst.
  if (o.encrypt)
    encryption = std::make_shared<pdf::TPDFEncryption>(
        ReadPassword(o.userPasswordFile),
        o.ownerPasswordFile.empty() ? std::string() : ReadPassword(o.ownerPasswordFile),
        o.permissions);
  // Attachments too: a missing one fails before the run.
  std::vector<std::string> attachmentBytes;
  // Entry k belongs to o.attachments[k]; the code that adds the attachments relies on the two
  // lists having the same order and length.
  for (const auto& at : o.attachments)
    attachmentBytes.push_back(
        platform::ReadRegularFile(at.file, int64_t{256} << 20, "attachment", ""));
  // Only a path that does not exist at all gets the "not found" message; a folder or another
  // special file goes to CheckRegularFile.
  if (!IsFile(o.design)) {
    if (!platform::FileExists(o.design) && !IsDir(o.design))
      throw platform::Exception("Design file not found: %s", o.design);
    platform::CheckRegularFile(o.design, "design file");
  }
  std::vector<std::string> fontDirs = o.fonts;
  // The local "fonts" folder is used only when no --fonts was given, and its absence is no error.
  // A folder named on the command line must exist.
  if (fontDirs.empty() && IsDir("fonts")) fontDirs.push_back("fonts/");
  for (const std::string& dir : fontDirs)
    if (!IsDir(dir)) throw platform::Exception("Font folder not found: %s", dir);
  platform::CheckOutputPath(o.output);
  if (o.dumpLayout != "-") platform::CheckOutputPath(o.dumpLayout);

  // Released in reverse order: report, then the data sources.
  report::TLumReportSources sources;
  auto rep = std::make_unique<report::TLumCustomReport>(nullptr);
  // The design has to be loaded before Bind below, which matches the data names to its pages and
  // bands.
  app::LoadReportDesign(*rep, o.design);
  for (const auto& [name, location] : o.data) {
    std::string sql;
    // The loop does not stop at a match, so the last --sql for a name wins. A source without one
    // gets an empty query.
    for (const auto& [n, q] : o.sql)
      if (n == name) sql = q;
    sources.Add(name, location, sql);
  }
  sources.SetParams(o.params);
  for (const std::string& link : o.links) sources.Link(link);
  sources.Bind(*rep);
  // Fills the shared font cache, which the fallback lookup and InputFiles below both read.
  for (const std::string& dir : fontDirs) app::AddFontFolder(dir);
  if (!o.fallbackFonts.empty()) {
    // The command line's fallback fonts come before the design's own.
    for (const std::string& name : o.fallbackFonts)
      if (!fonts::gTTFontCache().FindFont(name))
        throw platform::Exception("Fallback font not found in the font folders: %s", name);
    // With A and B on the command line and C in the design the order is A, B, C. Only the command
    // line's names are looked up in the cache first.
    std::vector<std::string> list = o.fallbackFonts;
    list.insert(list.end(), rep->FallbackFonts().begin(), rep->FallbackFonts().end());
    rep->SetFallbackFonts(std::move(list));
  }

  // Both outputs are written into unnamed files first and put in place
  // together at the end, after both succeeded: a failed run leaves neither.
  const std::vector<std::string> inputs = InputFiles(o);
  CheckNotAnInput(o.output, inputs);
  if (o.dumpLayout != "-") CheckNotAnInput(o.dumpLayout, inputs);
  if (o.burst.Active()) {
    // The same PDF settings for every burst's file.
    lum::cli::BurstExport burstExport;
    // These lambdas hold references to Render's locals. That works because RenderBursts is called,
    // and has returned, before Render ends.
    burstExport.setup = [&](pdf::TLumReportExportPDF& exporter) {
      exporter.SetPDFAPart(o.pdfa);
      exporter.SetShowOutline(o.outline);
      // Starts from the exporter's own options and only adds to them, so its defaults stay on.
      pdf::TPDFOptions options = exporter.Options();
      if (o.compress) {
        options.Include(pdf::poCompressText);
        options.Include(pdf::poCompressFonts);
        options.Include(pdf::poCompressImages);
      }
      if (o.subset) options.Include(pdf::poSubsetFont);
      exporter.SetOptions(options);
    };
    burstExport.finish = [&](pdf::TPDFDocument& document) {
      document.SetEncryption(encryption);
      for (size_t k = 0; k < o.attachments.size(); ++k) {
        const auto& at = o.attachments[k];
        // The bytes are copied here and not moved, because finish may run for several documents
        // and each needs them.
        document.AddAttachment(platform::ExtractFileName(at.file), attachmentBytes[k],
                               at.mime.empty() ? MimeTypeOf(at.file) : at.mime, at.relationship);
      }
    };
    // The output names of a burst depend on the data, so the input check is passed along as a
    // callback for the paths as they become known. The result is returned directly; the
    // single-file code below is not run.
    return lum::cli::RenderBursts(o.burst, o.output, *rep, sources, burstExport,
                                  [&](const std::string& path) { CheckNotAnInput(path, inputs); });
  }
  // Stays null for pictures and for a run that only dumps the layout; the branches below test it.
  std::unique_ptr<platform::TOutputFile> pdfOut;
  if (!o.output.empty() && o.format == "pdf")
    pdfOut = std::make_unique<platform::TOutputFile>(o.output);
  std::unique_ptr<platform::TOutputFile> dumpOut;
  if (!o.dumpLayout.empty() && o.dumpLayout != "-")
    dumpOut = std::make_unique<platform::TOutputFile>(o.dumpLayout);

  int pages = 0;
  // Progress goes to standard error, so a PDF or a layout sent to standard output is not mixed
  // with it.
  const lum::cli::ProgressStyle style = lum::cli::ProgressStyleFor(STDERR_FILENO);
  const bool progress = style.show;
  std::string dumpText;
  // Shared by all three kinds of run through PageExporter. pages serves as the number in the dump,
  // the progress count and the final total, so it is raised before anything else.
  auto onPage = [&](report::TLumReportCustomPage& page) {
    ++pages;
    if (!o.dumpLayout.empty()) {
      std::ostringstream text;
      report::DumpRenderedPage(page, pages, text);
      // A null dumpOut here means the dump goes to standard output, as an empty dumpLayout was
      // ruled out above.
      if (dumpOut)
        dumpOut->WriteString(text.str());
      else
        std::cout << text.str();
    }
    if (progress && pages % 100 == 0)
      std::cerr << lum::cli::ProgressText(style, pages) << std::flush;
  };
  if (o.format != "pdf") {
    RenderPictures(o, *rep, onPage);
  } else if (pdfOut) {
    PageExporter<pdf::TLumReportExportPDF> exporter(onPage);
    exporter.SetFileName(o.output);
    // Saving is left to the code below, since the encryption and the attachments have to be put on
    // the finished document before it is written.
    exporter.SetAutoSave(false);
    exporter.SetPDFAPart(o.pdfa);
    exporter.SetShowOutline(o.outline);
    pdf::TPDFOptions options = exporter.Options();
    if (o.compress) {
      options.Include(pdf::poCompressText);
      options.Include(pdf::poCompressFonts);
      options.Include(pdf::poCompressImages);
    }
    if (o.subset) options.Include(pdf::poSubsetFont);
    exporter.SetOptions(options);
    rep->RunAndRenderReport(&exporter);
    if (exporter.Document()) {
      exporter.Document()->SetEncryption(encryption);
      for (size_t k = 0; k < o.attachments.size(); ++k) {
        const auto& at = o.attachments[k];
        // The bytes are moved, not copied as in a burst: this is their last use, and an attachment
        // can be large.
        exporter.Document()->AddAttachment(
            platform::ExtractFileName(at.file), std::move(attachmentBytes[k]),
            at.mime.empty() ? MimeTypeOf(at.file) : at.mime, at.relationship);
      }
      exporter.Document()->SaveToStream(*pdfOut);
    }
  } else {
    // Runs the layout with the plain exporter, so the pages still reach onPage for the dump
    // although no document is built.
    PageExporter<report::TLumReportExporter> exporter(onPage);
    rep->RunAndRenderReport(&exporter);
  }
  // Flushing shows write errors that buffering had hidden. The throw comes before the commits, so
  // a broken standard output also keeps the PDF from being put in place.
  if (o.dumpLayout == "-" && !(std::cout << std::flush))
    throw platform::EWriteError("Cannot write the layout to standard output");
  if (dumpOut) dumpOut->Commit();
  if (pdfOut) pdfOut->Commit();
  if (progress) {
    std::cerr << lum::cli::ProgressText(style, pages);
    // A PDF sent to standard output has no file name worth reporting, so only the page count is
    // shown.
    if (pdfOut && !pdfOut->IsStandardOutput()) std::cerr << " written to " << o.output;
    std::cerr << "\n";
  }
  return 0;
}

int RunRender(const lum::cli::Args& args) {
  // Outside the try, so mistakes in the arguments reach the caller as usage errors and do not
  // become an exit code of 1 here.
  RenderOptions o = ParseArgs(args);
  try {
    return Render(o);
  } catch (const lum::cli::UsageError&) {
    // Handlers are tried in order, so this one has to stand before the general one.
    throw;  // a page range past the last page
  } catch (const std::exception& e) {
    std::cerr << lum::cli::ErrorLine(e) << "\n";
    return 1;
  }
}

}  // namespace

// The help text is separate from ParseArgs; a new option has to be added in both places.
LUM_CLI_COMMAND(
    "render",
    "  render --design FILE.json --data NAME=LOCATION [--data NAME=LOCATION]...\n"
    "         [--sql NAME=QUERY|@FILE]... [--param NAME=VALUE]... [--link D.FIELD=M.FIELD]...\n"
    "         [--fonts DIR]... [--fallback-font NAME]... -o OUT.pdf|- [--compress] [--subset]\n"
    "         [--dump-layout FILE|-]\n"
    "         [--outline] [--pdfa 2b|3b] [--attach FILE[:MIME[:RELATIONSHIP]]]...\n"
    "         [--encrypt --user-password-file FILE\n"
    "          [--owner-password-file FILE] [--permissions print,copy,modify]]\n"
    "         [--burst-by EXPR -o 'DIR/{value}.pdf' [--manifest FILE [--resume]]\n"
    "          [--shard I/N | --shard env [--shard-count N]]]\n"
    "                    lay out a design over named data (TABLE.dbf, FILE.csv,\n"
    "                    sqlite:FILE.db[?table=T], postgresql://...) and write the PDF\n"
    "         [--format pdf|png|svg] [--dpi N] [--pages 1-3,7]\n"
    "                    or pictures: one NAME-00n.png or .svg per page of -o NAME.png",
    RunRender);
