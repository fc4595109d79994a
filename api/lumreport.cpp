// The public facade (include/lumreport/lumreport.h) over the report model,
// the data sources, the PDF and picture exporters and the font cache.
#include "lumreport/lumreport.h"

#include <algorithm>
#include <iostream>
#include <ostream>

#include "api/wiring.h"
#include "dbf/dbf_dbftable.h"
#include "pdf/export/lumreportpdfexport.h"
#include "platform/datetime.h"
#include "platform/outputfile.h"
#include "platform/strutils.h"
#include "raster/export/lumreportrasterexport.h"
#include "report/data/lumreportdb.h"
#include "report/data/rows/lumreportrowdata.h"
#include "report/data/sources/lumreportsources.h"
#include "report/model/lumreport.h"

#ifndef LUM_VERSION
#error "LUM_VERSION is set by the build"
#endif

namespace lumreport {

namespace {

using lum::platform::TVariant;
namespace rep = lum::report;

// Runs `fn`, turning whatever it raises into the facade's one error type.
template <typename Fn>
auto Guard(Fn&& fn) -> decltype(fn()) {
  // Errors already in the facade's form go on untouched, so the cancelled flag that RunInto sets
  // survives. Other exceptions derived from std::exception are rebuilt as an Error, with the
  // message made one line and prefixed by ErrorLine.
  try {
    return fn();
  } catch (const Error&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(lum::api::ErrorLine(e));
  }
}

// The case numbers follow the order of the alternatives in Value. If that order changes, std::get
// meets the wrong alternative and throws. Index 0 and a valueless variant both fall to the default
// and become Null.
TVariant ToVariant(const Value& v) {
  switch (v.index()) {
    case 1:
      return TVariant(std::get<bool>(v));
    case 2:
      return TVariant(std::get<std::int64_t>(v));
    case 3:
      return TVariant(std::get<double>(v));
    case 4:
      return TVariant(std::get<std::string>(v));
    case 5: {
      const DateTime& d = std::get<DateTime>(v);
      // Date and time are checked apart, so an impossible day or hour raises an error naming all
      // six numbers instead of giving a shifted date.
      lum::platform::TDateTime date = 0, time = 0;
      if (!lum::platform::TryEncodeDate(d.year, d.month, d.day, date) ||
          !lum::platform::TryEncodeTime(d.hour, d.minute, d.second, 0, time))
        throw lum::platform::Exception("Invalid date-time %d-%d-%d %d:%d:%d", d.year, d.month,
                                       d.day, d.hour, d.minute, d.second);
      // A TDateTime before day zero (1899-12-30) counts its days negatively, while the fraction
      // still runs forward within the day. Noon on 1899-12-29 has date -1 and time 0.5 and must
      // give -1.5; adding would give -0.5, which reads as noon on day zero.
      return TVariant::FromDateTime(date < 0 ? date - time : date + time);
    }
    default:
      return TVariant::Null();
  }
}

rep::TLumReportFieldKind KindOf(FieldType t) {
  switch (t) {
    case FieldType::Boolean:
      return rep::rfkBoolean;
    case FieldType::Integer:
      return rep::rfkInteger;
    case FieldType::Float:
      return rep::rfkFloat;
    case FieldType::DateTime:
      return rep::rfkDateTime;
    default:
      return rep::rfkString;
  }
}

// A caller's source as a row source of the report: rows filtered by the
// link's key when it is a linked detail.
class CallerData : public rep::TLumReportRowData {
 public:
  // Takes ownership of the source. The name given here is the one the design's bands and the links
  // refer to.
  CallerData(const std::string& name, std::unique_ptr<RowSource> source)
      : rep::TLumReportRowData(nullptr), FSource(std::move(source)) {
    SetName(name);
  }
  const char* ClassName() const override { return "TLumReportCallerData"; }

 protected:
  void DescribeColumns(std::vector<rep::TLumReportColumn>& columns) override {
    columns.clear();
    // Counted anew on each description, so that describing the columns twice doesn't double the
    // width FetchRow checks against.
    FFieldCount = 0;
    for (const Field& f : FSource->fields()) {
      columns.push_back({f.name, KindOf(f.type)});
      ++FFieldCount;
    }
  }
  // A null key means the rows are not linked and all pass. With a key, the rows are narrowed to
  // those whose link key equals FKey, which may stay empty when the key yields no value.
  void StartRows(const std::vector<TVariant>* key) override {
    FKey.reset();
    if (key) FKey = rep::LinkKeyOf(*key);
    FLinked = key != nullptr;
    FSource->rewind();
  }
  // Pulls rows until one fits the current master or the source ends. A linked detail is filtered
  // by reading the whole source on each start, so the cost grows with master rows times detail
  // rows.
  bool FetchRow(std::vector<TVariant>& row) override {
    std::vector<Value> values;
    while (true) {
      values.clear();
      if (!FSource->next(values)) return false;
      // Checked before the conversion: the key columns below index into the row without a bounds
      // check, so a short row must not get that far.
      if (values.size() != FFieldCount)
        Fail(lum::platform::Format("a row has %d values for %d fields",
                                   static_cast<int>(values.size()), static_cast<int>(FFieldCount)));
      row.clear();
      for (const Value& v : values) row.push_back(ToVariant(v));
      if (!FLinked) return true;
      std::vector<TVariant> key;
      for (int c : KeyColumns()) key.push_back(row[static_cast<size_t>(c)]);
      const auto k = rep::LinkKeyOf(key);
      // Both sides need a key value. A row without one matches no master, and a master without one
      // gets no rows, so two missing keys are not taken as equal.
      if (FKey && k && *k == *FKey) return true;
    }
  }

 private:
  std::unique_ptr<RowSource> FSource;
  size_t FFieldCount = 0;
  // Kept apart from FKey because an empty FKey alone can't tell "not linked, pass all rows" from
  // "linked, but the master has no key".
  bool FLinked = false;
  std::optional<std::string> FKey;
};

// Rows pushed by a producer, gathered on each start.
class PushedRows : public RowSource, private RowSink {
 public:
  PushedRows(std::vector<Field> fields, RowProducer producer)
      : FFields(std::move(fields)), FProducer(std::move(producer)) {}
  std::vector<Field> fields() override { return FFields; }
  // The old rows are dropped before the producer runs, since push only appends. The producer is
  // called again on every rewind, so it must be able to deliver its rows more than once.
  void rewind() override {
    FRows.clear();
    FNext = 0;
    FProducer(*this);
  }
  bool next(std::vector<Value>& row) override {
    if (FNext >= FRows.size()) return false;
    // Copied rather than moved out, so the gathered rows stay whole until the next rewind.
    row = FRows[FNext++];
    return true;
  }

 private:
  void push(std::vector<Value> row) override { FRows.push_back(std::move(row)); }
  std::vector<Field> FFields;
  RowProducer FProducer;
  std::vector<std::vector<Value>> FRows;
  size_t FNext = 0;
};

// Not derived from std::exception, so handlers for that type let it pass on its way up to RunInto,
// which turns it into an Error with the page count.
struct Cancelled {
  int pages;
};

// The PDF exporter telling the progress callback about every page.
class ProgressExporter : public lum::pdf::TLumReportExportPDF {
 public:
  // Holds a reference, not a copy: the callback must outlive the exporter. Both render methods
  // pass the one in their options, which lives until they return.
  explicit ProgressExporter(const std::function<bool(int)>& progress) : FProgress(progress) {}
  // The page is drawn and counted before the callback is asked, so the callback sees the number of
  // finished pages. Refusing at the first call therefore reports a run cancelled after 1 page.
  void RenderPage(rep::TLumReportCustomPage& page) override {
    lum::pdf::TLumReportExportPDF::RenderPage(page);
    ++FPages;
    if (FProgress && !FProgress(FPages)) throw Cancelled{FPages};
  }
  int Pages() const { return FPages; }

 private:
  const std::function<bool(int)>& FProgress;
  int FPages = 0;
};

enum class OutputKind { PDF, PNG, SVG };

// Letter case doesn't matter, so "SVG" and "svg" are the same. An unknown name raises an error and
// never falls back to PDF.
OutputKind KindOf(const std::string& format) {
  if (lum::platform::SameText(format, "pdf")) return OutputKind::PDF;
  if (lum::platform::SameText(format, "png")) return OutputKind::PNG;
  if (lum::platform::SameText(format, "svg")) return OutputKind::SVG;
  throw lum::platform::Exception("Unknown output format \"%s\" (pdf, png or svg)", format);
}

// The picture exporter telling the progress callback about every page.
class PictureExporter : public lum::raster::TLumReportExportRaster {
 public:
  PictureExporter(const RenderOptions& o, OutputKind kind)
      : TLumReportExportRaster(nullptr, kind == OutputKind::PNG ? lum::raster::TRasterFormat::PNG
                                                                : lum::raster::TRasterFormat::SVG) {
    SetDPI(o.dpi);
    // A range is first and last page, counted from 1, with last 0 meaning "to the end". So {2, 0}
    // passes, while {0, 5} and {3, 2} are refused here, before a page is drawn.
    for (const auto& [first, last] : o.pages)
      if (first < 1 || (last != 0 && last < first))
        throw lum::platform::Exception("The page range %d-%d is not a range of page numbers", first,
                                       last);
    // The filter is set only when ranges are given. It keeps its own copy of them and takes a page
    // that lies in at least one, so ranges may overlap.
    if (!o.pages.empty())
      PageFilter = [ranges = o.pages](int page) {
        for (const auto& [first, last] : ranges)
          if (page >= first && (last == 0 || page <= last)) return true;
        return false;
      };
    // The callback gets the page number the exporter reports. A false answer for page 2 ends the
    // run with "cancelled after 2 pages".
    OnPage = [progress = o.progress](int page) {
      if (progress && !progress(page)) throw Cancelled{page};
    };
  }
};

}  // namespace

std::string version() {
  return LUM_VERSION;
}

// Acts on the font cache shared by the whole process, not on a single report. A folder already on
// the search path, compared as text, is left alone.
void addFontFolder(const std::string& folder) {
  Guard([&] { lum::api::AddFontFolder(folder); });
}

// Members are released in reverse order: the report before the sources, the
// main table's data source before its table.
struct Report::Impl {
  std::unique_ptr<lum::dbf::TDbfTable> mainTable;
  std::unique_ptr<rep::TLumReportDatasetData> mainData;
  rep::TLumReportSources sources;
  rep::TLumReportParams params;
  std::function<void(const std::string&)> warning;
  std::unique_ptr<rep::TLumCustomReport> report;

  // The engine and exporters are registered before the first report object is made.
  // InitializeEngine does its work once, so each new Impl may call it.
  Impl() {
    lum::api::InitializeEngine();
    report = std::make_unique<rep::TLumCustomReport>(nullptr);
  }

  // Looks up the handler when the message comes, so one set after the table was bound still gets
  // the later warnings.
  void Warn(const std::string& text) const {
    if (warning)
      warning(text);
    else
      std::cerr << "lumreport: " << text << std::endl;
  }

  // Runs the report into the exporter.
  void RunInto(rep::TLumReportExporter& exporter) {
    // Parameters and sources are bound on every run, not when they are given. This lets a design
    // loaded after the bind calls, or a second render, find its data.
    sources.SetParams(params);
    sources.Bind(*report);
    // Bound again although bindMainTable did so already: loading another design since then has
    // replaced the report, and its bands have no source yet.
    if (mainData) lum::api::BindMainData(*report, mainData.get());
    if (warning) report->OnWarning = warning;
    try {
      report->RunAndRenderReport(&exporter);
    } catch (const Cancelled& c) {
      // The true marks the Error as cancelled, which is how callers tell a cancelled run from a
      // failed one. Guard passes it on unchanged.
      throw Error(lum::platform::Format("lumreport: the run was cancelled after %d page%s", c.pages,
                                        c.pages == 1 ? "" : "s"),
                  true);
    }
  }

  // Runs the report into the exporter's document; returns the pages.
  int Run(ProgressExporter& exporter, const RenderOptions& o) {
    // The file version of render sends pictures elsewhere before coming here, so this stops the
    // stream version, which has one stream and no file names for the pages.
    if (KindOf(o.format) != OutputKind::PDF)
      throw lum::platform::Exception(
          "The %s format writes one file per page: render it to a file name", o.format);
    // The render methods save the document themselves, to a file or a stream, so the exporter must
    // not write one of its own.
    exporter.SetAutoSave(false);
    exporter.SetShowOutline(o.outline);
    // Turns Unix seconds into days since 1899-12-30, where 25569 is 1970-01-01. For example
    // 1700000000 / 86400 is about 19675.926, giving 45244.926.
    if (o.creationTime)
      exporter.SetCreationDate(lum::platform::TDateTime(25569.0 + *o.creationTime / 86400.0));
    // Starts from the exporter's own options and only adds to them. A false compress or subset
    // leaves the exporter's setting as it is rather than switching it off.
    lum::pdf::TPDFOptions options = exporter.Options();
    if (o.compress) {
      options.Include(lum::pdf::poCompressText);
      options.Include(lum::pdf::poCompressFonts);
      options.Include(lum::pdf::poCompressImages);
    }
    if (o.subset) options.Include(lum::pdf::poSubsetFont);
    exporter.SetOptions(options);
    RunInto(exporter);
    return exporter.Pages();
  }

  // PNG or SVG pages, NAME-00n.EXT for `path` NAME.EXT; a failed or
  // cancelled run takes away the pages already written.
  int RenderPictures(const std::string& path, const RenderOptions& o, OutputKind kind) {
    // Built outside the try block: a bad range or setting raises here, before there are files to
    // take away.
    PictureExporter exporter(o, kind);
    if (!path.empty()) exporter.SetFileName(path);
    try {
      // Tests the name of page 1, such as orders-001.png for orders.png, since no file is written
      // under the plain name. An unusable place is found before the report runs.
      lum::platform::CheckOutputPath(
          lum::raster::TLumReportExportRaster::PageFileName(exporter.FileName(), 1));
      RunInto(exporter);
      // The page count is known only after the run, so this check comes last. With three pages,
      // {4, 4} fails, while {2, 0} compares 2 and passes. Throwing inside the try removes the
      // pages already written.
      for (const auto& [first, last] : o.pages)
        if (std::max(first, last) > exporter.PageCount())
          throw lum::platform::Exception("The report has %d pages, asked for page %d",
                                         exporter.PageCount(), std::max(first, last));
    } catch (...) {
      exporter.RemoveWrittenFiles();
      throw;
    }
    // Counts the pages of the report, not the files: pages {2, 0} of a three-page report write two
    // files and return 3.
    return exporter.PageCount();
  }
};

Report::Report() : impl_(Guard([] { return std::make_unique<Impl>(); })) {}
Report::~Report() = default;
// Moving hands over the Impl pointer, so the moved-from report has none and may only be assigned
// to or destroyed.
Report::Report(Report&&) noexcept = default;
Report& Report::operator=(Report&&) noexcept = default;

Report Report::fromFile(const std::string& path) {
  Report r;
  r.loadFile(path);
  return r;
}

Report Report::fromString(const std::string& json, const std::string& name) {
  Report r;
  r.loadString(json, name);
  return r;
}

// The design is read into a fresh report that takes the old one's place only on success. A failed
// load keeps the former design, and bound data, links and parameters stay in either case.
void Report::loadFile(const std::string& path) {
  Guard([&] {
    auto fresh = std::make_unique<rep::TLumCustomReport>(nullptr);
    lum::api::LoadReportDesign(*fresh, path);
    impl_->report = std::move(fresh);
  });
}

void Report::loadString(const std::string& json, const std::string& name) {
  Guard([&] {
    auto fresh = std::make_unique<rep::TLumCustomReport>(nullptr);
    lum::api::LoadReportDesignText(*fresh, json, name);
    impl_->report = std::move(fresh);
  });
}

void Report::bindData(const std::string& name, const std::string& location,
                      const std::string& query) {
  Guard([&] { impl_->sources.Add(name, location, query); });
}

void Report::bindSource(const std::string& name, std::unique_ptr<RowSource> source) {
  Guard([&] {
    // Refused here, where the data's name can be told, because CallerData calls its source without
    // a null check.
    if (!source) throw lum::platform::Exception("Data \"%s\": no source given", name);
    impl_->sources.Add(std::make_unique<CallerData>(name, std::move(source)));
  });
}

void Report::bindRows(const std::string& name, std::vector<Field> fields, RowProducer producer) {
  // Thrown outside Guard, so the prefix is written by hand. An empty producer would otherwise fail
  // only when the first rewind calls it.
  if (!producer) throw Error("lumreport: Data \"" + name + "\": no row producer given");
  bindSource(name, std::make_unique<PushedRows>(std::move(fields), std::move(producer)));
}

void Report::bindMainTable(const std::string& dbfPath) {
  Guard([&] {
    auto table = std::make_unique<lum::dbf::TDbfTable>(nullptr);
    table->SetTableName(dbfPath);
    // The run only reads the table (a read-only mount or someone else's
    // file must do).
    table->SetReadOnly(true);
    // What the table engine had to work around (a missing memo file, a
    // damaged index) is told, never fatal.
    Impl* impl = impl_.get();
    // Captures the Impl rather than the Report, because the Impl keeps its address when the Report
    // is moved. The table belongs to that Impl too.
    table->OnWarning = [impl, dbfPath](const std::string& message) {
      impl->Warn(dbfPath + ": warning: " + message);
    };
    // Opened here, so that a table that cannot be read is named.
    try {
      table->Open();
    } catch (lum::platform::Exception& e) {
      // The path is added only when the message lacks it, so it isn't named twice. The exception
      // is caught by reference and rethrown, which keeps its type and the new text.
      if (e.Message().find(dbfPath) == std::string::npos)
        e.SetMessage(dbfPath + ": " + e.Message());
      throw;
    }
    // Declared after the table, so if the binding below throws, the source is released before the
    // table it points to.
    auto data = std::make_unique<rep::TLumReportDatasetData>(nullptr);
    data->SetDataSet(table.get());
    // Bound now as well, so that a design without the two bands fails here,
    // before any other work.
    lum::api::BindMainData(*impl_->report, data.get());
    // The source is replaced before the table: on a second call the old source must go while its
    // old table still exists.
    impl_->mainData = std::move(data);
    impl_->mainTable = std::move(table);
  });
}

void Report::link(const std::string& detail, const std::string& detailField,
                  const std::string& master, const std::string& masterField) {
  Guard([&] { impl_->sources.Link(detail, detailField, master, masterField); });
}

// Each name is kept once: setting it again replaces the value in place. Names are compared
// exactly, including letter case, and the values are read at the next run.
void Report::setParameter(const std::string& name, const std::string& value) {
  for (auto& p : impl_->params)
    if (p.first == name) {
      p.second = value;
      return;
    }
  impl_->params.emplace_back(name, value);
}

// Set this before bindMainTable to receive the warnings raised while the table opens. An empty
// handler sends table warnings to standard error again.
void Report::onWarning(std::function<void(const std::string&)> handler) {
  impl_->warning = std::move(handler);
}

int Report::render(const std::string& path, const RenderOptions& options) {
  return Guard([&] {
    const OutputKind kind = KindOf(options.format);
    if (kind != OutputKind::PDF) return impl_->RenderPictures(path, options, kind);
    ProgressExporter exporter(options.progress);
    // With an empty path the PDF goes under the exporter's default file name, and that name is
    // checked like a given one.
    const std::string target = path.empty() ? exporter.FileName() : path;
    lum::platform::CheckOutputPath(target);
    // Written into an unnamed file and put in place at the end: a failed run
    // leaves no file behind.
    lum::platform::TOutputFile out(target);
    const int pages = impl_->Run(exporter, options);
    if (exporter.Document()) exporter.Document()->SaveToStream(out);
    // Comes after the last step that can fail: a cancelled run or a failed save leaves by
    // exception and never gets here.
    out.Commit();
    return pages;
  });
}

int Report::render(std::ostream& out, const RenderOptions& options) {
  return Guard([&] {
    ProgressExporter exporter(options.progress);
    const int pages = impl_->Run(exporter, options);
    // The whole PDF is gathered in memory first, so a failed or cancelled run has put nothing into
    // the caller's stream.
    std::string bytes;
    if (exporter.Document()) exporter.Document()->SaveToStream(bytes);
    // The flush is part of the check, since a buffered stream may accept the bytes and fail only
    // when they are passed on.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
      throw lum::platform::EWriteError("Cannot write the PDF to the output stream");
    return pages;
  });
}

}  // namespace lumreport
