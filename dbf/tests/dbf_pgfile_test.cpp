// Paged file geometry, open modes and the lock protocol, with real
// processes where locks are concerned.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "child_process.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_pgfile.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using test::ChildProcess;
using testsupport::TempDir;

// A file length and the number of whole records expected behind a 100-byte header, with 10 bytes
// to a record.
struct GeometryCase {
  int64_t fileLength;
  int32_t expectedRecords;
};

class GeometryTest : public ::testing::TestWithParam<GeometryCase> {};

// The count is (length - header) / record size, rounded down: 135 bytes give 3 records and 5 bytes
// left over. A file shorter than its header has 0 records, not a negative count. Page numbers
// start at 1 here, so page 3 starts at 100 + 2 * 10 = 120.
TEST_P(GeometryTest, RecordCountFollowsTheFileLength) {
  TempDir dir;
  std::string path = dir / "g.bin";
  testsupport::WriteBytes(path,
                          std::vector<uint8_t>(static_cast<size_t>(GetParam().fileLength), 7));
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

// With the header offset switched off, pages count from 0 and start at number * size: 3 * 64 =
// 192. The calculation needs no open file.
TEST(PagedFile, RecordsWithoutHeaderOffsetStartAtZero) {
  TPagedFile f;
  f.SetPageOffsetByHeader(false);
  f.SetRecordSize(64);
  EXPECT_EQ(f.CalcPageOffset(0), 0);
  EXPECT_EQ(f.CalcPageOffset(3), 192);
}

// On an empty file, record 0 at offset 0 counts as present, while the next one and negative
// numbers do not.
TEST(PagedFile, RecordPresenceOnAnEmptyFile) {
  TempDir dir;
  std::string path = dir / "e.bin";
  testsupport::WriteBytes(path, {});
  TPagedFile f;
  f.SetFileName(path);
  f.SetMode(pmExclusiveOpen);
  f.OpenFile();
  f.SetRecordSize(10);
  EXPECT_TRUE(f.IsRecordPresent(0));
  EXPECT_FALSE(f.IsRecordPresent(-1));
  EXPECT_FALSE(f.IsRecordPresent(1));
}

// The header is 8 bytes but the file holds 3. The remaining bytes have to read as zero and not as
// whatever the buffer held.
TEST(PagedFile, ShortHeaderReadIsZeroFilled) {
  TempDir dir;
  std::string path = dir / "h.bin";
  testsupport::WriteBytes(path, {1, 2, 3});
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
    // Reached only when OpenFile did not throw, and then it fails the test.
    FAIL();
  } catch (const platform::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Open: file not found: \"" + (dir / "missing.dbf") + "\".");
  }
}

// A read-only open cannot create a file, so the mode in effect changes while the file is open.
// CloseFile brings back the mode that was asked for, so a later open starts from that one again.
TEST(PagedFile, AutoCreateTurnsReadOnlyIntoSharedCreate) {
  TempDir dir;
  TPagedFile f;
  f.SetFileName(dir / "new.bin");
  f.SetAutoCreate(true);
  f.SetMode(pmReadOnly);
  f.OpenFile();
  EXPECT_EQ(f.Mode(), pmSharedCreate);
  EXPECT_TRUE(f.FileCreated());
  EXPECT_TRUE(testsupport::ReadBytes(dir / "new.bin").empty());
  f.CloseFile();
  EXPECT_EQ(f.Mode(), pmReadOnly);
}

TEST(PagedFile, ExclusiveFilesLockWithoutAskingTheSystem) {
  TempDir dir;
  std::string path = dir / "x.bin";
  testsupport::WriteBytes(path, std::vector<uint8_t>(64, 0));
  test::FaultFileSystem fs;
  // Marks one lock offset as held by somebody else. The shared handle is refused page 1 for it but
  // gets page 2. The exclusive handle gets page 1 all the same, because it does not ask the file
  // system.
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
  testsupport::WriteBytes(path, std::vector<uint8_t>(16, 0));
  test::FaultFileSystem fs;
  // The second write through this file system fails. The first WriteRecord is write 1 and
  // succeeds, the next one is write 2.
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
  // A later write that succeeds does not clear the flag, so a caller may check once after a series
  // of writes.
  f.WriteRecord(1, rec);
  EXPECT_TRUE(f.WriteError());  // stays set until ResetError
  f.ResetError();
  EXPECT_FALSE(f.WriteError());
}

// --- Locks between processes ----------------------------------------------

std::string MakeTable(const TempDir& dir, int records) {
  // Builds a dBase IV table with one 12-character field, TAG, holding "init0", "init1" and so on,
  // and returns its path.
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
  // The record size is known only after FinishCreate has laid out the fields, so the buffer is
  // made here and not earlier.
  std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
  for (int i = 0; i < records; ++i) {
    f.InitRecord(rec.data());
    std::string tag = "init" + std::to_string(i);
    f.SetFieldData(0, ftString, tag.c_str(), rec.data(), false);
    f.Insert(rec.data());
  }
  // The creating handle is exclusive. It has to be closed before other handles and processes open
  // the table in shared mode.
  f.Close();
  return path;
}

TEST(Locks, ARecordLockedByAnotherProcessIsRefused) {
  TempDir dir;
  std::string path = MakeTable(dir, 3);
  // The lock is held by a real second process, since classic fcntl locks do not conflict within
  // one process. The child sends 'L' once it has the lock; without that signal the parent could
  // try first and get the record.
  ChildProcess holder([&](ChildProcess& self) {
    TDbfFile f;
    f.SetFileName(path);
    f.SetMode(pmSharedOpen);
    f.Open();
    std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
    f.LockRecord(2, rec.data());
    if (!self.Send('L')) return 1;
    char c;
    self.Receive(c);  // hold the lock until told (or until the test is gone)
    return 0;
  });
  char c;
  ASSERT_TRUE(holder.Receive(c)) << "the child ended before it held the lock, exit status "
                                 << holder.Wait();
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
  // The refusal concerns record 2 alone: the same handle can still lock its neighbours.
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
  // The probe runs in a process of its own, because only another process can tell whether the
  // system still holds the lock on record 3. Getting the lock means it was lost, which is exit
  // status 1.
  ChildProcess prober([&](ChildProcess&) {
    TDbfFile g;
    g.SetFileName(path);
    g.SetMode(pmSharedOpen);
    g.Open();
    return g.LockPage(3, false) ? 1 : 0;
  });
  EXPECT_EQ(prober.Wait(), 0) << "the lock on record 3 was lost (1) or the prober failed";
  f.UnlockRecord(3, rec.data());
  // Any byte ends the child's Receive. It then returns 0 and its process ends, which frees record
  // 2 for the parent.
  ASSERT_TRUE(holder.Send('Q'));
  EXPECT_EQ(holder.Wait(), 0);
  // The child is gone: its lock went with it.
  f.LockRecord(2, rec.data());
  f.UnlockRecord(2, rec.data());
}

// A child that fails before it says anything ends the parent's wait at once
// with end of file, and its exit status tells what happened.
TEST(Locks, AChildFailingBeforeItSignalsEndsTheWaitAtOnce) {
  ChildProcess thrower([](ChildProcess&) -> int { throw EDbfError("Open: file not found."); });
  char c;
  EXPECT_FALSE(thrower.Receive(c));
  // An exception leaving the child's function is turned into this exit status, so it can be told
  // from an ordinary return value such as the 3 below.
  EXPECT_EQ(thrower.Wait(), ChildProcess::kThrew);
  ChildProcess quitter([](ChildProcess&) { return 3; });
  EXPECT_FALSE(quitter.Receive(c));
  EXPECT_EQ(quitter.Wait(), 3);
  // A child waiting for a word the test never sends ends when the test
  // closes its side.
  ChildProcess waiter([](ChildProcess& self) {
    char m;
    return self.Receive(m) ? 1 : 0;
  });
  // Nothing is sent, so Wait itself has to close the parent's side before it waits; otherwise both
  // processes would wait for each other. The child's Receive then fails and it returns 0.
  EXPECT_EQ(waiter.Wait(), 0);
}

TEST(Locks, ConcurrentAppendersLoseNoRecord) {
  TempDir dir;
  std::string path = MakeTable(dir, 0);
  constexpr int kProcs = 3, kEach = 60;
  std::vector<std::unique_ptr<ChildProcess>> appenders;
  for (int p = 0; p < kProcs; ++p) {
    // The children run at the same time and add to the same file, each through its own handle. p
    // is captured by value, because the loop goes on changing it.
    appenders.push_back(std::make_unique<ChildProcess>([&, p](ChildProcess&) {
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
      return 0;
    }));
  }
  // Waiting starts after the last child was started. Waiting inside the loop above would run them
  // one after another and test no concurrency.
  for (size_t p = 0; p < appenders.size(); ++p)
    EXPECT_EQ(appenders[p]->Wait(), 0) << "appender " << p;
  TDbfFile f;
  f.SetFileName(path);
  f.SetMode(pmReadOnly);
  f.Open();
  ASSERT_EQ(f.GetRecordCount(), kProcs * kEach);
  // The record count in the header, little-endian at offset 4, has to agree with the 3 * 60 = 180
  // records: a lost update would leave it too low.
  EXPECT_EQ(platform::GetLE32(f.Header() + 4), static_cast<uint32_t>(kProcs * kEach));
  std::set<std::string> tags;
  std::vector<uint8_t> rec(static_cast<size_t>(f.RecordSize()));
  // Room for the 12 characters of TAG and the terminating zero.
  char buf[16];
  for (int n = 1; n <= f.GetRecordCount(); ++n) {
    f.ReadRecord(n, rec.data());
    // The first byte of a record is its deletion flag; a blank means the record is live.
    ASSERT_EQ(rec[0], ' ');
    ASSERT_TRUE(f.GetFieldData(0, ftString, rec.data(), buf, false));
    tags.insert(buf);
  }
  // The tags differ by process and number, from "p0-0" to "p2-59". Fewer than 180 in the set would
  // mean that one appender wrote over another's record.
  EXPECT_EQ(tags.size(), static_cast<size_t>(kProcs * kEach));
  auto bytes = testsupport::ReadBytes(path);
  // The end-of-file marker has to follow the last record after the concurrent appends as well.
  EXPECT_EQ(bytes.back(), 0x1A);
}

}  // namespace
}  // namespace lum::dbf
