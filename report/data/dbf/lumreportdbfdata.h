// A DBF table as report data that can be limited to its master's records.
//
// Without a link it is the dataset source over the table. With a link of one
// key field, when the table has an index tag whose expression is that field
// (neither unique nor descending), the tag becomes the table's order and
// each master record sets a range of that one key on it: only the master's
// records are visited, in record order within the key. Otherwise (several
// key fields, or no such tag) the table is scanned once and the record
// numbers of each key are kept in memory; each master record then visits
// its own records in record order. The table itself is never changed.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "dbf/dbf_dbftable.h"
#include "report/data/lumreportdb.h"
#include "report/data/rows/lumreportrowdata.h"

namespace lum::report {

class TLumReportDbfData : public TLumReportDatasetData, public ILumReportLinkable {
 public:
  explicit TLumReportDbfData(platform::TComponent* owner);
  ~TLumReportDbfData() override;
  const char* ClassName() const override { return "TLumReportDbfData"; }

  // The table (not owned); also the dataset.
  dbf::TDbfTable* Table() const { return FTable; }
  void SetTable(dbf::TDbfTable* table);
  void SetLink(TLumReportLink link) override;
  // After an open with a link: the index tag that serves it ("" when the
  // key is indexed in memory).
  const std::string& LinkTag() const { return FLinkTag; }

 protected:
  void DoOpen() override;
  void DoFirst() override;
  void DoNext() override;
  void DoClose() override;
  bool DoEOF() override;

 private:
  void Start();
  void BuildIndex();
  std::optional<std::string> RangeKey(const platform::TVariant& v) const;

  dbf::TDbfTable* FTable = nullptr;
  TLumReportLink FLink;
  std::string FLinkTag;
  bool FPlanned = false;
  bool FIndexed = false;
  std::unordered_map<std::string, std::vector<int>> FIndex;
  const std::vector<int>* FMatches = nullptr;
  size_t FMatchPos = 0;
  bool FNone = false;  // the master's key is null or not in the table
};

}  // namespace lum::report
