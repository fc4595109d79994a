// Report data sources by name and location, the way `lumreport render`
// names them, and the plain C++ way to bind them to a report.
//
// Locations:
//   TABLE.dbf                       a DBF table
//   FILE.csv[?delimiter=;&types=A:integer,B:text]
//                                   a CSV file (also .tsv, tab-separated by
//                                   default, and .txt); "tab" names the tab
//   sqlite:FILE.db[?table=NAME]     an SQLite database, with the query given
//                                   separately or every row of one table
//   postgresql://... or postgres://... or a key=value connection string
//   after "postgresql:"             a PostgreSQL database (the query given
//                                   separately)
// A location that names an existing file is taken whole, so a file name
// may hold '?'.
//
//   TLumReportSources sources;
//   sources.Add("Orders", "orders.csv");
//   sources.Add("Customers", "sqlite:shop.db", "SELECT * FROM customers");
//   sources.Link("Orders", "CUSTID", "Customers", "ID");
//   sources.Bind(report);  // before the run; `sources` outlives it
//
// Errors: platform::Exception with one line naming the source. No message
// shows a password from a connection string (RedactLocation,
// lumreportrowdata.h).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "report/data/lumreportdb.h"
#include "report/data/rows/lumreportrowdata.h"
#include "report/model/lumreport.h"

namespace lum::dbf {
class TDbfTable;
}

namespace lum::report {

// A query text: "@FILE" reads the file; trailing semicolons are dropped.
std::string ReadQueryText(const std::string& text);

class TLumReportSources {
 public:
  TLumReportSources();
  ~TLumReportSources();
  TLumReportSources(const TLumReportSources&) = delete;
  TLumReportSources& operator=(const TLumReportSources&) = delete;

  // Creates the source `name` over `location` (see above); `sql` is the
  // query of an SQL source (ReadQueryText is applied).
  TLumReportData& Add(const std::string& name, const std::string& location,
                      const std::string& sql = "");
  // Takes a source made in C++ (its name is its binding name).
  TLumReportData& Add(std::unique_ptr<TLumReportData> source);
  // Values of :NAME parameters of SQL sources; also report variables.
  void SetParams(TLumReportParams params) { FParams = std::move(params); }
  // One key field of a detail and the master field that gives its value;
  // several calls for one pair build a key of several fields.
  void Link(const std::string& detail, const std::string& detailField, const std::string& master,
            const std::string& masterField);
  // "Detail.FIELD=Master.FIELD".
  void Link(const std::string& spec);

  TLumReportData* Find(const std::string& name) const;

  // After Bind: the links whose master has `standIn`'s name read their key
  // values from `standIn` instead (a source made in the master's place, such
  // as a view over some of its records; not owned, outlives the run).
  void RelinkMaster(TLumReportData& standIn);

  // Gives the SQL sources their parameters, sets the links, adds the
  // parameters to the report as text variables (a variable of the design
  // with the same name takes the value), and binds every source by name:
  // a source that no page or band takes is an error.
  void Bind(TLumCustomReport& report);

 private:
  struct TLinkSpec {
    std::string Detail, DetailField, Master, MasterField;
  };
  std::vector<std::unique_ptr<dbf::TDbfTable>> FTables;
  std::vector<std::unique_ptr<TLumReportData>> FSources;
  TLumReportParams FParams;
  std::vector<TLinkSpec> FLinks;
};

}  // namespace lum::report
