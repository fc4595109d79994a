// lumreport render: runs a design over named data and writes the PDF.
//
//   lumreport render --design FILE.json --data NAME=LOCATION [--data ...]
//                    [--sql NAME=QUERY|@FILE]... [--param NAME=VALUE]...
//                    [--link Detail.FIELD=Master.FIELD]...
//                    [--fonts DIR]... -o OUT.pdf [--compress] [--subset]
//                    [--dump-layout FILE|-]
//
// Locations are DBF tables, CSV files and SQL databases
// (report/data/sources/lumreportsources.h). Every data source is bound by
// name to the pages and bands whose data name matches. Any failure prints one line on standard error, exits with 1 and
// leaves no PDF behind.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <type_traits>
#include <vector>

#include "app/driver.h"
#include "cli/command.h"
#include "pdf/export/lumreportpdfexport.h"
#include "report/data/lumreportdb.h"
#include "report/data/sources/lumreportsources.h"
#include "report/engine/lumreportdump.h"
#include "report/model/lumreport.h"

namespace {

struct RenderOptions {
  std::string design;
  std::vector<std::pair<std::string, std::string>> data;  // name, location
  std::vector<std::pair<std::string, std::string>> sql;   // name, query
  std::vector<std::pair<std::string, std::string>> params;
  std::vector<std::string> links;
  std::vector<std::string> fonts;
  std::string output;
  std::string dumpLayout;
  bool compress = false;
  bool subset = false;
};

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
  auto value = [&](size_t& i) -> const std::string& {
    if (i + 1 >= args.size()) throw lum::cli::UsageError(args[i] + " needs a value");
    return args[++i];
  };
  auto pair = [&](size_t& i, const char* form) {
    const std::string option = args[i];
    const std::string& v = value(i);
    size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0 || (eq + 1 == v.size() && option != "--param"))
      throw lum::cli::UsageError(option + " takes " + form + ", got '" + v + "'");
    return std::make_pair(v.substr(0, eq), v.substr(eq + 1));
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--design") {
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
    } else if (a == "-o" || a == "--output") {
      o.output = value(i);
    } else if (a == "--dump-layout") {
      o.dumpLayout = value(i);
    } else if (a == "--compress") {
      o.compress = true;
    } else if (a == "--subset") {
      o.subset = true;
    } else {
      throw lum::cli::UsageError("unknown argument '" + a + "'");
    }
  }
  if (o.design.empty()) throw lum::cli::UsageError("--design is required");
  for (const auto& [name, query] : o.sql) {
    bool given = false;
    for (const auto& d : o.data) given = given || d.first == name;
    if (!given) throw lum::cli::UsageError("--sql " + name + ": no --data " + name + "=...");
  }
  if (o.output.empty() && o.dumpLayout.empty()) throw lum::cli::UsageError("-o is required");
  return o;
}

// An exporter that also tells `onPage` about every page it is given.
template <typename Base>
class PageExporter : public Base {
 public:
  explicit PageExporter(std::function<void(lum::report::TLumReportCustomPage&)> onPage)
      : Base(nullptr), FOnPage(std::move(onPage)) {}
  void BeginPages() override {
    if constexpr (!std::is_same_v<Base, lum::report::TLumReportExporter>) Base::BeginPages();
  }
  void RenderPage(lum::report::TLumReportCustomPage& page) override {
    FOnPage(page);
    Base::RenderPage(page);
  }

 private:
  std::function<void(lum::report::TLumReportCustomPage&)> FOnPage;
};

int Render(const RenderOptions& o) {
  using namespace lum;
  if (!IsFile(o.design)) throw platform::Exception("Design file not found: %s", o.design);
  std::vector<std::string> fontDirs = o.fonts;
  if (fontDirs.empty() && IsDir("fonts")) fontDirs.push_back("fonts/");
  for (const std::string& dir : fontDirs)
    if (!IsDir(dir)) throw platform::Exception("Font folder not found: %s", dir);

  // Released in reverse order: report, then the data sources.
  report::TLumReportSources sources;
  auto rep = std::make_unique<report::TLumCustomReport>(nullptr);
  app::LoadReportDesign(*rep, o.design);
  for (const auto& [name, location] : o.data) {
    std::string sql;
    for (const auto& [n, q] : o.sql)
      if (n == name) sql = q;
    sources.Add(name, location, sql);
  }
  sources.SetParams(o.params);
  for (const std::string& link : o.links) sources.Link(link);
  sources.Bind(*rep);
  for (const std::string& dir : fontDirs) app::AddFontFolder(dir);

  // The layout dump, written page by page as the run finishes them.
  std::ofstream dumpFile;
  std::ostream* dump = nullptr;
  if (o.dumpLayout == "-") {
    dump = &std::cout;
  } else if (!o.dumpLayout.empty()) {
    dumpFile.open(o.dumpLayout, std::ios::binary);
    if (!dumpFile) throw platform::Exception("Cannot write %s", o.dumpLayout);
    dump = &dumpFile;
  }
  int pages = 0;
  const bool progress = isatty(STDERR_FILENO) != 0;
  auto onPage = [&](report::TLumReportCustomPage& page) {
    ++pages;
    if (dump) report::DumpRenderedPage(page, pages, *dump);
    if (progress && pages % 100 == 0)
      std::cerr << "\rlumreport: " << pages << " pages" << std::flush;
  };
  if (!o.output.empty()) {
    PageExporter<pdf::TLumReportExportPDF> exporter(onPage);
    exporter.SetFileName(o.output);
    pdf::TPDFOptions options = exporter.Options();
    if (o.compress) {
      options.Include(pdf::poCompressText);
      options.Include(pdf::poCompressFonts);
      options.Include(pdf::poCompressImages);
    }
    if (o.subset) options.Include(pdf::poSubsetFont);
    exporter.SetOptions(options);
    rep->RunAndRenderReport(&exporter);
  } else {
    PageExporter<report::TLumReportExporter> exporter(onPage);
    rep->RunAndRenderReport(&exporter);
  }
  if (dumpFile.is_open() && !dumpFile.flush())
    throw platform::Exception("Cannot write %s", o.dumpLayout);
  if (progress) {
    std::cerr << "\rlumreport: " << pages << " pages";
    if (!o.output.empty()) std::cerr << " written to " << o.output;
    std::cerr << "\n";
  }
  return 0;
}

int RunRender(const lum::cli::Args& args) {
  RenderOptions o = ParseArgs(args);
  try {
    return Render(o);
  } catch (const std::exception& e) {
    // One line: messages that list several problems are joined, and a
    // message that already names the program is not prefixed again.
    std::string line;
    for (char c : std::string(e.what())) {
      if (c == '\r' || c == '\n') {
        if (!line.empty() && line.back() != ' ') line += ' ';
      } else {
        line += c;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.rfind("lumreport: ", 0) != 0) line = "lumreport: " + line;
    std::cerr << line << "\n";
    return 1;
  }
}

}  // namespace

LUM_CLI_COMMAND(
    "render",
    "  render --design FILE.json --data NAME=LOCATION [--data NAME=LOCATION]...\n"
    "         [--sql NAME=QUERY|@FILE]... [--param NAME=VALUE]... [--link D.FIELD=M.FIELD]...\n"
    "         [--fonts DIR]... -o OUT.pdf [--compress] [--subset] [--dump-layout FILE|-]\n"
    "                    lay out a design over named data (TABLE.dbf, FILE.csv,\n"
    "                    sqlite:FILE.db[?table=T], postgresql://...) and write the PDF",
    RunRender);
