// Paged file geometry, open modes and the lock protocol, with real
// processes where locks are concerned.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>

#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_pgfile.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using test::TempDir;

struct GeometryCase {
  int64_t fileLength;
  int32_t expectedRecords;
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(GeometryTest, RecordCountFollowsTheFileLength) {
  TempDir dir;
  std::string path = dir / "g.bin";
  test::WriteFile(path, std::vector<uint8_t>(static_cast<size_t>(GetParam().fileLength), 7));
  TPagedFile f;
  f.SetFileName(path);
  f.SetMode(pmReadOnly);
  f.OpenFile();
  f.SetHeaderSize(100);
  f.SetRecordSize(10);
  EXPECT_EQ(f.GetRecordCount(), GetParam().expectedRecords);
  EXPECT_EQ(f.CalcPageOffset(1), 100);
  EXPECT_EQ(f.CalcPageOffset(3), 120);
}

INSTANTIATE_TEST_SUITE_P(PagedFile, GeometryTest,
                         ::testing::Values(GeometryCase{135, 3}, GeometryCase{99, 0},
                                           GeometryCase{100, 0}, GeometryCase{110, 1},
                                           GeometryCase{0, 0}));

TEST(PagedFile, RecordsWithoutHeaderOffsetStartAtZero) {
  TPagedFile f;
  f.SetPageOffsetByHeader(false);
  f.SetRecordSize(64);
  EXPECT_EQ(f.CalcPageOffset(0), 0);
  EXPECT_EQ(f.CalcPageOffset(3), 192);
}

TEST(PagedFile, RecordPresenceOnAnEmptyFile) {
  TempDir dir;
  std::string path = dir / "e.bin";
  test::WriteFile(path, {});
  TPagedFile f;
  f.SetFileName(path);
  f.SetMode(pmExclusiveOpen);
  f.OpenFile();
  f.SetRecordSize(10);
  EXPECT_TRUE(f.IsRecordPresent(0));
  EXPECT_FALSE(f.IsRecordPresent(-1));
  EXPECT_FALSE(f.IsRecordPresent(1));
}

TEST(PagedFile, ShortHeaderReadIsZeroFilled) {
  TempDir dir;
  std::string path = dir / "h.bin";
  test::WriteFile(path, {1, 2, 3});
  TPagedFile f;
  f.SetFileName(path);
  f.OpenFile();
  f.SetHeaderSize(8);
  EXPECT_EQ(std::vector<uint8_t>(f.Header(), f.Header() + 8),
            (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
}

TEST(PagedFile, MissingFileWithoutAutoCreate) {
  TempDir dir;
  TPagedFile f;
  f.SetFileName(dir / "missing.dbf");
  try {
    f.OpenFile();
    FAIL();
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Open: file not found: \"" + (dir / "missing.dbf") + "\".");
  }
}

TEST(PagedFile, AutoCreateTurnsReadOnlyIntoSharedCreate) {
  TempDir dir;
  TPagedFile f;
  f.SetFileName(dir / "new.bin");
  f.SetAutoCreate(true);
  f.SetMode(pmReadOnly);
  f.OpenFile();
  EXPECT_EQ(f.Mode(), pmSharedCreate);
  EXPECT_TRUE(f.FileCreated());
  EXPECT_TRUE(test::ReadFile(dir / "new.bin").empty());
  f.CloseFile();
  EXPECT_EQ(f.Mode(), pmReadOnly);
}

TEST(PagedFile, ExclusiveFilesLockWithoutAskingTheSystem) {
  TempDir dir;
  std::string path = dir / "x.bin";
  test::WriteFile(path, std::vector<uint8_t>(64, 0));
  test::FaultFileSystem fs;
  fs.lockedElsewhere = {0xEFFFFFFELL - 1};
  TPagedFile ex;
  ex.SetFileSystem(&fs);
  ex.SetFileName(path);
  ex.SetMode(pmExclusiveOpen);
  ex.OpenFile();
  EXPECT_TRUE(ex.LockPage(1, false));
  TPagedFile sh;
  sh.SetFileSystem(&fs);
  sh.SetFileName(path);
  sh.SetMode(pmSharedOpen);
  sh.OpenFile();
  EXPECT_FALSE(sh.LockPage(1, false));
  EXPECT_TRUE(sh.LockPage(2, false));
  EXPECT_THROW(sh.CheckExclusiveAccess(), EDbfError);
  EXPECT_NO_THROW(ex.CheckExclusiveAccess());
}

TEST(PagedFile, ShortWritesSetTheWriteError) {
  TempDir dir;
  std::string path = dir / "w.bin";
  test::WriteFile(path, std::vector<uint8_t>(16, 0));
  test::FaultFileSystem fs;
  fs.failWriteNumber = 2;
  TPagedFile f;
  f.SetFileSystem(&fs);
  f.SetFileName(path);
  f.SetMode(pmExclusiveOpen);
  f.OpenFile();
  f.SetRecordSize(8);
  uint8_t rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  f.WriteRecord(1, rec);
  EXPECT_FALSE(f.WriteError());
  f.WriteRecord(2, rec);
  EXPECT_TRUE(f.WriteError());
  f.WriteRecord(1, rec);
  EXPECT_TRUE(f.WriteError());  // stays set until ResetError
  f.ResetError();
  EXPECT_FALSE(f.WriteError());
}

// --- Locks between processes ----------------------------------------------

// Runs fn in a child process; returns its exit status.
template <typename Fn>
int InChild(Fn fn) {
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 1;
    try {
      rc = fn();
    } catch (...) {
      rc = 99;
    }
    _exit(rc);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::string MakeTable(const TempDir& dir, int records) {
  TDbfFieldDefs defs(TXBaseVersion::BaseIV);
  auto& d = defs.AddFieldDef();
  d.SetFieldName("TAG");
  d.SetNativeFieldType('C');
  d.SetSize(12);
  std::string path = dir / "t.dbf";
  TDbfFile f;
  f.SetFileName(path);
  f.SetMode(pmExclusiveCreate);
  f.SetDbfVersion(TXBaseVersion::BaseIV);
  f.Open();
  f.FinishCreate(defs, 512);
  std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
  for (int i = 0; i < records; ++i) {
    f.InitRecord(rec.data());
    std::string tag = "init" + std::to_string(i);
    f.SetFieldData(0, ftString, tag.c_str(), rec.data(), false);
    f.Insert(rec.data());
  }
  f.Close();
  return path;
}

TEST(Locks, ARecordLockedByAnotherProcessIsRefused) {
  TempDir dir;
  std::string path = MakeTable(dir, 3);
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t pid = fork();
  if (pid == 0) {
    TDbfFile f;
    f.SetFileName(path);
    f.SetMode(pmSharedOpen);
    f.Open();
    std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
    f.LockRecord(2, rec.data());
    char c = 'L';
    (void)!write(toParent[1], &c, 1);
    (void)!read(toChild[0], &c, 1);  // hold the lock until told
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  TDbfFile f;
  f.SetFileName(path);
  f.SetMode(pmSharedOpen);
  f.Open();
  std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
  try {
    f.LockRecord(2, rec.data());
    ADD_FAILURE() << "locked a record held by another process";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  f.LockRecord(1, rec.data());
  f.UnlockRecord(1, rec.data());
  // Closing another handle of the same file in this process must not drop
  // this handle's locks (the classic fcntl trap).
  f.LockRecord(3, rec.data());
  {
    TDbfFile other;
    other.SetFileName(path);
    other.SetMode(pmReadOnly);
    other.Open();
    other.Close();
  }
  int rc = InChild([&] {
    TDbfFile g;
    g.SetFileName(path);
    g.SetMode(pmSharedOpen);
    g.Open();
    std::vector<uint8_t> r(static_cast<size_t>(g.RecordSize()));
    return g.LockPage(3, false) ? 1 : 0;
  });
  EXPECT_EQ(rc, 0) << "the lock on record 3 was lost";
  f.UnlockRecord(3, rec.data());
  c = 'Q';
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  // The child is gone: its lock went with it.
  f.LockRecord(2, rec.data());
  f.UnlockRecord(2, rec.data());
}

TEST(Locks, ConcurrentAppendersLoseNoRecord) {
  TempDir dir;
  std::string path = MakeTable(dir, 0);
  constexpr int kProcs = 3, kEach = 60;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    if (pid == 0) {
      int rc = 0;
      try {
        TDbfFile f;
        f.SetFileName(path);
        f.SetMode(pmSharedOpen);
        f.Open();
        std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
        for (int i = 0; i < kEach; ++i) {
          f.InitRecord(rec.data());
          std::string tag = "p" + std::to_string(p) + "-" + std::to_string(i);
          f.SetFieldData(0, ftString, tag.c_str(), rec.data(), false);
          f.Insert(rec.data());
        }
      } catch (...) {
        rc = 1;
      }
      _exit(rc);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  TDbfFile f;
  f.SetFileName(path);
  f.SetMode(pmReadOnly);
  f.Open();
  ASSERT_EQ(f.GetRecordCount(), kProcs * kEach);
  EXPECT_EQ(platform::GetLE32(f.Header() + 4), static_cast<uint32_t>(kProcs * kEach));
  std::set<std::string> tags;
  std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
  char buf[16];
  for (int n = 1; n <= f.GetRecordCount(); ++n) {
    f.ReadRecord(n, rec.data());
    ASSERT_EQ(rec[0], ' ');
    ASSERT_TRUE(f.GetFieldData(0, ftString, rec.data(), buf, false));
    tags.insert(buf);
  }
  EXPECT_EQ(tags.size(), static_cast<size_t>(kProcs * kEach));
  auto bytes = test::ReadFile(path);
  EXPECT_EQ(bytes.back(), 0x1A);
}

}  // namespace
}  // namespace lum::dbf
