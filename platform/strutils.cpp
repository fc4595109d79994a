/*
 * Builds new strings from views, byte by byte, without any shared mutable state. Case folding
 * comes from UpCase and LowCase, so the comparisons, searches and TextHash agree on which texts
 * are equal. In the UTF-8 part, DecodeUTF8 does all the reading: UTF8Next wraps it, and UTF8Length
 * and UTF8ByteOffset step through text with UTF8Next, while UTF8Append does the writing.
 */
#include "platform/strutils.h"

namespace lum::platform {

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpCase(c);
  return r;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = LowCase(c);
  return r;
}

int CompareText(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Going through unsigned char puts bytes from 0x80 up after ASCII even where char is signed.
    // Folding to upper case also decides the place of '_' (95): "ab" sorts before "a_" because 'B'
    // is 66.
    int ca = static_cast<unsigned char>(UpCase(a[i]));
    int cb = static_cast<unsigned char>(UpCase(b[i]));
    if (ca != cb) return ca - cb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

int CompareStr(std::string_view a, std::string_view b) {
  int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
  // The length test comes first because the subtraction would wrap around for a suffix longer than
  // s.
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

bool StartsStr(std::string_view prefix, std::string_view s) {
  return s.starts_with(prefix);
}

namespace {
bool IsTrimmed(char c) {
  // Without the cast, UTF-8 bytes would be negative where char is signed and would be trimmed as
  // blanks.
  return static_cast<unsigned char>(c) <= 32;
}
}  // namespace

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n && IsTrimmed(s[i])) ++i;
  while (n > i && IsTrimmed(s[n - 1])) --n;
  return std::string(s.substr(i, n - i));
}

bool IsValidIdent(std::string_view s) {
  if (s.empty()) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s.substr(1))
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to,
                          unsigned flags) {
  // An empty pattern has no first byte to read below, and its matches would never move the search
  // forward.
  if (from.empty()) return std::string(s);
  const bool ignoreCase = flags & rfIgnoreCase;
  const char lower = LowCase(from[0]);
  const char upper = UpCase(from[0]);
  // The first match at or after i (npos when none): positions are tried in
  // order, so matches never overlap and the leftmost one wins.
  auto next = [&](size_t i) -> size_t {
    if (!ignoreCase) return s.find(from, i);
    // Comparing the first byte in both cases avoids a full SameText at most positions.
    for (; i + from.size() <= s.size(); ++i)
      if ((s[i] == lower || s[i] == upper) && SameText(s.substr(i, from.size()), from)) return i;
    return std::string_view::npos;
  };
  std::string out;
  size_t i = 0;
  for (size_t at = next(0); at != std::string_view::npos; at = next(i)) {
    out.append(s, i, at - i);
    out += to;
    // The search resumes after the match in s, so inserted text is never searched again. Replacing
    // every "aa" in "aaa" with "b" matches at 0, continues at 2 and gives "ba".
    i = at + from.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s, i, std::string_view::npos);
  return out;
}

std::string QuotedStr(std::string_view s, char quote) {
  std::string out(1, quote);
  for (char c : s) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

std::string DequotedStr(std::string_view s, char quote) {
  if (s.empty() || s[0] != quote) return std::string(s);
  std::string out;
  size_t i = 1;
  while (i < s.size()) {
    if (s[i] == quote) {
      // A doubled quote stands for one quote and does not end the text. Anything after the closing
      // quote is dropped, and a missing closing quote is accepted.
      if (i + 1 < s.size() && s[i + 1] == quote) {
        out += quote;
        i += 2;
        continue;
      }
      break;  // closing quote
    }
    out += s[i++];
  }
  return out;
}

size_t Pos(std::string_view sub, std::string_view s, size_t offset) {
  if (sub.empty() || offset < 1 || offset > s.size()) return 0;
  // Converts to 0-based and back: "b" in "abcb" from offset 3 is searched from 2, found at 3 and
  // returned as 4.
  size_t r = s.find(sub, offset - 1);
  return r == std::string_view::npos ? 0 : r + 1;
}

std::string Copy(std::string_view s, int64_t index, int64_t count) {
  if (count <= 0) return {};
  if (index < 1) {
    // Classic: an index below 1 is taken as 1 without shortening the count.
    index = 1;
  }
  uint64_t start = static_cast<uint64_t>(index - 1);
  if (start >= s.size()) return {};
  uint64_t avail = s.size() - start;
  // Limiting count to what is left avoids overflow with huge counts: index 4, count 10 in "hello"
  // has 2 bytes left and gives "lo".
  uint64_t n = static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
  return std::string(s.substr(start, n));
}

std::string Delete(std::string_view s, int64_t index, int64_t count) {
  // Unlike in Copy, an index below 1 is not raised to 1: s comes back whole.
  if (count <= 0 || index < 1 || static_cast<uint64_t>(index) > s.size()) return std::string(s);
  uint64_t start = static_cast<uint64_t>(index - 1);
  uint64_t avail = s.size() - start;
  uint64_t n = static_cast<uint64_t>(count) < avail ? static_cast<uint64_t>(count) : avail;
  std::string out(s.substr(0, start));
  out += s.substr(start + n);
  return out;
}

std::string StringOfChar(char c, int64_t count) {
  return count > 0 ? std::string(static_cast<size_t>(count), c) : std::string();
}

std::string IntToStrPadded(int64_t v, int width) {
  bool neg = v < 0;
  // Negating as unsigned also works for the smallest int64_t, whose magnitude does not fit in
  // int64_t.
  uint64_t mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits = std::to_string(mag);
  // The sign counts towards the width: -5 with width 4 gets two zeros and becomes "-005". Longer
  // numbers are not cut.
  int pad = width - static_cast<int>(digits.size()) - (neg ? 1 : 0);
  if (pad > 0) digits.insert(0, static_cast<size_t>(pad), '0');
  return neg ? "-" + digits : digits;
}

std::string JsonQuote(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// Decodes one sequence at `pos` (pos < s.size()). A malformed sequence is
// replaced by one U+FFFD per maximal subpart: the longest run that starts
// like a well-formed sequence (lead byte C2..F4, continuation bytes in the
// ranges the lead allows, so no overlong form, surrogate or value past
// U+10FFFF ever starts) and then breaks off; a byte that cannot start a
// sequence is one subpart on its own. This is the substitution Unicode
// recommends and browsers (WHATWG Encoding) apply.
char32_t DecodeUTF8(std::string_view s, size_t& pos, bool& valid) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  valid = true;
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len;
  char32_t cp;
  // Allowed range of the second byte (the later ones are always 80..BF).
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // below: overlong
    if (b0 == 0xED) hi = 0x9F;  // above: surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;  // below: overlong
    if (b0 == 0xF4) hi = 0x8F;  // above: past U+10FFFF
  } else {
    ++pos;
    valid = false;
    return kReplacementChar;
  }
  size_t k = 1;
  for (; k < static_cast<size_t>(len) && pos + k < s.size(); ++k) {
    const unsigned char b = byte(pos + k);
    // Only the second byte has a range that depends on the lead. The byte that fails is not
    // consumed, so the next call starts with it.
    if (k == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) break;
    cp = (cp << 6) | (b & 0x3F);
  }
  // k is at least 1, so pos moves on even for bad input and the loops over a string end.
  pos += k;
  if (k < static_cast<size_t>(len)) {
    valid = false;
    return kReplacementChar;
  }
  return cp;
}

}  // namespace

char32_t UTF8Next(std::string_view s, size_t& pos) {
  // A zero byte in the text also returns 0, but it advances pos.
  if (pos >= s.size()) return 0;
  bool valid;
  return DecodeUTF8(s, pos, valid);
}

void UTF8Append(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // The lead byte holds the top bits and each later byte six more: U+20AC splits into 2, 2 and
    // 0x2C and becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string UTF8Encode(char32_t cp) {
  std::string s;
  UTF8Append(s, cp);
  return s;
}

size_t UTF8Length(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    UTF8Next(s, pos);
    ++n;
  }
  return n;
}

bool IsValidUTF8(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    bool valid;
    DecodeUTF8(s, pos, valid);
    // The flag is needed because a correctly encoded U+FFFD is valid input and looks the same as a
    // replacement.
    if (!valid) return false;
  }
  return true;
}

size_t UTF8ByteOffset(std::string_view s, size_t codePointIndex) {
  size_t pos = 0;
  // Starts at 1, so indexes 0 and 1 both give offset 0. Index 3 skips two code points.
  for (size_t i = 1; i < codePointIndex && pos < s.size(); ++i) UTF8Next(s, pos);
  return pos;
}

size_t TextHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the upper-cased bytes.
  uint64_t h = 1469598103934665603ULL;
  for (char c : s) {
    // Must fold exactly as SameText does, or keys that TextEqual treats as equal would get
    // different hashes.
    h ^= static_cast<unsigned char>(UpCase(c));
    h *= 1099511628211ULL;
  }
  return static_cast<size_t>(h);
}

}  // namespace lum::platform
