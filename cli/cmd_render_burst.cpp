/*
 * Maps the burst options of the command line onto the settings of a TLumReportBurst and exports a
 * PDF for each target it hands out. The order of calls matters: ParseBurstOption stores raw text,
 * CheckBurstOptions validates it and resolves shardIndex and shardTotal, and RenderBursts uses
 * those numbers without testing them again. A malformed command line or shard environment raises
 * UsageError, which main turns into exit status 2.
 */
#include "cli/cmd_render_burst.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "pdf/export/lumreportpdfexport.h"
#include "pdf/lumpdf.h"
#include "platform/exceptions.h"
#include "report/burst/lumreportburst.h"
#include "report/data/sources/lumreportsources.h"
#include "report/model/lumreport.h"

namespace lum::cli {

namespace {

// A whole number 0 <= n <= 10^9 of decimal digits, or -1.
int64_t Count(const std::string& text) {
  // Ten digits at most keep n below 10^10, far from overflowing int64_t; the last line then lowers
  // the limit to 10^9. Leading zeros count towards the length, so "007" is 7 but eleven digits are
  // refused whatever their value.
  if (text.empty() || text.size() > 10) return -1;
  int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n <= 1000000000 ? n : -1;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable and an empty one both come back as "", so callers test empty() for either
  // case.
  return v ? v : "";
}

// An unset variable is refused like any other text that is not a count, so a variable that may be
// missing has to be tested with Env first.
int64_t EnvCount(const char* name) {
  const std::string v = Env(name);
  const int64_t n = Count(v);
  if (n < 0) throw UsageError(std::string("--shard env: ") + name + " is '" + v + "', not a count");
  return n;
}

// Counts pages by overriding the call that renders each one; RenderBursts hands the total to the
// burst's target once the run is over.
class CountingPDFExporter : public pdf::TLumReportExportPDF {
 public:
  CountingPDFExporter() : pdf::TLumReportExportPDF(nullptr) {}
  void RenderPage(report::TLumReportCustomPage& page) override {
    ++Pages;
    pdf::TLumReportExportPDF::RenderPage(page);
  }
  int Pages = 0;
};

}  // namespace

bool ParseBurstOption(const Args& args, size_t& i, BurstOptions& o) {
  const std::string& a = args[i];
  // Moves i onto the value, so the caller's own loop step then goes on to the next option.
  auto value = [&]() -> const std::string& {
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    return args[++i];
  };
  if (a == "--burst-by")
    o.by = value();
  else if (a == "--manifest")
    o.manifest = value();
  else if (a == "--resume")
    o.resume = true;
  else if (a == "--shard")
    o.shard = value();
  else if (a == "--shard-count")
    o.shardCount = value();
  else
    return false;
  // Active() takes an empty formula to mean that no burst was asked for, so an empty value has to
  // be refused here.
  if (a == "--burst-by" && o.by.empty()) throw UsageError("--burst-by needs a formula");
  return true;
}

void CheckBurstOptions(BurstOptions& o, const std::string& output, bool dumpLayout) {
  if (!o.Active()) {
    if (!o.manifest.empty() || o.resume || !o.shard.empty() || !o.shardCount.empty())
      throw UsageError("--manifest, --resume and --shard are for --burst-by");
    return;
  }
  if (output.empty() || output == "-")
    throw UsageError("--burst-by needs -o with a file name pattern such as 'out/{value}.pdf'");
  if (dumpLayout) throw UsageError("--burst-by and --dump-layout cannot go together");
  if (o.resume && o.manifest.empty()) throw UsageError("--resume needs --manifest FILE");
  if (!o.shardCount.empty() && o.shard != "env")
    throw UsageError("--shard-count goes with --shard env");
  // Without --shard the defaults stay, shard 0 of 1, which is the whole output.
  if (o.shard.empty()) return;
  if (o.shard == "env") {
    // This variable is looked at first, so it decides when the Slurm one is set too.
    if (!Env("JOB_COMPLETION_INDEX").empty()) {
      // A Kubernetes Indexed Job tells the index only.
      if (o.shardCount.empty())
        throw UsageError(
            "--shard env: JOB_COMPLETION_INDEX is set; give the number of shards "
            "with --shard-count N (the Job's completions)");
      o.shardIndex = EnvCount("JOB_COMPLETION_INDEX");
      o.shardTotal = Count(o.shardCount);
      if (o.shardTotal < 0)
        throw UsageError("--shard-count takes a count, got '" + o.shardCount + "'");
    } else if (!Env("SLURM_ARRAY_TASK_ID").empty()) {
      // Slurm numbers the tasks of --array=MIN-MAX[:STEP]; the shard is the
      // task's place in that range.
      const int64_t id = EnvCount("SLURM_ARRAY_TASK_ID");
      const int64_t min =
          Env("SLURM_ARRAY_TASK_MIN").empty() ? 0 : EnvCount("SLURM_ARRAY_TASK_MIN");
      const int64_t step =
          Env("SLURM_ARRAY_TASK_STEP").empty() ? 1 : EnvCount("SLURM_ARRAY_TASK_STEP");
      // With --array=10-30:10, task 20 gives (20 - 10) / 10 = shard 1 of 3, while an id of 25
      // leaves a remainder of 5 and is refused. Testing step < 1 first keeps the % from dividing
      // by zero.
      if (id < min || step < 1 || (id - min) % step != 0)
        throw UsageError("--shard env: SLURM_ARRAY_TASK_ID " + std::to_string(id) +
                         " is not a task of the array");
      o.shardIndex = (id - min) / step;
      if (Env("SLURM_ARRAY_TASK_COUNT").empty())
        throw UsageError("--shard env: SLURM_ARRAY_TASK_COUNT is not set");
      o.shardTotal = EnvCount("SLURM_ARRAY_TASK_COUNT");
      // Count gives -1 for text that is not a number, which never equals the total, so a malformed
      // --shard-count fails here as well.
      if (!o.shardCount.empty() && Count(o.shardCount) != o.shardTotal)
        throw UsageError("--shard-count " + o.shardCount + " differs from SLURM_ARRAY_TASK_COUNT " +
                         std::to_string(o.shardTotal));
    } else {
      throw UsageError("--shard env: neither JOB_COMPLETION_INDEX nor SLURM_ARRAY_TASK_ID is set");
    }
  } else {
    const size_t slash = o.shard.find('/');
    // Text without a slash yields -1 for both numbers and ends in the shared error below. "1/4"
    // gives 1 and 4; "1/4/2" fails because "4/2" is not a count.
    o.shardIndex = slash == std::string::npos ? -1 : Count(o.shard.substr(0, slash));
    o.shardTotal = slash == std::string::npos ? -1 : Count(o.shard.substr(slash + 1));
    if (o.shardIndex < 0 || o.shardTotal < 0)
      throw UsageError("--shard takes I/N (such as 0/4) or env, got '" + o.shard + "'");
  }
  // These last checks hold for every source of the numbers. Indexes start at 0, so 4 shards allow
  // 0 to 3.
  if (o.shardTotal == 0) throw UsageError("--shard: the number of shards must be at least 1");
  if (o.shardIndex >= o.shardTotal)
    throw UsageError("--shard: index " + std::to_string(o.shardIndex) + " is not below the " +
                     std::to_string(o.shardTotal) + " shards");
}

int RenderBursts(const BurstOptions& o, const std::string& pattern, report::TLumCustomReport& rep,
                 report::TLumReportSources& sources, const BurstExport& exportSettings,
                 const std::function<void(const std::string&)>& checkOutput) {
  report::TLumReportData* main = report::FindMainReportData(rep);
  if (main == nullptr)
    throw platform::Exception("--burst-by: the design has no data band whose records to burst");
  if (!o.manifest.empty()) checkOutput(o.manifest);
  const bool progress = isatty(STDERR_FILENO) != 0;
  report::TLumBurstSettings s;
  s.Expression = o.by;
  s.Pattern = pattern;
  s.Manifest = o.manifest;
  s.Resume = o.resume;
  s.ShardIndex = o.shardIndex;
  s.ShardCount = o.shardTotal;
  s.CheckOutput = checkOutput;
  int64_t done = 0;
  // OnBurst stays unset when standard error is not a terminal. It captures done by reference, so
  // done has to outlive Run.
  if (progress)
    s.OnBurst = [&](const report::TLumBurstEntry&, bool) {
      if (++done % 100 == 0) std::cerr << "\rlumreport: " << done << " files" << std::flush;
    };
  report::TLumReportBurst burst(rep, *main, s);
  // StandIn() comes from the burst, so the sources can be relinked only after it is built; this is
  // done before Run starts.
  sources.RelinkMaster(burst.StandIn());
  const report::TLumBurstSummary sum =
      burst.Run([&](report::TLumCustomReport& r, const report::TLumBurstTarget& target) {
        // A new exporter for each burst starts Pages at 0 again.
        CountingPDFExporter exporter;
        // The document is saved by hand below, after finish has worked on it.
        exporter.SetAutoSave(false);
        if (exportSettings.setup) exportSettings.setup(exporter);
        r.RunAndRenderReport(&exporter);
        if (!exporter.Document()) throw platform::Exception("The run gave no document");
        if (exportSettings.finish) exportSettings.finish(*exporter.Document());
        // target comes last because Pages is complete only after the run; a burst that throws
        // earlier never asks for its stream.
        exporter.Document()->SaveToStream(target(exporter.Pages));
      });
  if (progress) {
    std::cerr << "\rlumreport: " << sum.Bursts << " bursts, " << sum.Written << " files written";
    if (sum.Kept > 0) std::cerr << ", " << sum.Kept << " kept";
    if (o.shardTotal > 1) std::cerr << " (shard " << o.shardIndex << "/" << o.shardTotal << ")";
    std::cerr << "\n";
  }
  return 0;
}

}  // namespace lum::cli
