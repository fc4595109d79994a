#include "report/data/csv/lumcsvreader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "report/data/rows/lumreportrowdata.h"

namespace lum::report {

namespace {

constexpr size_t kMaxChunk = 256 * 1024;

// The first byte in [p, e) equal to a, b or c (e when none); `high` collects
// the bits of every byte passed, so that bit 7 tells whether any was not
// ASCII. Sixteen bytes at a time where SSE2 is there: most of a CSV file is
// field text between stops.
__attribute__((always_inline)) inline const char* FindStop(const char* p, const char* e, char a,
                                                           char b, char c, unsigned& high) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  while (e - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)),
                                     _mm_cmpeq_epi8(x, vc));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    const unsigned nonAscii = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (mask != 0) {
      const int at = __builtin_ctz(mask);
      // Only the bytes before the stop count.
      if ((nonAscii & ((1u << at) - 1)) != 0) high |= 0x80;
      return p + at;
    }
    if (nonAscii != 0) high |= 0x80;
    p += 16;
  }
#endif
  for (; p < e; ++p) {
    const char x = *p;
    if (x == a || x == b || x == c) return p;
    high |= static_cast<unsigned char>(x);
  }
  return e;
}

}  // namespace

size_t FindInvalidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return i;
    }
    if (i + len > n) return i;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return i;
    i += len;
  }
  return std::string::npos;
}

TLumCsvReader::TLumCsvReader(const std::string& path, char delimiter, std::string label)
    : FDelimiter(delimiter), FLabel(std::move(label)) {
  FFile = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFile < 0)
    throw EReportDataError("%s: cannot open: %s", FLabel, std::string(std::strerror(errno)));
  FBuf.resize(kMaxChunk);
  if (Peek() == 0xEF && FLen >= 3 && static_cast<unsigned char>(FBuf[1]) == 0xBB &&
      static_cast<unsigned char>(FBuf[2]) == 0xBF)
    FPos = 3;
}

TLumCsvReader::~TLumCsvReader() {
  if (FFile >= 0) ::close(FFile);
}

void TLumCsvReader::Fail(int64_t line, const std::string& what) const {
  throw EReportDataError(FLabel + ":" + std::to_string(line) + ": " + what);
}

bool TLumCsvReader::Fill() {
  FBufOffset += FLen;
  FPos = FLen = 0;
  // One call per chunk at an explicit offset: after a seek there is no
  // separate positioning call.
  ssize_t got;
  do {
    got = ::pread(FFile, FBuf.data(), FChunk, static_cast<off_t>(FBufOffset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) Fail(FLine, "cannot read the file");
  FLen = static_cast<size_t>(got);
  // Reading on from one place: larger chunks. Just after a seek a record
  // is usually short, and most of a large chunk would go unused.
  if (FChunk < kMaxChunk) FChunk *= 4;
  return FLen > 0;
}

void TLumCsvReader::Seek(uint64_t offset, int64_t line) {
  FLine = line;
  if (offset >= FBufOffset && offset < FBufOffset + FLen) {
    FPos = static_cast<size_t>(offset - FBufOffset);
    return;
  }
  FBufOffset = offset;
  FPos = FLen = 0;
  FChunk = 4096;
}

void TLumCsvReader::CheckUtf8(const TLumCsvRecord& record, size_t field, uint64_t start) const {
  const std::string_view s = record.Field(field);
  const size_t bad = FindInvalidUtf8(s);
  if (bad == std::string::npos) return;
  // Back from the text to the file: a quoted field has its opening quote
  // and each quote of its text doubled.
  uint64_t offset = start + bad;
  if (record.Quoted[field] != 0) {
    offset += 1;
    for (size_t i = 0; i < bad; ++i) offset += s[i] == '"';
  }
  Fail(record.Line, "invalid UTF-8 at byte offset " + std::to_string(offset));
}

bool TLumCsvReader::Read(TLumCsvRecord& record) {
  // Blank lines between records.
  for (;;) {
    const int c = Peek();
    if (c < 0) return false;
    if (c == '\n') {
      ++FPos;
      ++FLine;
    } else if (c == '\r') {
      ++FPos;
      if (Peek() == '\n') ++FPos;
      ++FLine;
    } else {
      break;
    }
  }
  record.Line = FLine;
  record.Offset = Position();
  record.Text.clear();
  record.Ends.clear();
  record.Quoted.clear();
  std::string& text = record.Text;  // every field is appended here
  size_t n = 0;
  for (;;) {
    record.Quoted.push_back(0);
    const uint64_t start = Position();
    unsigned high = 0;
    int c = Peek();
    if (c == '"') {
      record.Quoted.back() = 1;
      ++FPos;
      for (;;) {
        if (Peek() < 0) Fail(record.Line, "unterminated quoted field");
        const char* b = FBuf.data() + FPos;
        const char* e = FBuf.data() + FLen;
        const char* p = FindStop(b, e, '"', '\n', '\r', high);
        text.append(b, p);
        FPos += static_cast<size_t>(p - b);
        if (p == e) continue;
        if (*p == '"') {
          ++FPos;
          if (Peek() == '"') {
            text += '"';
            ++FPos;
            continue;
          }
          break;
        }
        // A line break inside the quotes belongs to the text.
        if (*p == '\r') {
          text += '\r';
          ++FPos;
          if (Peek() == '\n') {
            text += '\n';
            ++FPos;
          }
        } else {
          text += '\n';
          ++FPos;
        }
        ++FLine;
      }
      c = Peek();
      if (c >= 0 && c != FDelimiter && c != '\n' && c != '\r')
        Fail(record.Line, "text after the closing quote of field " + std::to_string(n + 1));
    } else {
      for (;;) {
        if (Peek() < 0) break;
        const char* b = FBuf.data() + FPos;
        const char* e = FBuf.data() + FLen;
        const char* p = FindStop(b, e, FDelimiter, '\n', '\r', high);
        text.append(b, p);
        FPos += static_cast<size_t>(p - b);
        if (p != e) break;
      }
    }
    record.Ends.push_back(text.size());
    if ((high & 0x80) != 0) CheckUtf8(record, n, start);
    ++n;
    c = Peek();
    if (c == FDelimiter) {
      ++FPos;
      continue;
    }
    if (c == '\r') {
      ++FPos;
      if (Peek() == '\n') ++FPos;
      ++FLine;
    } else if (c == '\n') {
      ++FPos;
      ++FLine;
    }
    break;
  }
  return true;
}

std::vector<std::string> TLumCsvRecord::Fields() const {
  std::vector<std::string> fields;
  for (size_t i = 0; i < Count(); ++i) fields.emplace_back(Field(i));
  return fields;
}

}  // namespace lum::report
