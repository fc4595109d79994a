/*
 * Builds test tables from lists of fields, rows and indexes; both makers set up their dataset and
 * leave defining the fields, opening, filling and closing to FillTable.
 */
#include "testsupport/tables.h"

#include <filesystem>
#include <stdexcept>

#include "dbf/dbf_dbftable.h"

namespace lum::testsupport {

void FillTable(platform::TDataSet& table, const std::vector<FieldSpec>& fields,
               const std::vector<Row>& rows) {
  for (const FieldSpec& f : fields) table.FieldDefs().Add(f.name, f.type, f.size);
  table.Open();
  for (const Row& row : rows) table.AppendRecord(row);
  table.Close();
}

std::unique_ptr<platform::TMemDataset> MakeMemTable(const std::vector<FieldSpec>& fields,
                                                    const std::vector<Row>& rows) {
  auto table = std::make_unique<platform::TMemDataset>();
  FillTable(*table, fields, rows);
  return table;
}

void CreateDbfTable(const std::string& path, const std::vector<FieldSpec>& fields,
                    const std::vector<Row>& rows, const std::vector<IndexSpec>& indexes) {
  // Checked before the table object is set up, so an existing file stops the call with nothing
  // changed.
  if (std::filesystem::exists(path)) throw std::runtime_error("the table " + path + " exists");
  dbf::TDbfTable table;
  table.SetTableName(path);
  table.SetOpenMode(dbf::omAutoCreate);
  // The name, the mode and the indexes are set first because FillTable opens the table.
  for (const IndexSpec& index : indexes) {
    dbf::TDbfIndexDef& def = table.IndexDefs().Add();
    def.IndexFile = index.name;
    def.SortField = index.field;
  }
  FillTable(table, fields, rows);
}

}  // namespace lum::testsupport
