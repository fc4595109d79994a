// The bursting part of `lumreport render`: --burst-by EXPR writes one PDF per
// run of records with the same value to the files the -o pattern names, with
// --manifest, --resume and --shard (report/burst/lumreportburst.h does the
// work; this is the command line around it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "cli/command.h"

namespace lum::pdf {
class TLumReportExportPDF;
class TPDFDocument;
}  // namespace lum::pdf

namespace lum::report {
class TLumCustomReport;
class TLumReportSources;
}  // namespace lum::report

namespace lum::cli {

struct BurstOptions {
  std::string by;        // --burst-by EXPR
  std::string manifest;  // --manifest FILE
  bool resume = false;   // --resume
  std::string shard;     // --shard I/N or env
  std::string shardCount;
  int64_t shardIndex = 0;  // resolved by CheckBurstOptions
  int64_t shardTotal = 1;
  bool Active() const { return !by.empty(); }
};

// Takes args[i] when it is one of the options above (moving i past its
// value); false for any other argument.
bool ParseBurstOption(const Args& args, size_t& i, BurstOptions& o);

// Checks the burst options against the rest of the command line and resolves
// the shard (from the environment with --shard env); raises UsageError.
void CheckBurstOptions(BurstOptions& o, const std::string& output, bool dumpLayout);

// How each burst's PDF is made: options before the run, then the finished
// document before it is saved (encryption, attachments).
struct BurstExport {
  std::function<void(pdf::TLumReportExportPDF&)> setup;
  std::function<void(pdf::TPDFDocument&)> finish;
};

// Bursts the report's main data into the files `pattern` names. `checkOutput`
// refuses a path that is one of the run's inputs. Returns the exit status;
// failures are raised.
int RenderBursts(const BurstOptions& o, const std::string& pattern, report::TLumCustomReport& rep,
                 report::TLumReportSources& sources, const BurstExport& exportSettings,
                 const std::function<void(const std::string&)>& checkOutput);

}  // namespace lum::cli
