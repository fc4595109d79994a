// The fuzz targets: each takes one input of its kind and must either handle
// it or fail with one of the system's own errors (platform::Exception and its
// descendants). Anything else escaping, a sanitizer report, a crash or a hang
// is a finding.
//
// The same functions serve the libFuzzer programs (libfuzzer/main.cpp, built
// with LUM_FUZZ) and the replay test, which runs them over the committed
// corpus and findings in every ordinary build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::fuzz {

// The design JSON reader: streamer parse plus TLumCustomReport::ReadElement.
int FuzzDesign(const uint8_t* data, size_t size);
// The formula language: scan, parse, evaluate and run the aggregate protocol.
int FuzzFormula(const uint8_t* data, size_t size);
// PNG decoding.
int FuzzPNG(const uint8_t* data, size_t size);
// The whole run: a design and its tables in, a PDF (or an error) out. The
// input is the design JSON, then for each table (up to four) a line
// "#DBF NAME" and the table's bytes, optionally followed by kDbfMemoMarker
// and its memo file; with no such line the design runs without data. A table
// with an empty NAME is bound the way the window's button binds its table.
int FuzzRun(const uint8_t* data, size_t size);
// TrueType: parse, measure a text and subset.
int FuzzTTF(const uint8_t* data, size_t size);
// A DBF table with memo file and production index: open, dump every record
// and field, walk each tag. The input is the table, optionally followed by
// kDbfMemoMarker and the memo file, then by kDbfIndexMarker and the .mdx.
int FuzzDbf(const uint8_t* data, size_t size);
// The key and filter expression language: the input filters a small indexed
// table read in the order of several of its indexes.
int FuzzFilter(const uint8_t* data, size_t size);
// Index key expressions: the input is the key of new index tags over a small
// table, built, walked and searched.
int FuzzKey(const uint8_t* data, size_t size);

// A paragraph shaped and wrapped: the first byte picks a font, the second
// the options, the rest is the text (fuzz_shape.cpp).
int FuzzShape(const uint8_t* data, size_t size);

// A CSV file: the reader with each delimiter, then the data source with
// type inference, plainly and linked to itself by its first column.
int FuzzCsv(const uint8_t* data, size_t size);

// The markers that split a whole-run and a DBF input.
inline constexpr const char* kRunTableMarker = "\n#DBF ";
inline constexpr const char* kDbfMemoMarker = "#LUM-MEMO#";
inline constexpr const char* kDbfIndexMarker = "#LUM-MDX#";

// A private scratch folder of this process (created on first use).
const std::string& ScratchDir();

// Files written for one input and removed again when it is done (also
// removed first, so a file left by an earlier input never leaks in).
class ScratchFiles {
 public:
  ScratchFiles() = default;
  ScratchFiles(const ScratchFiles&) = delete;
  ScratchFiles& operator=(const ScratchFiles&) = delete;
  ~ScratchFiles();
  // Raises platform::Exception when the file cannot be written.
  void Write(const std::string& path, std::string_view bytes);
  // A file the code under test creates (removed before and after).
  void Expect(const std::string& path);

 private:
  std::vector<std::string> FPaths;
};

// Cuts `input` at the first `marker`: returns what follows the marker and
// leaves what precedes it in `input` (returns empty, `input` unchanged,
// without a marker).
std::string_view CutAt(std::string_view& input, std::string_view marker);

// Writes BASE.dbf and its memo file, under both memo names (.dbt and .fpt)
// so that either kind of table finds it; without memo bytes no memo file is
// left.
void WriteTableFiles(ScratchFiles& files, const std::string& base, std::string_view table,
                     std::string_view memo);

}  // namespace lum::fuzz
