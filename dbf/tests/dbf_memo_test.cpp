// Memo files byte by byte: the block layouts of every kind, block
// boundaries, long and binary values, and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf_memo.h"
#include "dbf_test_util.h"

namespace lum::dbf {
namespace {

using testsupport::TempDir;

// Opens a memo file of the kind that fits the version. Name, mode and block length have to be set
// before Open. The default mode creates the file. Tests that open an existing file pass 0 as the
// length, so that the length has to come from the file's own header.
std::unique_ptr<TMemoFile> NewMemo(TXBaseVersion v, const std::string& path, int32_t blockLen,
                                   TPagedFileMode mode = pmExclusiveCreate) {
  std::unique_ptr<TMemoFile> m;
  if (IsFoxProFamily(v)) {
    m = std::make_unique<TFoxProMemoFile>(v);
  } else {
    m = std::make_unique<TDbaseMemoFile>(v);
  }
  m->SetFileName(path);
  m->SetMode(mode);
  m->SetRequestedBlockLen(blockLen);
  m->Open();
  return m;
}

// The file takes 1024 bytes: a 512-byte header, which is block 0, and one block for the memo. The
// next free block in the header is therefore 2, stored little-endian.
TEST(Memo, DbaseIIITextEndsWithTwoMarkers) {
  TempDir dir;
  auto m = NewMemo(TXBaseVersion::BaseIII, dir / "m.dbt", 512);
  int32_t block = 0;
  m->WriteMemo(block, 0, "abc");
  EXPECT_EQ(block, 1);
  m->Close();
  auto f = testsupport::ReadBytes(dir / "m.dbt");
  ASSERT_EQ(f.size(), 1024u);
  EXPECT_EQ(f[16], 3);
  EXPECT_EQ(platform::GetLE32(f.data()), 2u);
  std::vector<uint8_t> expected = {'a', 'b', 'c', 0x1A, 0x1A};
  // The rest of the block after the two markers is padded with spaces, not zeros.
  expected.resize(512, ' ');
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 512, f.end()), expected);
  // Read back through a second object, so the text has to come from the file and not from anything
  // the writer still holds.
  auto r = NewMemo(TXBaseVersion::BaseIII, dir / "m.dbt", 0, pmReadOnly);
  std::string out;
  r->ReadMemo(1, out);
  EXPECT_EQ(out, "abc");
}

// 512 characters fill block 1 to its last byte, so the markers start block 2 at offset 1024. The
// memo then occupies two blocks and the next one goes to block 3. Counting the text alone would
// put "z" over the markers.
TEST(Memo, DbaseIIIFullBlockPutsTheMarkersIntoTheNextBlock) {
  TempDir dir;
  auto m = NewMemo(TXBaseVersion::BaseIII, dir / "m.dbt", 512);
  int32_t block = 0;
  std::string text(512, 'q');
  m->WriteMemo(block, 0, text);
  int32_t next = 0;
  m->WriteMemo(next, 0, "z");
  EXPECT_EQ(next, 3);
  std::string out;
  m->ReadMemo(block, out);
  EXPECT_EQ(out, text);
  m->Close();
  auto f = testsupport::ReadBytes(dir / "m.dbt");
  EXPECT_EQ(f[1024], 0x1A);
  EXPECT_EQ(f[1025], 0x1A);
}

// A dBase IV memo starts with an 8-byte header whose length field includes the header itself: 10
// characters + 8 = 18, which is the 0x12 expected below.
TEST(Memo, DbaseIVHeaderCarriesTheLength) {
  TempDir dir;
  auto m = NewMemo(TXBaseVersion::BaseIV, dir / "m.dbt", 512);
  int32_t block = 0;
  m->WriteMemo(block, 0, "0123456789");
  m->Close();
  auto f = testsupport::ReadBytes(dir / "m.dbt");
  EXPECT_EQ(platform::GetLE16(f.data() + 20), 512);
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 512, f.begin() + 520),
            (std::vector<uint8_t>{0xFF, 0xFF, 0x08, 0x00, 0x12, 0x00, 0x00, 0x00}));
  auto r = NewMemo(TXBaseVersion::BaseIV, dir / "m.dbt", 0, pmReadOnly);
  std::string out;
  r->ReadMemo(1, out);
  EXPECT_EQ(out, "0123456789");
}

// A dBase III memo file has 512-byte blocks; its header's length field is
// taken only when it holds a length dBase writers use.
TEST(Memo, DbaseIIIBlockLengthStatedInTheHeader) {
  // The length stated in the header and the one the reader has to use: 100 falls back to 512,
  // while 1536 is taken although it is no power of two.
  struct Case {
    uint16_t stated;
    int32_t used;
  } cases[] = {{0, 512}, {512, 512}, {1024, 1024}, {32768, 32768}, {100, 512}, {1536, 1536}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stated);
    TempDir dir;
    // Header, then "first" in block 1 and "second" in block 2, as the stated
    // length lays them out.
    std::vector<uint8_t> file(static_cast<size_t>(3 * c.used), ' ');
    // The first 512 bytes become a zeroed header. With longer blocks the rest of block 0 keeps its
    // spaces.
    std::fill(file.begin(), file.begin() + 512, 0);
    platform::PutLE32(file.data(), 3);
    platform::PutLE16(file.data() + 20, c.stated);
    for (auto [block, text] : {std::pair<int, std::string>{1, "first"}, {2, "second"}}) {
      std::string memo = text + "\x1a\x1a";
      std::copy(memo.begin(), memo.end(), file.begin() + block * c.used);
    }
    testsupport::WriteBytes(dir / "m.dbt", file);
    auto r = NewMemo(TXBaseVersion::BaseIII, dir / "m.dbt", 0, pmReadOnly);
    EXPECT_EQ(r->GetBlockLen(), c.used);
    std::string out;
    // Block 2 is the telling one, because its offset depends on the length. With 1024 it starts at
    // byte 2048; a reader that wrongly used 512 would look at byte 1024 and find "first".
    r->ReadMemo(2, out);
    EXPECT_EQ(out, "second");
  }
}

// 70 bytes of text and the 8-byte memo header make 78 bytes, so two 64-byte blocks are used, 8 and
// 9. The next free block is 10 and the file ends at 10 * 64 = 640.
TEST(Memo, FoxProSeventyBytesInSixtyFourByteBlocks) {
  TempDir dir;
  auto m = NewMemo(TXBaseVersion::FoxPro, dir / "m.fpt", 64);
  EXPECT_EQ(m->GetNextFreeBlock(), 8);  // the 512-byte header holds blocks 0..7
  int32_t block = 0;
  std::string text(70, 'f');
  m->WriteMemo(block, 0, text);
  EXPECT_EQ(block, 8);
  EXPECT_EQ(m->GetNextFreeBlock(), 10);
  m->Close();
  auto f = testsupport::ReadBytes(dir / "m.fpt");
  ASSERT_EQ(f.size(), 640u);
  // FoxPro memo files store their numbers big-endian, unlike the dBase kinds above.
  EXPECT_EQ(platform::GetBE16(f.data() + 6), 64);
  EXPECT_EQ(platform::GetBE32(f.data() + 512), 1u);
  // The FoxPro length counts the text alone: 70, not 78. The dBase IV length includes its header.
  EXPECT_EQ(platform::GetBE32(f.data() + 516), 70u);
  EXPECT_EQ(f[512 + 8 + 69], 'f');
  EXPECT_EQ(f[639], 0);  // zero fill
}

// One memo kind with the block length to request. The name becomes part of the test name, so it
// has to be unique and made of letters and digits.
struct RoundTripCase {
  const char* name;
  TXBaseVersion version;
  int32_t blockLen;
};

class MemoRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(MemoRoundTrip, ValuesAroundBlockBoundaries) {
  const auto& c = GetParam();
  TempDir dir;
  auto m = NewMemo(c.version, dir / "m.memo", c.blockLen);
  // Taken from the open file and not from the parameter, so the sizes below follow the length
  // really in use.
  const int32_t bl = m->GetBlockLen();
  std::vector<std::string> values;
  // The sizes sit around the points where a memo needs one more block. With an 8-byte header, bl -
  // 8 fills a block exactly. With two end markers, bl - 2 fills it, bl - 1 splits the markers over
  // two blocks and bl moves both into the next. 70000 does not fit a 16-bit length.
  for (int32_t n : {1, bl - 10, bl - 8, bl - 2, bl - 1, bl, bl + 1, 3 * bl + 5, 70000}) {
    std::string v;
    for (int32_t i = 0; i < n; ++i) v += static_cast<char>('a' + i % 26);
    values.push_back(v);
  }
  // A dBase III memo carries no length and ends at its 0x1A markers, so a value with that byte
  // inside is left to the kinds that store a length.
  if (c.version != TXBaseVersion::BaseIII) {
    std::string binary;
    for (int i = 0; i < 2000; ++i) binary += static_cast<char>(i % 256);  // 0x1A and NULs inside
    values.push_back(binary);
  }
  std::vector<int32_t> blocks;
  // The values are written one after another before the first is read, so a memo that spills into
  // its neighbour shows up as a wrong value below.
  for (const auto& v : values) {
    int32_t b = 0;
    m->WriteMemo(b, 0, v);
    blocks.push_back(b);
  }
  m->Close();
  auto r = NewMemo(c.version, dir / "m.memo", 0, pmReadOnly);
  for (size_t i = 0; i < values.size(); ++i) {
    std::string out;
    r->ReadMemo(blocks[i], out);
    EXPECT_EQ(out, values[i]) << "value " << i << " of " << values[i].size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MemoRoundTrip,
                         ::testing::Values(RoundTripCase{"dBaseIII", TXBaseVersion::BaseIII, 512},
                                           RoundTripCase{"dBaseIV", TXBaseVersion::BaseIV, 512},
                                           RoundTripCase{"dBaseIVSmall", TXBaseVersion::BaseIV, 64},
                                           RoundTripCase{"dBase7", TXBaseVersion::BaseVII, 1024},
                                           RoundTripCase{"FoxPro", TXBaseVersion::FoxPro, 64},
                                           RoundTripCase{"VisualFoxPro",
                                                         TXBaseVersion::VisualFoxPro, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Memo, RewritingInPlaceUsesTheSizeOnDisk) {
  // Two memos next to each other: rewriting the first with a text that would
  // fit the size of some other, larger memo must not spill into the second.
  TempDir dir;
  // With 64-byte blocks "small" takes block 8 (5 + 8 = 13 bytes) and "neighbour" block 9, so the
  // first memo has exactly one block to grow in.
  auto m = NewMemo(TXBaseVersion::FoxPro, dir / "m.fpt", 64);
  int32_t a = 0, b = 0;
  m->WriteMemo(a, 0, "small");
  m->WriteMemo(b, 0, "neighbour");
  // WriteMemo changes the block number it is given, so a copy goes in and a keeps the old number
  // for the comparison.
  int32_t again = a;
  m->WriteMemo(again, 5000, std::string(200, 'x'));  // a caller's stale read size
  EXPECT_NE(again, a);
  std::string out;
  m->ReadMemo(b, out);
  EXPECT_EQ(out, "neighbour");
  // The moved memo holds 208 bytes in four blocks. "tiny" fits there, so it is rewritten in place
  // even though the size passed is 0.
  int32_t shorter = again;
  m->WriteMemo(shorter, 0, "tiny");
  EXPECT_EQ(shorter, again);
}

TEST(Memo, FreeBlockPointersInsideTheHeaderOrBelowTheEndAreNotTrusted) {
  TempDir dir;
  {
    // The inner scope destroys the memo object before the file's bytes are read and changed. 300 +
    // 8 bytes take five blocks, 8 to 12, so the file is 13 * 64 = 832 bytes long.
    auto m = NewMemo(TXBaseVersion::FoxPro, dir / "m.fpt", 64);
    int32_t b = 0;
    m->WriteMemo(b, 0, std::string(300, 'k'));
  }
  auto f = testsupport::ReadBytes(dir / "m.fpt");
  platform::PutBE32(f.data(), 2);  // points into the header
  testsupport::WriteBytes(dir / "m.fpt", f);
  auto m = NewMemo(TXBaseVersion::FoxPro, dir / "m.fpt", 0, pmExclusiveOpen);
  int32_t b = 0;
  m->WriteMemo(b, 0, "new");
  // The new memo goes to block 13, the first one after the end of the file. Following the damaged
  // pointer would have put it at byte 128, inside the header.
  EXPECT_EQ(b, static_cast<int32_t>(f.size() / 64));
  std::string out;
  m->ReadMemo(8, out);
  EXPECT_EQ(out, std::string(300, 'k'));
}

// One kind of damage: the function changes the bytes of a good file, then the given block is read
// and compared with the expected text. The bytes are passed by reference because a case may also
// shorten the file.
struct DamageCase {
  const char* name;
  TXBaseVersion version;
  std::function<void(std::vector<uint8_t>&)> damage;
  int32_t block;
  std::string expected;
};

class MemoDamage : public ::testing::TestWithParam<DamageCase> {};

// The good file is written with 64-byte blocks, so its single memo is block 8 at byte 512. The
// damage functions rely on that position.
TEST_P(MemoDamage, ReadsWhatIsThereAndNoMore) {
  const auto& c = GetParam();
  TempDir dir;
  {
    auto m = NewMemo(c.version, dir / "m.memo", 64);
    int32_t b = 0;
    m->WriteMemo(b, 0, "0123456789");
  }
  auto f = testsupport::ReadBytes(dir / "m.memo");
  c.damage(f);
  testsupport::WriteBytes(dir / "m.memo", f);
  auto m = NewMemo(c.version, dir / "m.memo", 0, pmReadOnly);
  std::string out;
  m->ReadMemo(c.block, out);
  EXPECT_EQ(out, c.expected);
}

std::vector<DamageCase> DamageCases() {
  using Bytes = std::vector<uint8_t>;
  // A length that is too large is cut at the end of the file. The block holds 8 header bytes, 10
  // digits and 64 - 18 = 46 bytes of fill, zeros for FoxPro and spaces for dBase IV, so the fill
  // is returned too. The truncated file keeps 13 bytes of the memo: 8 of header and "01234".
  return {
      DamageCase{"BlockBeyondTheFile", TXBaseVersion::FoxPro, [](Bytes&) {}, 1000000, ""},
      DamageCase{"HugeBlockNumber", TXBaseVersion::FoxPro, [](Bytes&) {}, 0x7FFFFFFF, ""},
      DamageCase{"LengthPastTheEnd", TXBaseVersion::FoxPro,
                 [](Bytes& f) { platform::PutBE32(f.data() + 512 + 4, 0xFFFFFFF0u); }, 8,
                 std::string("0123456789") + std::string(64 - 18, '\0')},
      DamageCase{"TruncatedMemo", TXBaseVersion::FoxPro, [](Bytes& f) { f.resize(512 + 13); }, 8,
                 "01234"},
      DamageCase{"DbaseLengthPastTheEnd", TXBaseVersion::BaseIV,
                 [](Bytes& f) { platform::PutLE32(f.data() + 512 + 4, 0x7FFFFFFFu); }, 8,
                 std::string("0123456789") + std::string(64 - 18, ' ')},
      DamageCase{"DbaseWithoutSignatureIsTerminated", TXBaseVersion::BaseIV,
                 [](Bytes& f) {
                   // Without the leading 0xFF the block counts as plain text that runs up to the
                   // markers at offset 20: the 8 former header bytes, 10 digits and two spaces of
                   // padding.
                   f[512] = 'x';
                   f[512 + 20] = 0x1A;
                   f[512 + 21] = 0x1A;
                 },
                 8, std::string("x\xFF\x08\x00\x12\0\0\0", 8) + "0123456789  "},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, MemoDamage, ::testing::ValuesIn(DamageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// FoxPro memo files of other writers use any block length, also 1 (block
// numbers are then byte offsets): memo n starts at n * length and its 8-byte
// header gives its length in bytes.
TEST(Memo, FoxProMemosOfAnyBlockLength) {
  for (int32_t len : {1, 7, 33, 512}) {
    TempDir dir;
    std::vector<uint8_t> f(512, 0);
    platform::PutBE16(f.data() + 6, static_cast<uint16_t>(len));
    // Appends one memo by hand and returns its block number. The start is rounded up to a multiple
    // of the block length: for 7, byte 512 becomes 518, which is block 74.
    auto add = [&](const std::string& text) {
      int64_t at = std::max<int64_t>(static_cast<int64_t>(f.size()), 512);
      at = (at + len - 1) / len * len;
      f.resize(static_cast<size_t>(at) + 8 + text.size(), 0);
      platform::PutBE32(f.data() + at, 1);
      platform::PutBE32(f.data() + at + 4, static_cast<uint32_t>(text.size()));
      std::memcpy(f.data() + at + 8, text.data(), text.size());
      return static_cast<int32_t>(at / len);
    };
    int32_t a = add("first memo");
    int32_t b = add(std::string(100, 'z'));
    // The next free block is rounded up as well, so that it lies past the last memo even when that
    // memo ends in the middle of a block.
    platform::PutBE32(f.data(), static_cast<uint32_t>((f.size() + len - 1) / len));
    testsupport::WriteBytes(dir / "m.fpt", f);
    auto m = NewMemo(TXBaseVersion::FoxPro, dir / "m.fpt", 0, pmExclusiveOpen);
    EXPECT_EQ(m->GetBlockLen(), len);
    std::string out;
    m->ReadMemo(a, out);
    EXPECT_EQ(out, "first memo") << len;
    m->ReadMemo(b, out);
    EXPECT_EQ(out, std::string(100, 'z')) << len;
    int32_t c = 0;
    m->WriteMemo(c, 0, "appended");
    m->ReadMemo(c, out);
    EXPECT_EQ(out, "appended") << len;
    // The earlier memo is read again after the append, to show that the new one did not land on
    // its tail.
    m->ReadMemo(b, out);
    EXPECT_EQ(out, std::string(100, 'z')) << len;
  }
}

}  // namespace
}  // namespace lum::dbf
