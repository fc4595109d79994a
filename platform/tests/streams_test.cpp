/*
 * Checks the stream classes through their common interface and then their own additions. One test
 * runs the same steps on a memory stream and a file stream, each made by a factory from a table.
 * Others cover copying between streams, memory writes beyond the end, and loading, saving and
 * opening files. Reads and writes share one position per stream, so many expectations follow from
 * where the previous call left it.
 */
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "testsupport/tempdir.h"

using namespace lum::platform;
namespace fs = std::filesystem;

namespace {

// A private scratch folder per test, removed afterwards.
using ScratchDir = lum::testsupport::TempDir;

// The factory receives the scratch folder so that a file stream has somewhere to live; the memory
// stream ignores it. A row added to the table below puts another kind through the same contract.
struct Kind {
  const char* name;
  std::function<std::unique_ptr<TStream>(const ScratchDir&)> make;
};

const Kind kKinds[] = {
    {"memory", [](const ScratchDir&) { return std::make_unique<TMemoryStream>(); }},
    {"file",
     [](const ScratchDir& d) { return std::make_unique<TFileStream>(d / "s.bin", fmCreate); }},
};

}  // namespace

// The same contract for every stream kind.
TEST(Streams, ContractForEveryKind) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // Declared before the stream, the folder is destroyed after it, when the file is already
    // closed.
    ScratchDir dir;
    auto s = kind.make(dir);
    EXPECT_EQ(s->Size(), 0);
    s->WriteString("hello world");
    EXPECT_EQ(s->Position(), 11);
    EXPECT_EQ(s->Size(), 11);
    // Five back from the end of 11 bytes is 6, the start of "world"; ReadAll takes what follows
    // the position, not the whole stream.
    EXPECT_EQ(s->Seek(-5, soEnd), 6);
    EXPECT_EQ(s->ReadAll(), "world");
    s->SetPosition(0);
    EXPECT_EQ(s->ReadString(5), "hello");
    // The read left the position at 5, so one step forward skips the space.
    EXPECT_EQ(s->Seek(1, soCurrent), 6);
    EXPECT_EQ(s->ReadByte(), 'w');
    // Reads at the end return 0; ReadBuffer raises the classic message.
    s->Seek(0, soEnd);
    char buf[4];
    // Read may return fewer bytes than asked for, while ReadBuffer delivers the full count or
    // raises.
    EXPECT_EQ(s->Read(buf, 4), 0);
    try {
      s->ReadBuffer(buf, 1);
      ADD_FAILURE();
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Stream read error");
    }
    EXPECT_THROW(s->ReadString(1), EReadError);
    // Overwrite in the middle, then truncate and extend.
    s->SetPosition(0);
    // One byte is overwritten and the rest stays, giving "Jello world"; the cut to 5 bytes then
    // leaves "Jello".
    s->WriteString("J");
    s->SetSize(5);
    EXPECT_EQ(s->Size(), 5);
    s->SetPosition(0);
    EXPECT_EQ(s->ReadAll(), "Jello");
    // Growing from 5 to 7 must supply zeros at offsets 5 and 6.
    s->SetSize(7);
    s->SetPosition(5);
    EXPECT_EQ(s->ReadAll(), std::string(2, '\0'));
    EXPECT_THROW(s->Seek(-1, soBeginning), EStreamError);
  }
}

TEST(Streams, CopyFromWholeAndPart) {
  TStringStream src("0123456789");
  // The position is moved to show that a count of 0 ignores it; the count of 3 below starts from
  // the position instead.
  src.SetPosition(7);
  TMemoryStream all;
  EXPECT_EQ(all.CopyFrom(src, 0), 10);  // 0 = everything from the start
  EXPECT_EQ(std::string(all.View()), "0123456789");
  src.SetPosition(2);
  TStringStream part;
  EXPECT_EQ(part.CopyFrom(src, 3), 3);
  EXPECT_EQ(part.DataString(), "234");
  src.SetPosition(8);
  // Two bytes remain after offset 8, so a request for 5 cannot be met and raises.
  EXPECT_THROW(part.CopyFrom(src, 5), EReadError);
  // Bigger than the copy buffer.
  TMemoryStream big;
  big.SetSize(200000);
  // The values repeat after 256 bytes, so a lost or shifted piece shows up unless the shift is a
  // multiple of 256.
  for (int64_t i = 0; i < big.Size(); ++i) big.Memory()[i] = static_cast<uint8_t>(i * 7);
  TMemoryStream copy;
  copy.CopyFrom(big, 0);
  EXPECT_EQ(copy.Bytes(), big.Bytes());
}

TEST(Streams, MemoryStreamWritesPastTheEndFillWithZeros) {
  TMemoryStream m;
  // Moving past the end does not change the size; the write does, and fills offsets 0 to 2 with
  // zeros.
  m.SetPosition(3);
  EXPECT_EQ(m.Size(), 0);
  m.WriteByte(9);
  EXPECT_EQ(m.Bytes(), (std::vector<uint8_t>{0, 0, 0, 9}));
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
  TBytesStream b({1, 2, 3});
  EXPECT_EQ(b.Size(), 3);
  EXPECT_EQ(b.ReadByte(), 1);
}

TEST(Streams, FilesLoadSaveAndErrors) {
  ScratchDir dir;
  TStringStream s("line1\r\nline2");
  s.SaveToFile(dir / "a.txt");
  TMemoryStream m;
  m.LoadFromFile(dir / "a.txt");
  EXPECT_EQ(std::string(m.View()), "line1\r\nline2");
  EXPECT_EQ(fs::file_size(dir / "a.txt"), 12u);

  {
    // The block closes the file before its size is read again: 12 bytes plus the "!" make 13.
    TFileStream rw(dir / "a.txt", fmOpenReadWrite | fmShareDenyNone);
    rw.Seek(0, soEnd);
    rw.WriteString("!");
  }
  EXPECT_EQ(fs::file_size(dir / "a.txt"), 13u);
  {
    TFileStream ro(dir / "a.txt", fmOpenRead);
    char c = 'x';
    EXPECT_EQ(ro.Write(&c, 1), 0);  // read-only handle: nothing written
    EXPECT_THROW(ro.WriteBuffer(&c, 1), EWriteError);
  }

  struct Bad {
    std::string path;
    uint16_t mode;
    bool create;
  } bad[] = {
      {dir / "missing.txt", fmOpenRead, false},
      {dir / "", fmOpenRead, false},  // a directory is not a file
      {dir / "no/such/dir/x.txt", fmCreate, true},
  };
  // The create flag tells which exception is due. The create case checks the full message, while
  // the open cases check its beginning, as the system's reason differs between an absent file and
  // a folder.
  for (const auto& b : bad) {
    try {
      TFileStream f(b.path, b.mode);
      ADD_FAILURE() << b.path;
    } catch (const EFCreateError& e) {
      EXPECT_TRUE(b.create);
      EXPECT_EQ(e.Message(), "Unable to create file \"" + b.path + "\": No such file or directory");
    } catch (const EFOpenError& e) {
      EXPECT_FALSE(b.create);
      EXPECT_EQ(e.Message().rfind("Unable to open file \"" + b.path + "\": ", 0), 0u)
          << e.Message();
    }
  }
  EXPECT_THROW(m.LoadFromFile(dir / "missing.txt"), EFOpenError);
}
