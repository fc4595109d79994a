// `lumreport dbf info FILE [--json]` and `lumreport dbf dump FILE [--json]
// [--deleted]`: look into a DBF table from the command line.
#include <iostream>

#include "cli/command.h"
#include "dbf/dbf_dump.h"

namespace {

int RunDbf(const lum::cli::Args& args) {
  if (args.empty()) throw lum::cli::UsageError("missing dbf subcommand");
  const std::string& sub = args[0];
  if (sub != "info" && sub != "dump")
    throw lum::cli::UsageError("unknown dbf subcommand '" + sub + "'");
  std::string file;
  bool json = false, deleted = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--deleted" && sub == "dump") {
      deleted = true;
    } else if (!a.empty() && a[0] == '-') {
      throw lum::cli::UsageError("unknown option '" + a + "'");
    } else if (file.empty()) {
      file = a;
    } else {
      throw lum::cli::UsageError("more than one file given");
    }
  }
  if (file.empty()) throw lum::cli::UsageError("missing FILE");
  try {
    if (sub == "info") {
      lum::dbf::DbfInfo(file, json, std::cout);
    } else {
      lum::dbf::TDbfDumpOptions o;
      o.json = json;
      o.showDeleted = deleted;
      lum::dbf::DbfDump(file, o, std::cout);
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
                "  dbf info FILE [--json]             header and fields of a DBF table\n"
                "  dbf dump FILE [--json] [--deleted] records of a DBF table with typed values",
                RunDbf);
