// Looking at a table's indexes from outside: the production index's tags
// with their key expressions, and the record order of a tag or .ndx file
// with an optional filter expression. Serves `lumreport dbf info` and
// `lumreport dbf dump --index TAG --filter EXPR`.
//
// Errors: EDbfError (unknown index, damaged files), EParserException (a
// filter that does not parse or does not give a boolean).
#pragma once

#include <cstdint>
#include <ostream>

#include <string>
#include <vector>
#include "dbf/dbf_dump.h"

namespace lum::dbf {

// The production index file of a table file: its name with the extension
// ".mdx" (".MDX" when the table's file name is all upper case).
std::string ProductionIndexName(const std::string& tablePath);
// File name of a .ndx index named relative to the table's directory, or as
// given when it has a directory part.
std::string IndexPathNear(const std::string& tablePath, const std::string& indexName);

// Text lines describing the production index and its tags ("Indexes: none"
// when there is none). A damaged production index is reported as a warning
// (options.onWarning) and listed as "unreadable"; it never fails the call.
void DbfIndexInfo(const std::string& tablePath, std::ostream& out,
                  const TDbfOpenOptions& options = {});
// The same as a JSON array of {"file", "tag", "expression", "descending",
// "unique", "distinct", "keyType", "keyLength"} objects (empty for a
// damaged index, with the warning).
void DbfIndexInfoJson(const std::string& tablePath, std::ostream& out,
                      const TDbfOpenOptions& options = {});

// Record numbers of the table in the order of the index: a tag of the
// production index, or a file name ending in .ndx (empty: physical order);
// restricted to records the filter accepts (empty: all). Deleted records
// come only with showDeleted.
std::vector<int32_t> DbfRecordOrder(const std::string& tablePath, const std::string& indexName,
                                    const std::string& filter, bool showDeleted,
                                    const TDbfOpenOptions& options = {});

}  // namespace lum::dbf
