// Bursting: one complete report per run of consecutive records with the same
// value of a formula over the report's main data, each written to a file of
// its own, read from the data in one pass.
//
// TLumReportBurst opens the main data source once and takes its place in the
// report with a stand-in (TLumReportBurstData) that shows only the buffered
// records of the current burst: both passes of a two-pass run read the same
// records again from memory, and memory holds one burst at a time. The design,
// its parsed fonts and the other sources stay bound between bursts; each burst
// is one RunAndRenderReport through the caller's exporter.
//
// Bursts are numbered from 1 in data order. With shards (index I of N) only
// the bursts whose number is I + 1 modulo N are laid out; the others are only
// scanned (their formula values checked), so every shard fails alike on bad
// data. Files appear whole (platform::TOutputFile) and the manifest gets one
// JSON line per finished file, in burst order.
//
// Durability is paid once per run: each file is put in place without a sync
// of its own, and before Run returns one sync of the folders' file systems
// (and of each folder) and of the manifest makes all of them durable. A
// process killed part-way leaves whole files only, each listed after it was
// in place; a system crash before that final sync may lose or shorten files
// and manifest lines of that run, which --resume finds by their hashes.
//
// Errors: EReportBurstError for bad data (a failing formula, a value that
// returns, two values with one safe name, several bursts for a pattern that
// names one file, a manifest folder or file that cannot be written);
// platform errors for files; run errors pass through. Files finished before
// a failure stay and stay listed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/streams.h"
#include "platform/variant.h"
#include "report/data/lumreportdb.h"
#include "report/model/lumreporterrors.h"

namespace lum::report {

LUM_DECLARE_EXCEPTION(EReportBurstError, EReportError);

// A burst value made safe as one file name: each of / \ : * ? " < > | and
// every control character (C0, DEL, C1) becomes '_', as does each byte that
// is not part of valid UTF-8; leading and trailing dots and spaces are
// removed; an empty result becomes "_"; the result is cut to 200 bytes on a
// character boundary.
std::string BurstSafeName(std::string_view value);

// An output name pattern with {value}, {index} (the burst number, at least 6
// digits with leading zeros) and {page_count}. Any other {...} raises
// EReportBurstError.
class TLumBurstPattern {
 public:
  explicit TLumBurstPattern(std::string pattern);
  bool HasValue() const { return FHasValue; }
  bool HasIndex() const { return FHasIndex; }
  bool HasPageCount() const { return FHasPageCount; }
  // The pattern with its placeholders replaced in one pass (a value that
  // holds "{index}" stays as it is). `safeValue` is BurstSafeName's result.
  std::string Expand(const std::string& safeValue, int64_t index, int pageCount) const;
  const std::string& Text() const { return FPattern; }

 private:
  std::string FPattern;
  bool FHasValue = false, FHasIndex = false, FHasPageCount = false;
};

// Shows the records buffered from another source (the current burst). Field
// names and kinds are the source's, taken when it is created; the name is the
// source's, so the stand-in binds wherever the source did.
class TLumReportBurstData : public TLumReportData {
 public:
  explicit TLumReportBurstData(TLumReportData& source);
  const char* ClassName() const override { return "TLumReportBurstData"; }

  // Empties the buffer (its memory is kept for the next burst).
  void ClearRecords();
  // Appends the source's held values of its current record.
  void AppendSourceRecord();
  int64_t RecordCount() const;

 protected:
  void DoGetValue(const std::string& fieldName, platform::TVariant& value) override;
  void DoGetFieldValue(const TLumReportDataField& field, platform::TVariant& value) override;
  void DoFirst() override { FPos = 0; }
  void DoNext() override { ++FPos; }
  bool DoEOF() override { return FPos >= RecordCount(); }

 private:
  TLumReportData& FSource;
  size_t FWidth;
  std::vector<platform::TVariant> FValues;  // RecordCount() rows of FWidth values
  int64_t FPos = 0;
};

// One line of the manifest.
struct TLumBurstEntry {
  int64_t Index = 0;
  std::string Value;
  std::string File;  // relative to the manifest's folder
  int Pages = 0;
  int64_t Records = 0;
  std::string Sha256;  // "" when the run writes no manifest
};

// The JSON line of an entry (keys in a fixed order, no line end).
std::string BurstManifestLine(const TLumBurstEntry& e);

struct TLumBurstSettings {
  std::string Expression;  // the formula whose value splits the data
  std::string Pattern;     // output file names
  std::string Manifest;    // JSON Lines file; "" for none
  bool Resume = false;     // keep files the old manifest lists with their hash
  int64_t ShardIndex = 0;
  int64_t ShardCount = 1;
  // Called with each output path before it is written (may throw: a path
  // that is one of the run's inputs).
  std::function<void(const std::string& path)> CheckOutput;
  // Called after each burst (written or kept), for progress.
  std::function<void(const TLumBurstEntry& entry, bool kept)> OnBurst;
};

struct TLumBurstSummary {
  int64_t Bursts = 0;   // bursts in the data
  int64_t Written = 0;  // files laid out and written by this process
  int64_t Kept = 0;     // files kept by --resume
  int64_t Records = 0;  // records read
};

// Lays out the current burst: runs `report` (RunAndRenderReport with the
// caller's exporter), then calls `target(pages)` once with the page count to
// get the stream that takes the document, and writes it there.
using TLumBurstTarget = std::function<platform::TStream&(int pages)>;
using TLumBurstRender =
    std::function<void(TLumCustomReport& report, const TLumBurstTarget& target)>;

class TLumReportBurst {
 public:
  // Opens `source` (the report's main data, bound to it already) and binds
  // the stand-in in its place with BindDataByName. A caller whose other
  // sources read `source` as their master points them at StandIn() too.
  // Neither is owned; both outlive this object's Run.
  TLumReportBurst(TLumCustomReport& report, TLumReportData& source, TLumBurstSettings settings);
  ~TLumReportBurst();
  TLumReportBurst(const TLumReportBurst&) = delete;
  TLumReportBurst& operator=(const TLumReportBurst&) = delete;

  TLumReportData& StandIn() { return *FStandIn; }
  TLumBurstSummary Run(const TLumBurstRender& render);

 private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
  std::unique_ptr<TLumReportBurstData> FStandIn;
};

// The data of the report's main loop: the first design page's own data, or
// else the data of its first data band without a master band (the pages in
// order); null when the report has none.
TLumReportData* FindMainReportData(TLumCustomReport& report);

}  // namespace lum::report
