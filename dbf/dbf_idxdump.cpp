// Index listing and ordered, filtered record numbers (see dbf_idxdump.h).
#include "dbf/dbf_idxdump.h"

#include <memory>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_dump.h"
#include "dbf/dbf_idxfile.h"
#include "dbf/dbf_parser.h"
#include "platform/format.h"
#include "platform/strutils.h"

namespace lum::dbf {

namespace {

// Opens an index read-only over an open table. The index file is given a pointer to the table, so
// callers declare the table first and it is destroyed last. A missing file raises EDbfError here.
std::unique_ptr<TIndexFile> OpenIndexFile(TDbfFile& table, const std::string& path) {
  if (!DefaultFileSystem().Exists(path)) throw EDbfError(STRING_CANNOT_OPEN_INDEX, path);
  auto idx = std::make_unique<TIndexFile>(&table);
  idx->SetFileName(path);
  idx->SetMode(pmReadOnly);
  // Looking only: a collation this engine lacks is read in byte order.
  idx->OnLocaleError = [](TLocaleError, TLocaleSolution& s) { s = lsBinary; };
  // File name, mode and locale handler have to be in place by now, since opening works with them.
  idx->Open();
  return idx;
}

bool EndsWithNdx(const std::string& name) {
  std::string u = platform::UpperCase(name);
  // Asking for more than four characters demands a name before the extension: "a.ndx" passes,
  // ".ndx" alone does not.
  return u.size() > 4 && u.compare(u.size() - 4, 4, ".NDX") == 0;
}

}  // namespace

std::string ProductionIndexName(const std::string& tablePath) {
  std::string found = FindCompanion(DefaultFileSystem(), tablePath, ".mdx");
  // Without an existing file the plain companion name is returned, so callers still have a path to
  // test or to name in an error.
  return found.empty() ? CompanionName(tablePath, ".mdx") : found;
}

std::string IndexPathNear(const std::string& tablePath, const std::string& indexName) {
  // A name with a slash is taken as a path of its own; otherwise "data/x.dbf" and "name.ndx" give
  // "data/name.ndx".
  if (indexName.find('/') != std::string::npos) return indexName;
  size_t slash = tablePath.find_last_of('/');
  return slash == std::string::npos ? indexName : tablePath.substr(0, slash + 1) + indexName;
}

namespace {

// The production index for looking at it, or nullptr when there is none or
// it cannot be read (then with a warning).
std::unique_ptr<TIndexFile> OpenProductionIndex(TDbfFile& table, const std::string& mdx,
                                                const TDbfOpenOptions& options) {
  if (!DefaultFileSystem().Exists(mdx)) return nullptr;
  try {
    return OpenIndexFile(table, mdx);
  } catch (const EDbfError& e) {
    if (options.onWarning) {
      options.onWarning(platform::Format("The index \"%s\" is not used: %s", mdx, e.what()));
    }
    return nullptr;
  }
}

}  // namespace

void DbfIndexInfo(const std::string& tablePath, std::ostream& out, const TDbfOpenOptions& options) {
  TDbfFile table;
  OpenTableForReading(table, tablePath, {options.defaultCodePage, nullptr});
  std::string mdx = ProductionIndexName(tablePath);
  // Tested here although OpenProductionIndex tests it too: its nullptr stands for both missing and
  // unreadable, and the listing words the two differently.
  if (!DefaultFileSystem().Exists(mdx)) {
    out << "Indexes:         none\n";
    return;
  }
  auto idx = OpenProductionIndex(table, mdx, options);
  if (!idx) {
    out << "Indexes:         " << mdx << " (unreadable, not used)\n";
    return;
  }
  out << "Indexes:         " << mdx << (idx->IsMdx7() ? " (dBase 7 tags)" : " (dBase IV tags)")
      << "\n";
  for (int i = 0; i < idx->TagCount(); ++i) {
    // Key type, length and expression are asked without a tag number and describe the selected
    // tag, so the selection must come first. GetFlags takes the number itself.
    idx->SetIndexName(idx->GetIndexNames()[static_cast<size_t>(i)]);
    uint8_t f = idx->GetFlags(i);
    out << platform::Format("  %-10s %c %3d  %s", idx->IndexName(), idx->GetKeyType(),
                            idx->GetKeyLen(), idx->GetExpression());
    if (f & kIndexDescending) out << "  descending";
    if (f & kIndexUnique) out << "  unique";
    if (f & kIndexDistinct) out << "  distinct";
    out << "\n";
  }
}

// Lists the same tags as DbfIndexInfo, as one JSON array. A missing and an unreadable index both
// give "[]"; the unreadable one shows only through the warning handler.
void DbfIndexInfoJson(const std::string& tablePath, std::ostream& out,
                      const TDbfOpenOptions& options) {
  TDbfFile table;
  OpenTableForReading(table, tablePath, {options.defaultCodePage, nullptr});
  std::string mdx = ProductionIndexName(tablePath);
  out << "[";
  if (auto idx = OpenProductionIndex(table, mdx, options)) {
    for (int i = 0; i < idx->TagCount(); ++i) {
      idx->SetIndexName(idx->GetIndexNames()[static_cast<size_t>(i)]);
      uint8_t f = idx->GetFlags(i);
      if (i > 0) out << ", ";
      out << "{\"file\": " << JsonQuote(mdx) << ", \"tag\": " << JsonQuote(idx->IndexName())
          << ", \"expression\": " << JsonQuote(idx->GetExpression())
          << ", \"keyType\": " << JsonQuote(std::string(1, idx->GetKeyType()))
          << ", \"keyLength\": " << idx->GetKeyLen()
          << ", \"descending\": " << ((f & kIndexDescending) ? "true" : "false")
          << ", \"unique\": " << ((f & kIndexUnique) ? "true" : "false")
          << ", \"distinct\": " << ((f & kIndexDistinct) ? "true" : "false") << "}";
    }
  }
  out << "]";
}

// Works in three steps: parse the filter, collect candidate record numbers in index or file order,
// then keep those that pass. Unlike the listings, it lets an index that cannot be opened raise its
// error, because falling back to file order would silently give a wrong order.
std::vector<int32_t> DbfRecordOrder(const std::string& tablePath, const std::string& indexName,
                                    const std::string& filter, bool showDeleted,
                                    const TDbfOpenOptions& options) {
  TDbfFile table;
  OpenTableForReading(table, tablePath, options);
  std::unique_ptr<TDbfParser> parser;
  if (!filter.empty()) {
    parser = std::make_unique<TDbfParser>(&table);
    parser->SetStringFieldMode(smAnsiTrim);
    parser->SetPartialMatch(true);
    parser->SetCaseInsensitive(false);  // as a table's filter without options
    parser->ParseExpression(filter);
    // Checked once before the loop, which reads just the logical member of each result.
    if (parser->GetResultType() != etBoolean)
      throw EParserException("The filter \"%s\" does not give a logical value.", filter);
  }
  std::vector<int32_t> order;
  std::unique_ptr<TIndexFile> idx;
  if (!indexName.empty()) {
    // A name such as "name.ndx" means an index file of its own beside the table; any other name is
    // looked up as a tag of the production index.
    std::string path = EndsWithNdx(indexName) ? IndexPathNear(tablePath, indexName)
                                              : ProductionIndexName(tablePath);
    idx = OpenIndexFile(table, path);
    if (!idx->SetIndexName(indexName)) throw EDbfError(STRING_INDEX_NOT_EXIST, indexName);
    // First stops before the first key, so the loop's first Next makes that key current and none
    // is skipped.
    idx->First();
    while (idx->Next()) order.push_back(idx->GetPhysicalRecNo());
  } else {
    const int32_t n = table.GetRecordCount();
    // Record numbers start at 1, so a table of three records gives 1, 2, 3.
    for (int32_t r = 1; r <= n; ++r) order.push_back(r);
  }
  std::vector<int32_t> out;
  // At least one byte, so that looking at rec[0] below stays within the buffer even for a record
  // size of 0.
  std::vector<uint8_t> rec(static_cast<size_t>(std::max(table.RecordSize(), 1)));
  for (int32_t r : order) {
    // Numbers from an index come from another file and need not match the table, so those without
    // a record are passed over.
    if (r <= 0 || !table.IsRecordPresent(r)) continue;
    // The buffer is reused, so after a short read it could still hold bytes of the previous
    // record.
    if (table.ReadRecord(r, rec.data()) < table.RecordSize()) continue;
    // The first byte of a DBF record is its deletion mark, with '*' for deleted. Testing it first
    // spares evaluating the filter on records that are dropped anyway.
    if (rec[0] == '*' && !showDeleted) continue;
    if (parser && !parser->ExtractFromBuffer(rec.data()).b) continue;
    out.push_back(r);
  }
  return out;
}

}  // namespace lum::dbf
