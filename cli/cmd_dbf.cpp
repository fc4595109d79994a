// `lumreport dbf info FILE [--json] [--codepage CP]` and `lumreport dbf dump
// FILE [--json] [--deleted] [--index TAG] [--filter EXPR] [--codepage CP]`:
// look into a DBF table from the command line. Info also lists the
// production index's tags; dump walks the records in the order of an index
// tag (or .ndx file) and keeps those the filter expression accepts.
// --codepage names the code page of a table without a language driver (and
// without a .cpg file); Windows-1252 otherwise. Warnings (a missing memo
// file, an unreadable index) go to standard error; the output stays clean.
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include "cli/command.h"
#include "dbf/dbf_dump.h"
#include "dbf/dbf_idxdump.h"
#include "dbf/dbf_lang.h"

namespace {

// Info with the index listing: text lines after the fields, or an
// "indexes" member added to the JSON object.
void InfoWithIndexes(const std::string& file, bool json, const lum::dbf::TDbfOpenOptions& open) {
  if (!json) {
    lum::dbf::DbfInfo(file, false, std::cout, open);
    lum::dbf::DbfIndexInfo(file, std::cout, open);
    return;
  }
  std::ostringstream info, idx;
  lum::dbf::DbfInfo(file, true, info, open);
  lum::dbf::DbfIndexInfoJson(file, idx, open);
  std::string text = info.str();
  size_t close = text.find_last_of('}');
  if (close == std::string::npos) {
    std::cout << text;
    return;
  }
  std::cout << text.substr(0, close) << ", \"indexes\": " << idx.str() << text.substr(close);
}

// Dump in an index's order and/or filtered: the full dump (deleted records
// included) is cut into one piece per record and the pieces are written in
// the order DbfRecordOrder gives.
void DumpOrdered(const std::string& file, const lum::dbf::TDbfDumpOptions& options,
                 const std::string& index, const std::string& filter) {
  std::vector<int32_t> order =
      lum::dbf::DbfRecordOrder(file, index, filter, options.showDeleted, options.open);
  lum::dbf::TDbfDumpOptions all = options;
  all.showDeleted = true;
  all.open.onWarning = nullptr;  // told once, by the walk above
  std::ostringstream dump;
  lum::dbf::DbfDump(file, all, dump);
  std::map<int32_t, std::string> pieces;
  std::istringstream lines(dump.str());
  std::string line;
  int32_t current = 0;
  while (std::getline(lines, line)) {
    if (options.json) {
      pieces[++current] = line + "\n";
    } else {
      if (line.rfind("Record ", 0) == 0) current = std::atoi(line.c_str() + 7);
      pieces[current] += line + "\n";
    }
  }
  for (int32_t r : order) std::cout << pieces[r];
}

int RunDbf(const lum::cli::Args& args) {
  if (args.empty()) throw lum::cli::UsageError("missing dbf subcommand");
  const std::string& sub = args[0];
  if (sub != "info" && sub != "dump")
    throw lum::cli::UsageError("unknown dbf subcommand '" + sub + "'");
  std::string file;
  bool json = false, deleted = false;
  std::string index, filter;
  lum::dbf::TDbfOpenOptions open;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--deleted" && sub == "dump") {
      deleted = true;
    } else if ((a == "--index" || a == "--filter") && sub == "dump") {
      if (i + 1 >= args.size()) throw lum::cli::UsageError("missing value of '" + a + "'");
      (a == "--index" ? index : filter) = args[++i];
    } else if (a == "--codepage") {
      if (i + 1 >= args.size()) throw lum::cli::UsageError("missing value of '" + a + "'");
      open.defaultCodePage = lum::dbf::CodePageFromName(args[++i]);
      if (open.defaultCodePage == 0 || !lum::dbf::CodePageInstalled(open.defaultCodePage))
        throw lum::cli::UsageError("unknown code page '" + args[i] + "'");
    } else if (!a.empty() && a[0] == '-') {
      throw lum::cli::UsageError("unknown option '" + a + "'");
    } else if (file.empty()) {
      file = a;
    } else {
      throw lum::cli::UsageError("more than one file given");
    }
  }
  if (file.empty()) throw lum::cli::UsageError("missing FILE");
  open.onWarning = [&file](const std::string& message) {
    std::cerr << "lumreport dbf: " << file << ": warning: " << message << "\n";
  };
  try {
    if (sub == "info") {
      InfoWithIndexes(file, json, open);
    } else {
      lum::dbf::TDbfDumpOptions o;
      o.json = json;
      o.showDeleted = deleted;
      o.open = open;
      if (index.empty() && filter.empty()) {
        lum::dbf::DbfDump(file, o, std::cout);
      } else {
        DumpOrdered(file, o, index, filter);
      }
    }
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "lumreport dbf: " << file << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

LUM_CLI_COMMAND("dbf",
                "  dbf info FILE [--json] [--codepage CP]\n"
                "                                     header and fields of a DBF table\n"
                "  dbf dump FILE [--json] [--deleted] [--index TAG] [--filter EXPR]\n"
                "           [--codepage CP]           records of a DBF table with typed values,\n"
                "                                     in an index's order, filtered; CP is the\n"
                "                                     code page of a table without a language\n"
                "                                     driver (default 1252)",
                RunDbf);
