/*
 * Checks the path-name helpers, the file and folder queries, folder listing, and renaming and
 * deleting. The name helpers work on strings from a table, while the file test builds a small tree
 * of files and symbolic links in a temporary folder and compares what the calls report about it.
 * The end of that test is one sequence: a target is written, replaced through a temporary name and
 * then deleted, so its steps cannot be reordered. The application name is state held outside the
 * tests, and a name set there stays set.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/exceptions.h"
#include "testsupport/tempdir.h"

using namespace lum::platform;
namespace fs = std::filesystem;

TEST(Files, NameHelpers) {
  // An extension keeps its dot and is looked for in the file name alone: "a.b/c" has none,
  // although its folder contains a dot. In ".hidden" the whole name counts as extension, so
  // changing it to "" leaves nothing.
  struct Case {
    const char *path, *name, *dir, *ext, *noExt;
  } cases[] = {
      {"data/test.dbf", "test.dbf", "data", ".dbf", "data/test"},
      {"test", "test", "", "", "test"},
      {"a.b/c", "c", "a.b", "", "a.b/c"},
      {"x/y.tar.gz", "y.tar.gz", "x", ".gz", "x/y.tar"},
      {"/root.txt", "root.txt", "/", ".txt", "/root"},
      {"dir/", "", "dir", "", "dir/"},
      {".hidden", ".hidden", "", ".hidden", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ""), c.noExt) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("report.json", ".pdf"), "report.pdf");
  EXPECT_EQ(ChangeFileExt("report", ".pdf"), "report.pdf");
  EXPECT_EQ(ExtractFilePath("a/b/c.txt"), "a/b/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("fonts"), "fonts/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("fonts/"), "fonts/");
  // Both slashes of "fonts//" go, but a lone "/" stays, since without it the root would become an
  // empty path.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("fonts//"), "fonts");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(SetDirSeparators("data\\test.dbf"), "data/test.dbf");
}

TEST(Files, ExistenceFollowsLinksAndListing) {
  const lum::testsupport::TempDir dir("files");
  const fs::path root = dir.path();
  fs::create_directories(root / "sub");
  std::ofstream(root / "b.ttf") << "x";
  fs::create_symlink(root / "b.ttf", root / "link.ttf");
  fs::create_symlink(root / "sub", root / "linkdir");
  // The target "missing" is never created. The link itself exists, yet both queries below answer
  // false because they follow it.
  fs::create_symlink(root / "missing", root / "dangling");
  const std::string r = root.string() + "/";

  struct Case {
    const char* name;
    bool file, dir;
  } cases[] = {
      {"b.ttf", true, false},   {"link.ttf", true, false},  {"sub", false, true},
      {"linkdir", false, true}, {"dangling", false, false}, {"none", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileExists(r + c.name), c.file) << c.name;
    EXPECT_EQ(DirectoryExists(r + c.name), c.dir) << c.name;
  }
  EXPECT_FALSE(FileExists(""));
  EXPECT_EQ(FileSize(r + "b.ttf"), 1);
  // A folder has no file size; -1 keeps it apart from an empty file's 0.
  EXPECT_EQ(FileSize(r + "sub"), -1);

  std::vector<TDirEntry> list = ListDirectory(root.string());
  std::vector<std::string> summary;
  // "linkdir/@" shows that a link to a folder carries both flags. The expected list is in name
  // order, so the listing has to come back sorted.
  for (const auto& e : list)
    summary.push_back(e.name + (e.isDirectory ? "/" : "") + (e.isSymlink ? "@" : ""));
  EXPECT_EQ(summary,
            (std::vector<std::string>{"b.ttf", "dangling@", "link.ttf@", "linkdir/@", "sub/"}));
  try {
    ListDirectory(r + "none");
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message(), "Cannot list directory \"" + r + "none\": No such file or directory");
  }

  // Write beside, then replace atomically.
  std::string target = r + "out.pdf";
  std::ofstream(target) << "old";
  // The call gives a name and creates nothing, yet a second call must still give a different one.
  // The name lies in the target's own folder because a rename cannot cross file systems.
  std::string temp = TempFileBeside(target);
  EXPECT_EQ(ExtractFilePath(temp), r);
  EXPECT_FALSE(FileExists(temp));
  EXPECT_NE(TempFileBeside(target), temp);
  // The unnamed stream is closed at the end of the statement, so the text is in the file before
  // the rename.
  std::ofstream(temp) << "new";
  EXPECT_TRUE(RenameFile(temp, target));
  EXPECT_FALSE(FileExists(temp));
  std::ifstream in(target);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");
  EXPECT_FALSE(RenameFile(r + "none", target));
  EXPECT_TRUE(DeleteFile(target));
  EXPECT_FALSE(DeleteFile(target));
}

TEST(Files, ApplicationAndComputerName) {
  EXPECT_EQ(ApplicationName().find('/'), std::string::npos);
  EXPECT_FALSE(ApplicationName().empty());
  SetApplicationName("lumreport");
  EXPECT_EQ(ApplicationName(), "lumreport");
  char host[256] = {};
  // One byte is held back in a zeroed buffer, so even a truncated host name ends in a null.
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(ComputerName(), host);
  EXPECT_FALSE(GetCurrentDir().empty());
}
