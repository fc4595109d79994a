#include "report/data/csv/lumcsvreader.h"

#include <cerrno>
#include <cstring>

#include "report/data/rows/lumreportrowdata.h"

namespace lum::report {

namespace {

constexpr size_t kMaxChunk = 256 * 1024;

}  // namespace

size_t FindInvalidUtf8(const std::string& s) {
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
  FFile = std::fopen(path.c_str(), "rb");
  if (FFile == nullptr)
    throw EReportDataError("%s: cannot open: %s", FLabel, std::string(std::strerror(errno)));
  FBuf.resize(kMaxChunk);
  if (Peek() == 0xEF && FLen >= 3 && static_cast<unsigned char>(FBuf[1]) == 0xBB &&
      static_cast<unsigned char>(FBuf[2]) == 0xBF)
    FPos = 3;
}

TLumCsvReader::~TLumCsvReader() {
  if (FFile != nullptr) std::fclose(FFile);
}

void TLumCsvReader::Fail(int64_t line, const std::string& what) const {
  throw EReportDataError(FLabel + ":" + std::to_string(line) + ": " + what);
}

bool TLumCsvReader::Fill() {
  FBufOffset += FLen;
  FPos = 0;
  FLen = std::fread(FBuf.data(), 1, FChunk, FFile);
  if (FLen < FChunk && std::ferror(FFile)) Fail(FLine, "cannot read the file");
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
  if (::fseeko(FFile, static_cast<off_t>(offset), SEEK_SET) != 0) Fail(line, "cannot seek");
  std::clearerr(FFile);
  FBufOffset = offset;
  FPos = FLen = 0;
  FChunk = 4096;
}

void TLumCsvReader::CheckUtf8(const TLumCsvRecord& record, size_t field, uint64_t start) const {
  const std::string& s = record.Fields[field];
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
  size_t n = 0;
  for (;;) {
    if (n == record.Fields.size()) {
      record.Fields.emplace_back();
      record.Quoted.push_back(0);
    }
    std::string& field = record.Fields[n];
    field.clear();
    const uint64_t start = Position();
    bool ascii = true;
    int c = Peek();
    if (c == '"') {
      record.Quoted[n] = 1;
      ++FPos;
      for (;;) {
        if (Peek() < 0) Fail(record.Line, "unterminated quoted field");
        const char* b = FBuf.data() + FPos;
        const char* e = FBuf.data() + FLen;
        const char* p = b;
        while (p < e && *p != '"' && *p != '\n' && *p != '\r') {
          ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
          ++p;
        }
        field.append(b, p);
        FPos += static_cast<size_t>(p - b);
        if (p == e) continue;
        if (*p == '"') {
          ++FPos;
          if (Peek() == '"') {
            field += '"';
            ++FPos;
            continue;
          }
          break;
        }
        // A line break inside the quotes belongs to the text.
        if (*p == '\r') {
          field += '\r';
          ++FPos;
          if (Peek() == '\n') {
            field += '\n';
            ++FPos;
          }
        } else {
          field += '\n';
          ++FPos;
        }
        ++FLine;
      }
      c = Peek();
      if (c >= 0 && c != FDelimiter && c != '\n' && c != '\r')
        Fail(record.Line, "text after the closing quote of field " + std::to_string(n + 1));
    } else {
      record.Quoted[n] = 0;
      for (;;) {
        if (Peek() < 0) break;
        const char* b = FBuf.data() + FPos;
        const char* e = FBuf.data() + FLen;
        const char* p = b;
        const char d = FDelimiter;
        while (p < e && *p != d && *p != '\n' && *p != '\r') {
          ascii = ascii && static_cast<unsigned char>(*p) < 0x80;
          ++p;
        }
        field.append(b, p);
        FPos += static_cast<size_t>(p - b);
        if (p != e) break;
      }
    }
    if (!ascii) CheckUtf8(record, n, start);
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
  record.Fields.resize(n);
  record.Quoted.resize(n);
  return true;
}

}  // namespace lum::report
