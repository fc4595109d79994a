// A streaming reader of comma-separated values (RFC 4180): records of
// fields separated by a delimiter (',' ';' or tab, chosen by the caller),
// ended by CRLF, LF or CR. A field in double quotes may hold delimiters,
// line breaks and doubled quotes; a quote inside an unquoted field is an
// ordinary character. A UTF-8 byte order mark at the start is skipped and
// blank lines are skipped. Every field must be valid UTF-8.
//
// The file is read in chunks and never held whole; a record's start can be
// remembered (Offset, Line) and read again after Seek.
//
// Written here rather than taken from a library: it is small, and what the
// report needs from it (the physical line of each record's start, byte
// offsets of bad UTF-8, seeking back to a record for the key index) is most
// of what there is to it. It is fuzzed (fuzz target csv) and checked against
// Python's csv module.
//
// Errors: EReportDataError "<label>:<line>: <what>", the line being the
// physical line where the failing record starts (1-based): an unterminated
// quote, text after a closing quote, invalid UTF-8 (with the byte offset of
// the first bad byte in the file), a file that cannot be opened or read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lum::report {

struct TLumCsvRecord {
  // The fields' text one after another (one buffer for the whole record, so
  // reading a field costs no string of its own); Ends[i] is where field i
  // ends in Text.
  std::string Text;
  std::vector<size_t> Ends;
  // Per field: 1 when it was written in quotes (a quoted empty field is an
  // empty text, an unquoted one is no value).
  std::vector<uint8_t> Quoted;
  int64_t Line = 0;     // physical line where the record starts
  uint64_t Offset = 0;  // byte offset of its first byte

  size_t Count() const { return Ends.size(); }
  std::string_view Field(size_t i) const {
    const size_t begin = i == 0 ? 0 : Ends[i - 1];
    return std::string_view(Text).substr(begin, Ends[i] - begin);
  }
  std::vector<std::string> Fields() const;
};

class TLumCsvReader {
 public:
  // `label` names the file in errors.
  TLumCsvReader(const std::string& path, char delimiter, std::string label);
  ~TLumCsvReader();
  TLumCsvReader(const TLumCsvReader&) = delete;
  TLumCsvReader& operator=(const TLumCsvReader&) = delete;

  // The next record; false at the end of the file.
  bool Read(TLumCsvRecord& record);
  // Continues at a record start that Read reported (or at Position()).
  void Seek(uint64_t offset, int64_t line);
  // Where the next Read starts looking.
  uint64_t Position() const { return FBufOffset + FPos; }
  int64_t Line() const { return FLine; }
  const std::string& Label() const { return FLabel; }

 private:
  int Peek() {
    if (FPos == FLen && !Fill()) return -1;
    return static_cast<unsigned char>(FBuf[FPos]);
  }
  bool Fill();
  [[noreturn]] void Fail(int64_t line, const std::string& what) const;
  void CheckUtf8(const TLumCsvRecord& record, size_t field, uint64_t start) const;

  int FFile = -1;
  char FDelimiter;
  std::string FLabel;
  std::vector<char> FBuf;
  size_t FPos = 0, FLen = 0;
  size_t FChunk = 4096;
  uint64_t FBufOffset = 0;  // file offset of FBuf[0]
  int64_t FLine = 1;
};

// Position of the first byte that is not part of well-formed UTF-8 (no
// overlong forms, surrogates or values past U+10FFFF); npos when valid.
size_t FindInvalidUtf8(std::string_view s);

}  // namespace lum::report
