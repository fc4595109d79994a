// lumreport: render banded report designs to PDF, PNG or SVG from another
// C++ program.
//
//   #include <lumreport/lumreport.h>
//
//   lumreport::Report report = lumreport::Report::fromFile("orders.json");
//   report.bindData("Orders", "orders.dbf");      // DBF, CSV, sqlite:, postgresql:
//   lumreport::addFontFolder("fonts/");
//   lumreport::RenderOptions options;
//   options.compress = true;
//   options.progress = [](int pages) { return pages < 1000; };  // false cancels
//   report.render("orders.pdf", options);
//
//   options.format = "png";                        // or "svg"
//   options.dpi = 150;
//   options.pages = {{1, 3}, {7, 7}};              // pages 1-3 and 7
//   report.render("orders.png", options);         // orders-001.png, ...
//
// Everything the library raises is lumreport::Error; its what() is the one
// line the lumreport command prints for the same failure. A file written by
// render() appears only when the whole document was written: a failed or
// cancelled run leaves no file behind (an older file stays as it was; the
// pictures of pages already written are taken away).
//
// Threads: the font cache and the registries are process-wide; use the
// library from one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lumreport {

// The library's version, "MAJOR.MINOR.PATCH".
std::string version();

// Every failure of the library: a design that cannot be read, data that
// cannot be opened, a font that is missing, an output that cannot be
// written, a run stopped by its progress callback.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& line, bool cancelled = false)
      : std::runtime_error(line), cancelled_(cancelled) {}
  // True when the progress callback stopped the run.
  bool cancelled() const { return cancelled_; }

 private:
  bool cancelled_;
};

// A calendar date and time of day (no time zone), for date-time fields.
struct DateTime {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// One field value of a caller's row; std::monostate is null.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, DateTime>;

enum class FieldType { Text, Boolean, Integer, Float, DateTime };

struct Field {
  std::string name;
  FieldType type = FieldType::Text;
};

// A caller's own data: an adapter over any dataset. The run calls
// rewind() before it reads the rows (again for every pass or master record)
// and next() until it returns false; `row` holds one value per field.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual std::vector<Field> fields() = 0;
  virtual void rewind() = 0;
  virtual bool next(std::vector<Value>& row) = 0;
};

// Rows pushed by the caller: the producer calls push() once per row each
// time the run starts reading the source.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void push(std::vector<Value> row) = 0;
};
using RowProducer = std::function<void(RowSink&)>;

struct RenderOptions {
  // Output kind, in any letter case: "pdf" (one document), "png" or "svg"
  // (one picture per page, NAME-001.png, NAME-002.png, ... for the path
  // NAME.png; a file name only, not a stream).
  std::string format = "pdf";
  // PDF only:
  bool compress = false;  // deflate text, fonts and pictures
  bool subset = false;    // embed only the glyphs used
  bool outline = false;   // show the outline (bookmarks) when the file opens
  // A fixed creation time (seconds since 1970-01-01 UTC) for reproducible
  // bytes; unset: the environment's SOURCE_DATE_EPOCH, else the clock.
  std::optional<std::int64_t> creationTime;
  // PNG and SVG only: pixels per inch of a PNG page (1..4800), and the pages
  // written as inclusive ranges of page numbers from 1 (a last page of 0:
  // to the end; empty: every page). A range past the report's last page
  // is an Error.
  int dpi = 96;
  std::vector<std::pair<int, int>> pages;
  // Called after every finished page with the count of pages done; returning
  // false stops the run with an Error whose cancelled() is true.
  std::function<bool(int pagesDone)> progress;
};

// Adds a folder of TrueType/OpenType fonts to the process-wide font search
// path (a folder added before changes nothing).
void addFontFolder(const std::string& folder);

// A design with its data. Movable, not copyable.
class Report {
 public:
  Report();
  ~Report();
  Report(Report&&) noexcept;
  Report& operator=(Report&&) noexcept;
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  static Report fromFile(const std::string& path);
  // `name` is used in messages in place of a file name.
  static Report fromString(const std::string& json, const std::string& name = "design");

  // Replaces the design (data already bound stays bound).
  void loadFile(const std::string& path);
  void loadString(const std::string& json, const std::string& name = "design");

  // Binds data by the name pages and bands give it. Locations: TABLE.dbf,
  // FILE.csv[?delimiter=;&types=COL:integer], FILE.tsv,
  // sqlite:FILE.db[?table=T], postgresql://... (`query` is the SQL text of
  // an SQL source, or @FILE to read it from a file).
  void bindData(const std::string& name, const std::string& location,
                const std::string& query = "");
  // Binds the caller's own data.
  void bindSource(const std::string& name, std::unique_ptr<RowSource> source);
  void bindRows(const std::string& name, std::vector<Field> fields, RowProducer producer);
  // Binds one DBF table the way the sample window's button does: to the
  // bands "DataHeaderBand1" and "DataBand1" and every band naming the same
  // data, so formulas name its fields without a prefix.
  void bindMainTable(const std::string& dbfPath);
  // Limits the detail's rows to those whose detailField equals the master's
  // current masterField (call again for keys of several fields).
  void link(const std::string& detail, const std::string& detailField, const std::string& master,
            const std::string& masterField);
  // A :NAME parameter of SQL sources, also a text variable of the report.
  void setParameter(const std::string& name, const std::string& value);
  // Receives what a run worked around without failing (standard error when
  // not set).
  void onWarning(std::function<void(const std::string&)> handler);

  // Runs the report and writes it to `path` (empty: the program's name with
  // the format's extension in the current directory). Returns the number of
  // pages of the report.
  int render(const std::string& path, const RenderOptions& options = {});
  // Runs the report and writes it to `out` (PDF only).
  int render(std::ostream& out, const RenderOptions& options = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumreport
