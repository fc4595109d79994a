// String helpers of the whole system. Strings are std::string holding UTF-8;
// case-insensitive operations fold ASCII letters only (other bytes compare as
// they are). Positions follow the classic 1-based convention where the name
// says so (Pos, Copy, Delete); nothing here throws except where noted, and
// out-of-range positions and counts are clamped instead of failing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lum::platform {

// ASCII case mapping; other bytes are left as they are. Inline: names are
// compared with these in every field and identifier lookup.
inline char UpCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
inline char LowCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpCase(a[i]) != UpCase(b[i])) return false;
  return true;
}
// Negative, zero or positive as a sorts before, equal to or after b.
int CompareText(std::string_view a, std::string_view b);       // ASCII case ignored
int CompareStr(std::string_view a, std::string_view b);        // byte order
bool StartsText(std::string_view prefix, std::string_view s);  // case ignored
bool EndsText(std::string_view suffix, std::string_view s);    // case ignored
bool StartsStr(std::string_view prefix, std::string_view s);

// Blanks are the bytes 0..32 (control characters and space), as the classic Trim has it.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// A letter or '_' followed by letters, digits and '_' (ASCII); empty is not valid.
bool IsValidIdent(std::string_view s);

enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Replaces the first (or every, with rfReplaceAll) occurrence of `from`; an
// empty `from` changes nothing.
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          unsigned flags);

// 'text' with inner quotes doubled.
std::string QuotedStr(std::string_view s, char quote = '\'');
// Reverses QuotedStr when s starts with the quote; otherwise returns s unchanged.
std::string DequotedStr(std::string_view s, char quote = '\'');

// A JSON string literal: s in double quotes with '"', '\\', newline, carriage
// return and tab escaped, other control bytes as \u00XX; every other byte
// (UTF-8 included) is copied as it is.
std::string JsonQuote(std::string_view s);

// 1-based position of the first occurrence of sub in s at or after `offset`, 0 when absent
// (an empty sub is never found).
size_t Pos(std::string_view sub, std::string_view s, size_t offset = 1);
// Up to `count` bytes from 1-based `index`; an index below 1 counts from 1, past
// the end gives "", a negative count gives "".
std::string Copy(std::string_view s, int64_t index, int64_t count);
// s without `count` bytes from 1-based `index` (same clamping as Copy).
std::string Delete(std::string_view s, int64_t index, int64_t count);

std::string StringOfChar(char c, int64_t count);
std::string IntToStrPadded(int64_t v, int width);  // zero padded

// ---- UTF-8 ------------------------------------------------------------------
// Replacement character for invalid input.
constexpr char32_t kReplacementChar = 0xFFFD;
// The one UTF-8 decoder of the system (measuring, PDF text, conversions).
// Decodes the code point at `pos` and advances `pos` past it. Malformed input
// gives one U+FFFD per maximal subpart, as Unicode and WHATWG recommend: a
// sequence that starts well (C2..F4 and continuation bytes in the ranges
// that lead allows) but breaks off or is cut by the end is one U+FFFD
// covering the bytes read ("E2 82 41" is U+FFFD 'A'); a byte that cannot
// start or continue a sequence is one U+FFFD on its own, so overlong forms,
// encoded surrogates and values past U+10FFFF give one U+FFFD per byte
// ("C0 AF" and "ED A0 80" are two and three). Decoding a prefix that ends on
// a boundary gives the prefix of the whole decoding. At the end returns 0
// without advancing.
char32_t UTF8Next(std::string_view s, size_t& pos);
// Appends the UTF-8 form of cp (invalid code points become U+FFFD).
void UTF8Append(std::string& out, char32_t cp);
std::string UTF8Encode(char32_t cp);
// Number of code points (each U+FFFD for malformed input counts as one).
size_t UTF8Length(std::string_view s);
bool IsValidUTF8(std::string_view s);
// Byte offset of the 1-based code point index (clamped to the size).
size_t UTF8ByteOffset(std::string_view s, size_t codePointIndex);

// ---- Case-insensitive functors for maps ----------------------------------------
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept;
};
struct TextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return SameText(a, b); }
};
struct TextLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    return CompareText(a, b) < 0;
  }
};

}  // namespace lum::platform
