// The command line probed from outside the way a careless or hostile caller
// would: odd output paths, devices and FIFOs, outputs that are inputs, files
// that never end, a full disk, read-only tables. Each run must end at once
// with one line naming the file, exit 1, and leave no output and no
// temporary file behind, while an older output survives byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

namespace fs = std::filesystem;
using lum::testsupport::ReadFile;

// The default status of -1 matches neither 0 nor 1, so a result that was not filled in fails the
// status checks.
struct ProbeResult {
  int status = -1;
  std::string out, err;
};

// Between single quotes the shell takes blanks and $ literally, so a build path with blanks stays
// one word. A single quote inside `s` would end the quoting early, so callers pass names without
// one.
std::string ProbeQuote(const std::string& s) {
  return "'" + s + "'";
}

// Runs `command` through the shell in the current folder, with standard
// output and standard error kept apart. A shell on purpose: some probes set
// limits (ulimit), mount folders or pipe the output.
ProbeResult ProbeShell(const std::string& command) {
  const lum::testsupport::ProcessResult p = lum::testsupport::RunShell(command);
  return {p.status, p.out, p.err};
}

// The result is already quoted and goes into a command as it is. Shell words such as exec, or an
// assignment such as LUMREPORT_MAX_MEMO_SIZE=16, may stand before it.
std::string Program() {
  return ProbeQuote(std::string(LUM_BINARY_DIR) + "/cli/lumreport");
}

// The master/detail fixture copied into the current folder, so that a probe
// may aim its output at the inputs.
std::string CopyOrders() {
  const fs::path src = LUM_TEST_DATA;
  for (const char* f : {"orders.json", "customers.dbf", "orders.dbf"})
    fs::copy_file(src / f, f, fs::copy_options::overwrite_existing);
  // The inputs are named relative to the current folder, so messages quote them as plain
  // "customers.dbf". No output is included: each caller that uses this string appends its own -o
  // or --dump-layout.
  return "render --design orders.json --data Customers=customers.dbf --data Orders=orders.dbf"
         " --fonts " +
         ProbeQuote(std::string(LUM_SOURCE_DIR) + "/fonts");
}

// The iteration order of a folder is unspecified, so the names are sorted to make two listings
// comparable with ==. Hidden names are listed too, which is how a leftover temporary file shows
// up. Subfolders appear by name but are not entered.
std::vector<std::string> Entries(const fs::path& dir = ".") {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// These are EXPECT checks, so one failure does not hide the others. Exactly one newline is
// required, so a second line of output fails, and so does a message without a line end.
void ExpectOneLineNaming(const ProbeResult& r, const std::string& part) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  // With a start position of 0, rfind can match at the very beginning or not at all, so a result
  // of 0 means that the text starts with the prefix.
  EXPECT_EQ(r.err.rfind("lumreport: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
}

// The effective user id is the one that permission checks go by, so it is asked for here rather
// than the real one.
bool IsRoot() {
  return ::geteuid() == 0;
}

}  // namespace

// The cases share one folder, and each refused run must leave it as it was, so a single listing
// taken up front serves them all.
TEST(Probes, OutputPathsThatCannotBeWrittenFailAtOnceNamingThePath) {
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  std::ofstream("README.md") << "not a folder\n";
  fs::create_directory("folder");
  // A link that points to itself: resolving any path through it fails with ELOOP.
  fs::create_symlink("loop", "loop");
  // Nobody reads from this FIFO, so a program that simply opened it for writing would wait
  // forever. The refusal has to come from a look at the file type.
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  fs::create_directory("locked");
  fs::permissions("locked", fs::perms::none);
  struct Case {
    std::string output, message;
    bool rootBypasses = false;  // permissions do not stop root
  } cases[] = {
      {"README.md/x.pdf", "\"README.md/x.pdf\": Not a directory"},
      {"loop/x.pdf", "\"loop/x.pdf\": Too many levels of symbolic links"},
      {"missing/x.pdf", "\"missing/x.pdf\": No such file or directory"},
      {"locked/x.pdf", "\"locked/x.pdf\": Permission denied", true},
      {"folder", "\"folder\": it is a folder"},
      {"fifo", "\"fifo\": it exists and is not a regular file"},
      {"/dev/null", "\"/dev/null\": it exists and is not a regular file"},
      {"customers.dbf", "it is the same file as the input \"customers.dbf\""},
      {"orders.json", "it is the same file as the input \"orders.json\""},
  };
  const std::string table = ReadFile("customers.dbf");
  const std::string design = ReadFile("orders.json");
  // Taken once the setup is complete, so any further name seen later was left behind by a run.
  const std::vector<std::string> before = Entries();
  for (const Case& c : cases) {
    if (c.rootBypasses && IsRoot()) continue;
    SCOPED_TRACE(c.output);
    ProbeResult r = ProbeShell(Program() + " " + render + " -o " + ProbeQuote(c.output));
    ExpectOneLineNaming(r, c.message);
    EXPECT_EQ(Entries(), before);
  }
  // The dump is checked like the PDF, and a refused dump leaves no PDF.
  ProbeResult r = ProbeShell(Program() + " " + render + " -o out.pdf --dump-layout /dev/full");
  ExpectOneLineNaming(r, "\"/dev/full\": it exists and is not a regular file");
  EXPECT_EQ(Entries(), before);
  // A second name of an input is still the input.
  fs::create_hard_link("orders.dbf", "alias.pdf");
  r = ProbeShell(Program() + " " + render + " -o alias.pdf");
  ExpectOneLineNaming(r, "\"alias.pdf\": it is the same file as the input");
  EXPECT_EQ(ReadFile("customers.dbf"), table);
  EXPECT_EQ(ReadFile("orders.json"), design);
  // Run as root, a program that replaces its output by renaming would turn the device into a
  // regular file for the whole machine.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Without rights to the folder, a recursive removal by an ordinary user could not list it, so
  // they are given back at the end.
  fs::permissions("locked", fs::perms::owner_all);
}

TEST(Probes, LongOutputNamesAndReplacedFilesLeaveNoTemporaryFile) {
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  // A legal name of 250 bytes: the hidden name used while replacing an
  // older file must stay within the limit too.
  const std::string longName = std::string(246, 'n') + ".pdf";
  // The first run creates the file and the second replaces it. The name has 246 + 4 = 250 bytes,
  // which leaves 5 under the usual limit of 255, so a temporary name made by adding a longer
  // ending would fail in the second run.
  for (int run = 0; run < 2; ++run) {
    ProbeResult r = ProbeShell(Program() + " " + render + " -o " + longName);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(longName).rfind("%PDF-", 0), 0u);
  }
  std::vector<std::string> entries = Entries();
  EXPECT_EQ(entries,
            (std::vector<std::string>{"customers.dbf", longName, "orders.dbf", "orders.json"}));
}

TEST(Probes, PdfOnStandardOutput) {
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  ProbeResult r = ProbeShell(Program() + " " + render + " -o -");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("%PDF-", 0), 0u);
  // Binary mode keeps the bytes as they came. The temporary stream is closed at the end of the
  // statement, so the file is complete before qpdf reads it.
  std::ofstream("piped.pdf", std::ios::binary) << r.out;
  ProbeResult check = ProbeShell("qpdf --check piped.pdf");
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  // Two outputs cannot share standard output. Status 2 sets this refusal of the arguments apart
  // from the 1 of a run that failed.
  ProbeResult both = ProbeShell(Program() + " " + render + " -o - --dump-layout -");
  EXPECT_EQ(both.status, 2) << both.err;
}

TEST(Probes, AFullDiskLeavesNeitherOutputAndTheOldPdfSurvives) {
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  std::ofstream("out.pdf") << "an older report";
  const std::vector<std::string> before = Entries();
  // A file size limit makes every write past 8 KB fail as a full disk
  // would (the signal it raises is ignored, so the write reports EFBIG).
  for (const std::string outputs : {"-o out.pdf --dump-layout dump.txt", "-o out.pdf"}) {
    SCOPED_TRACE(outputs);
    // An ignored signal stays ignored across exec, so the program inherits the trap as well as the
    // limit. Without the trap the signal would kill it before it could report the failed write.
    ProbeResult r = ProbeShell("trap '' XFSZ; ulimit -f 8; exec " + Program() + " " + render +
                               " --subset " + outputs);
    // The match stops at the opening quote, since the write that fails first may belong to either
    // output.
    ExpectOneLineNaming(r, "Cannot write \"");
    EXPECT_EQ(ReadFile("out.pdf"), "an older report");
    EXPECT_EQ(Entries(), before);
  }
}

TEST(Probes, InputsThatAreNotRegularFilesOrTooLargeAreRefused) {
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  // A FIFO without a writer blocks whoever opens it for reading, so a missing check would show as
  // a hanging test.
  ASSERT_EQ(::mkfifo("design.fifo", 0600), 0);
  ProbeResult r = ProbeShell(Program() +
                             " render --design design.fifo --data "
                             "Customers=customers.dbf -o out.pdf");
  ExpectOneLineNaming(r, "\"design.fifo\" is not a regular file");

  // An assignment in front of a command holds for that command alone, so the lowered limit does
  // not reach the next run.
  r = ProbeShell("LUMREPORT_MAX_DESIGN_SIZE=100 " + Program() + " " + render + " -o out.pdf");
  ExpectOneLineNaming(r, "\"orders.json\" is larger than the limit of 100 bytes");

  // A huge (sparse) file among the fonts is refused before it is read.
  fs::create_directory("fonts");
  // The fonts are copied rather than linked because the huge file has to be placed among them.
  for (const auto& e : fs::directory_iterator(std::string(LUM_SOURCE_DIR) + "/fonts"))
    if (e.path().extension() == ".ttf") fs::copy_file(e.path(), "fonts" / e.path().filename());
  // resize_file needs an existing file, and writing one byte creates it.
  std::ofstream(fs::path("fonts") / "Huge.ttf").put(0);
  // The shift is done in uintmax_t because 3 << 30 is 3221225472, more than a 32-bit int holds.
  // Growing the file this way leaves a hole, so the 3 GB take almost no disk space.
  fs::resize_file(fs::path("fonts") / "Huge.ttf", (uintmax_t{3} << 30));
  r = ProbeShell(Program() +
                 " render --design orders.json --data Customers=customers.dbf --data "
                 "Orders=orders.dbf --fonts fonts -o out.pdf");
  ExpectOneLineNaming(r, "\"fonts/Huge.ttf\" is larger than the limit of 64 MB");
  EXPECT_FALSE(fs::exists("out.pdf"));
}

TEST(Probes, RunWithoutArgumentsRefusesADesignThatIsNotAFile) {
  // Each kind gets a fresh folder, as both put their design at data/test.json.
  for (const std::string kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    lum::testsupport::ScratchDir dir;
    fs::create_directories("data");
    fs::copy_file(fs::path(LUM_SOURCE_DIR) / "data" / "test.dbf", "data/test.dbf");
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo("data/test.json", 0600), 0);
    } else {
      // A link gives the name a device behind it without the root rights that creating a device
      // node needs. Reading /dev/zero never reaches an end.
      fs::create_symlink("/dev/zero", "data/test.json");
    }
    ProbeResult r = ProbeShell(Program());
    ExpectOneLineNaming(r, "\"data/test.json\" is not a regular file");
    EXPECT_FALSE(fs::exists("lumreport.pdf"));
  }
}

TEST(Probes, AMemoWithoutEndStopsAtTheLimit) {
  lum::testsupport::ScratchDir dir;
  fs::create_directories("data");
  const fs::path src = fs::path(LUM_SOURCE_DIR) / "data";
  for (const char* f : {"test.dbf", "test.dbt", "test.json"})
    fs::copy_file(src / f, fs::path("data") / f);
  // A limit below the sample's longest memo stands for a memo file whose
  // memo never ends: the run stops there instead of reading on.
  ProbeResult r = ProbeShell("LUMREPORT_MAX_MEMO_SIZE=16 " + Program());
  ExpectOneLineNaming(r, "data/test.dbt\" is longer than the limit of 16 bytes");
  EXPECT_FALSE(fs::exists("lumreport.pdf"));
}

TEST(Probes, ReadOnlyTablesOfAnotherOwnerRender) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to run the program as another user";
  if (!lum::testsupport::ProgramAvailable("setpriv")) GTEST_SKIP() << "setpriv is missing";
  lum::testsupport::ScratchDir dir;
  // The mode is set to 755 as a whole, so the other user can enter and list the folder but cannot
  // create files in it.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const std::string render = CopyOrders();
  // Mode 644 leaves the other user read access alone, so a program that opened its tables for
  // writing as well would fail here.
  for (const char* f : {"orders.json", "customers.dbf", "orders.dbf"})
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);
  fs::create_directory("out");
  // The run needs one place where it may create its PDF, so this folder is handed to the user id
  // that setpriv switches to below.
  ASSERT_EQ(::chown("out", 65534, 65534), 0);
  const std::string fonts = std::string(LUM_SOURCE_DIR) + "/fonts";
  // The fonts of the checkout may sit in a folder that nobody cannot enter.
  fs::create_directory("fonts");
  for (const auto& e : fs::directory_iterator(fonts))
    if (e.path().extension() == ".ttf") fs::copy_file(e.path(), "fonts" / e.path().filename());
  // Reaching a folder takes the execute right on its parent too. The right is added to those
  // already there, because the parent is not this test's own.
  fs::permissions(dir.path().parent_path(), fs::perms::others_exec, fs::perm_options::add);
  // --clear-groups drops the supplementary groups of root, which could otherwise still grant
  // access that an ordinary user lacks.
  ProbeResult r = ProbeShell(
      "setpriv --reuid=65534 --regid=65534 --clear-groups " + Program() +
      " render --design orders.json --data Customers=customers.dbf --data Orders=orders.dbf"
      " --fonts fonts -o out/orders.pdf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("out/orders.pdf").rfind("%PDF-", 0), 0u);
}

// Root passes permission checks, but a read-only mount stops root as well, so this covers what
// file modes cannot.
TEST(Probes, TablesOnAReadOnlyMountRender) {
  if (!IsRoot()) GTEST_SKIP() << "needs root to bind-mount a folder read-only";
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  fs::create_directory("ro");
  for (const char* f : {"orders.json", "customers.dbf", "orders.dbf"})
    fs::rename(f, fs::path("ro") / f);
  // The bind comes first because it turns the folder into a mount point, which the remount can
  // then make read-only. A container often forbids this, hence the skip.
  if (ProbeShell("mount --bind ro ro && mount -o remount,ro,bind ro").status != 0)
    GTEST_SKIP() << "this machine does not allow a bind mount here";
  ProbeResult r = ProbeShell(Program() +
                             " render --design ro/orders.json --data Customers=ro/customers.dbf"
                             " --data Orders=ro/orders.dbf --fonts " +
                             ProbeQuote(std::string(LUM_SOURCE_DIR) + "/fonts") + " -o out.pdf");
  // Unmounted before the checks and before `dir` is destroyed, since files under a read-only mount
  // cannot be removed.
  ProbeShell("umount ro");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile("out.pdf").rfind("%PDF-", 0), 0u);
}

namespace {

// The bundled sample with its design changed by `edit`.
void WriteSampleWithPicture(const std::function<void(nlohmann::ordered_json& report)>& edit) {
  fs::create_directories("data");
  const fs::path src = fs::path(LUM_SOURCE_DIR) / "data";
  for (const char* f : {"test.dbf", "test.dbt"}) fs::copy_file(src / f, fs::path("data") / f);
  // ordered_json keeps the keys in the order of the file, where plain json would sort them, so the
  // design differs from the sample just by the edit.
  auto design = nlohmann::ordered_json::parse(ReadFile(src / "test.json"));
  edit(design["Report"]);
  std::ofstream("data/test.json") << design.dump();
  fs::create_directory_symlink(fs::path(LUM_SOURCE_DIR) / "fonts", "fonts");
}

// Every image element of a design.
void ForEachImage(nlohmann::ordered_json& j,
                  const std::function<void(nlohmann::ordered_json&)>& f) {
  // Anything but an object ends the descent, arrays included, so an image inside an array would
  // not be visited.
  if (!j.is_object()) return;
  for (auto& [key, value] : j.items()) {
    // `f` runs before the descent, so the recursion walks the value as `f` left it.
    if (key == "Image" && value.is_object()) f(value);
    ForEachImage(value, f);
  }
}

// A chunk is the data length, the type, the data and a checksum. The length counts the data alone,
// while the checksum covers type and data but not the length. Empty data is fine and gives a
// length of 0.
std::string PngChunk(const std::string& type, const std::string& data) {
  std::string out;
  auto be32 = [&](uint32_t v) {
    // Highest byte first, as PNG demands: a length of 13 becomes 00 00 00 0D.
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
  };
  be32(static_cast<uint32_t>(data.size()));
  out += type + data;
  const std::string crcOver = type + data;
  be32(static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(crcOver.data()),
                                     static_cast<uInt>(crcOver.size()))));
  return out;
}

// A PNG that claims width x height pixels and holds none of them.
std::string HugePngHex(uint32_t width, uint32_t height) {
  std::string ihdr;
  for (uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) ihdr += static_cast<char>((v >> s) & 0xFF);
  // The length is passed because a plain literal would stop at its first zero byte. With the two
  // sizes of 4 bytes each this makes the 13 bytes of an IHDR.
  ihdr += std::string("\x08\x06\x00\x00\x00", 5);
  // Signature and checksums are right, so a decoder cannot turn the picture down for a damaged
  // chunk and has to deal with the claimed size.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) +
                          PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) +
                          PngChunk("IEND", "");
  static const char* digits = "0123456789ABCDEF";
  std::string hex;
  // unsigned char matters: where char is signed, 0x89 would be negative and index before the
  // digits. As it is, 0x89 gives '8' and then '9'.
  for (unsigned char c : png) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

}  // namespace

TEST(Probes, PicturesThatCannotBeShownAreToldAndTheRestIsDrawn) {
  // The two huge sizes strain different sums. A million by a million pixels at 4 bytes each would
  // need 4 TB, while a width of 2^31 - 1 still fits a signed 32-bit int but overflows it once
  // multiplied by the bytes per pixel.
  struct Case {
    const char* what;
    std::function<void(nlohmann::ordered_json&)> edit;
    const char* message;
  } cases[] = {
      {"no such picture",
       [](auto& r) { ForEachImage(r, [](auto& image) { image["ImageIndex"] = 7; }); },
       "shows no picture: the design holds no such picture"},
      {"not hexadecimal", [](auto& r) { r["Images"]["0"]["ImageData"] = "ZZZZZZZZ"; },
       "its picture data cannot be decoded"},
      {"truncated",
       [](auto& r) {
         std::string data = r["Images"]["0"]["ImageData"];
         r["Images"]["0"]["ImageData"] = data.substr(0, data.size() / 2);
       },
       "its picture data cannot be decoded"},
      {"a million by a million pixels",
       [](auto& r) { r["Images"]["0"]["ImageData"] = HugePngHex(1000000, 1000000); },
       "its picture data cannot be decoded"},
      {"2^31 - 1 pixels wide",
       [](auto& r) { r["Images"]["0"]["ImageData"] = HugePngHex(0x7FFFFFFF, 1); },
       "its picture data cannot be decoded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lum::testsupport::ScratchDir dir;
    WriteSampleWithPicture(c.edit);
    ProbeResult r = ProbeShell(Program());
    // A picture that cannot be shown is a warning, so the run succeeds and still prints its usual
    // line.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "File created.\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("lumreport: warning: Image \"", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The rest of the report is there: both pages with their check boxes.
    ProbeResult pages = ProbeShell("pdfinfo lumreport.pdf | sed -n 's/^Pages: *//p'");
    EXPECT_EQ(pages.out, "2\n") << pages.err;
  }
}

TEST(Probes, FailuresNameTheFileInvolved) {
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  // Five bytes are fewer than the 32 of a DBF header.
  std::ofstream("bad.dbf") << "hello";
  std::ofstream("bad.json") << "{\"Report\":\n  ]";
  fs::create_directory("badfonts");
  std::ofstream("badfonts/x.ttf") << "junk!";
  // Kept apart from the other arguments because the last case names its own font folder.
  const std::string fonts = " --fonts " + ProbeQuote(std::string(LUM_SOURCE_DIR) + "/fonts");
  struct Case {
    std::string args, message;
  } cases[] = {
      {"render --design orders.json --data Customers=bad.dbf --data Orders=orders.dbf" + fonts,
       "lumreport: bad.dbf: Invalid DBF file"},
      {"render --design bad.json --data Customers=customers.dbf" + fonts,
       "lumreport: bad.json: Invalid JSON design document: [json.exception.parse_error.101] parse "
       "error at line 2, column 3"},
      {"render --design orders.json --data Customers=customers.dbf --data Orders=orders.dbf "
       "--fonts badfonts",
       "lumreport: badfonts/x.ttf: Font data is truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ProbeResult r = ProbeShell(Program() + " " + c.args + " -o out.pdf");
    ExpectOneLineNaming(r, c.message);
  }
  // The run without arguments prefixes its failures like every command.
  fs::create_directory("data");
  // The table is a valid one, so the design is what fails.
  fs::copy_file("customers.dbf", "data/test.dbf");
  fs::copy_file("bad.json", "data/test.json");
  ProbeResult r = ProbeShell(Program());
  ExpectOneLineNaming(r, "lumreport: data/test.json: Invalid JSON design document");
}

TEST(Probes, RecordsTheHeaderDoesNotCountAreToldNotDroppedInSilence) {
  lum::testsupport::ScratchDir dir;
  const std::string render = CopyOrders();
  {
    // Opening for both reading and writing keeps the contents, where writing alone would empty the
    // file. The block closes the stream, so the change is on disk before the program runs.
    std::fstream table("customers.dbf", std::ios::in | std::ios::out | std::ios::binary);
    // The header of a DBF file holds the record count as 4 bytes from offset 4 on. The records
    // themselves stay untouched.
    table.seekp(4);
    table.write("\0\0\0\0", 4);  // the record count
  }
  ProbeResult r = ProbeShell(Program() + " " + render + " -o out.pdf");
  EXPECT_EQ(r.status, 0) << r.err;
  // The match ends before the number of records found, so the test does not depend on the size of
  // the fixture.
  EXPECT_EQ(r.err.rfind("lumreport: customers.dbf: warning: The header counts 0 records but the "
                        "file holds ",
                        0),
            0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST(Probes, MemoTextBeyondWhatAPageHoldsFailsCleanly) {
  // Each text breaks one limit alone. 5 << 20 is 5242880 bytes, above 4 MB, without a single line
  // break. The other has 60000 lines of 6 bytes, 360000 bytes in all, far below 4 MB but over the
  // count of 50000.
  struct Case {
    std::string title, message;
  } cases[] = {
      {std::string(5 << 20, 'T'), "its text of 5 MB is longer than the limit of 4 MB"},
      {[] {
         std::string s;
         for (int i = 0; i < 60000; ++i) s += "line\r\n";
         return s;
       }(),
       "more than the limit of 50000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    lum::testsupport::ScratchDir dir;
    // Capturing by reference is enough, since the edit runs before WriteSampleWithPicture returns.
    WriteSampleWithPicture([&](auto& report) { report["Title"] = c.title; });
    ProbeResult r = ProbeShell(Program());
    ExpectOneLineNaming(r, c.message);
    EXPECT_FALSE(fs::exists("lumreport.pdf"));
  }
}
