// Tables for tests and benchmarks: "a table with these fields and these
// rows", in memory or as a DBF file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dataset.h"
#include "platform/memdataset.h"
#include "platform/variant.h"

namespace lum::testsupport {

struct FieldSpec {
  std::string name;
  platform::TFieldType type;
  int size = 0;  // text fields: the width; 0 for types of a fixed size
};

// One index of a DBF table: a .ndx/.mdx tag `name` on the field `field`.
struct IndexSpec {
  std::string name;
  std::string field;
};

using Row = std::vector<platform::TVariant>;

// Adds the fields to a closed dataset, opens it, appends the rows (values in
// field order; an empty TVariant leaves the field empty) and closes it.
void FillTable(platform::TDataSet& table, const std::vector<FieldSpec>& fields,
               const std::vector<Row>& rows);

// An in-memory table with these fields and rows, closed.
std::unique_ptr<platform::TMemDataset> MakeMemTable(const std::vector<FieldSpec>& fields,
                                                    const std::vector<Row>& rows);

// Creates the DBF table `path` (which must not exist yet) at the table
// class's default level, with these fields, rows and indexes.
void CreateDbfTable(const std::string& path, const std::vector<FieldSpec>& fields,
                    const std::vector<Row>& rows, const std::vector<IndexSpec>& indexes = {});

}  // namespace lum::testsupport
