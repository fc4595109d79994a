#include "platform/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/exceptions.h"
#include "platform/strutils.h"

namespace lum::platform {

// ---- UTF-16 -------------------------------------------------------------------------

std::u16string UTF8ToUTF16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  ForEachUTF16Unit(utf8, [&](char16_t u) { out += u; });
  return out;
}

std::string UTF16ToUTF8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3 / 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacementChar;
    }
    UTF8Append(out, u);
  }
  return out;
}

std::string UTF8ToUTF16Bytes(std::string_view utf8, bool bigEndian) {
  std::u16string units = UTF8ToUTF16(utf8);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    if (bigEndian) {
      out += hi;
      out += lo;
    } else {
      out += lo;
      out += hi;
    }
  }
  return out;
}

std::string UTF16BytesToUTF8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
    units += static_cast<char16_t>(bigEndian ? (b0 << 8) | b1 : (b1 << 8) | b0);
  }
  std::string out = UTF16ToUTF8(units);
  if (bytes.size() % 2) UTF8Append(out, kReplacementChar);
  return out;
}

// ---- Code pages ---------------------------------------------------------------------

std::string CodePageName(int cp) {
  switch (cp) {
    case 10000:
      return "MACINTOSH";
    case 10007:
      return "MAC-CYRILLIC";
    case 10029:
      return "MAC-CENTRALEUROPE";
    case 20127:
      return "ASCII";
    case 20866:
      return "KOI8-R";
    case 21866:
      return "KOI8-U";
    case CP_UTF16LE:
      return "UTF-16LE";
    case CP_UTF16BE:
      return "UTF-16BE";
    case CP_UTF8:
      return "UTF-8";
    default:
      break;
  }
  if (cp <= 0 || cp > 65535) return "";
  // Windows numbers of the ISO 8859 parts: 28591 is ISO-8859-1, ...
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  // DOS and Windows code pages by number, in at least three digits (EBCDIC
  // 37 is CP037); iconv decides whether it knows one (620, 895 and 10006,
  // for instance, it does not).
  std::string digits = std::to_string(cp);
  return "CP" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

namespace {

const auto kNoConverter = reinterpret_cast<iconv_t>(-1);

struct IconvHandle {
  iconv_t cd = kNoConverter;
  ~IconvHandle() {
    if (cd != kNoConverter) iconv_close(cd);
  }
};

// Converters are opened once per code page and direction and reused. iconv
// descriptors keep state between calls, so every thread has its own cache.
iconv_t Converter(int cp, bool toUTF8) {
  thread_local std::map<std::pair<int, bool>, std::unique_ptr<IconvHandle>> cache;
  auto key = std::make_pair(cp, toUTF8);
  auto it = cache.find(key);
  if (it == cache.end()) {
    auto h = std::make_unique<IconvHandle>();
    std::string name = CodePageName(cp);
    if (!name.empty())
      h->cd = toUTF8 ? iconv_open("UTF-8", name.c_str()) : iconv_open(name.c_str(), "UTF-8");
    it = cache.emplace(key, std::move(h)).first;
  }
  return it->second->cd;
}

[[noreturn]] void Unsupported(int cp) {
  throw EConvertError("Code page %d is not supported", cp);
}

bool IsASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Length of the longest prefix of valid UTF-8 text that fits maxBytes and
// ends between characters.
size_t CutUTF8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s.size();
  size_t end = 0;
  while (end < s.size()) {
    size_t next = end;
    UTF8Next(s, next);
    if (next > maxBytes) break;
    end = next;
  }
  return end;
}

// Runs iconv over the whole input into at most maxBytes of output, cut only
// between characters (iconv stops before a character that does not fit). On
// an undecodable sequence skips one byte (to UTF-8) or one code point (from
// UTF-8) and appends `substitute`. Ends in the initial shift state.
std::string RunIconv(iconv_t cd, std::string_view input, bool toUTF8, std::string_view substitute,
                     size_t maxBytes = SIZE_MAX) {
  std::string out;
  out.resize(std::min(maxBytes, input.size() * (toUTF8 ? 3 : 2) + 16));
  char* inp = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  size_t used = 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  for (bool done = false; !done;) {
    char* outp = out.data() + used;
    size_t outLeft = out.size() - used;
    bool flush = inLeft == 0;
    size_t r = flush ? iconv(cd, nullptr, nullptr, &outp, &outLeft)
                     : iconv(cd, &inp, &inLeft, &outp, &outLeft);
    used = static_cast<size_t>(outp - out.data());
    if (r != static_cast<size_t>(-1)) {
      done = flush;
      continue;
    }
    if (errno == E2BIG) {
      if (out.size() >= maxBytes) break;  // full: ends at the last whole character
      out.resize(std::min(maxBytes, out.size() * 2 + 16));
      continue;
    }
    // EILSEQ or EINVAL (truncated at the end): skip the bad input, let the
    // converter give what it holds back (a letter waiting for a combining
    // mark) and return to its initial state, then append the substitute.
    size_t skip = 1;
    if (!toUTF8) {
      size_t pos = static_cast<size_t>(inp - input.data());
      size_t next = pos;
      UTF8Next(input, next);
      skip = next > pos ? next - pos : 1;
    }
    skip = std::min(skip, inLeft);
    inp += skip;
    inLeft -= skip;
    if (out.size() - used < substitute.size() + 16)
      out.resize(std::min(maxBytes, out.size() * 2 + substitute.size() + 16));
    outp = out.data() + used;
    outLeft = out.size() - used;
    if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1)) break;  // full
    used = static_cast<size_t>(outp - out.data());
    if (used + substitute.size() > maxBytes) break;
    if (out.size() - used < substitute.size()) out.resize(used + substitute.size());
    out.replace(used, substitute.size(), substitute);
    used += substitute.size();
  }
  out.resize(used);
  return out;
}

// What is known of a code page that iconv converts: byte -> UTF-8 text for
// single-byte ones ("" for unmapped bytes) and the reverse map, and whether
// ASCII text stands for itself (so it needs no conversion); built once.
struct CodePageInfo {
  bool convertible = false;
  bool singleByte = false;
  bool composes = false;  // joins a letter and a following mark: convert whole texts
  bool asciiCompatible = false;
  std::array<std::string, 256> toUTF8;
  std::unordered_map<char32_t, char> fromCodePoint;
};

const CodePageInfo& Info(int cp) {
  thread_local std::map<int, std::unique_ptr<CodePageInfo>> infos;
  auto it = infos.find(cp);
  if (it != infos.end()) return *it->second;
  auto t = std::make_unique<CodePageInfo>();
  iconv_t cd = Converter(cp, true);
  iconv_t back = Converter(cp, false);
  t->convertible = cd != kNoConverter && back != kNoConverter;
  if (t->convertible && cp != CP_UTF8 && cp != CP_UTF16LE && cp != CP_UTF16BE) {
    t->singleByte = true;
    for (int b = 0; b < 256 && t->singleByte; ++b) {
      char in = static_cast<char>(b);
      char out[16];
      char* inp = &in;
      size_t inLeft = 1;
      char* outp = out;
      size_t outLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
      if (r == static_cast<size_t>(-1) && errno == EINVAL) {
        t->singleByte = false;  // a lead byte: multi-byte code page
      } else if (r != static_cast<size_t>(-1)) {
        // Converters that compose (Hebrew, Vietnamese) hold a letter back
        // until they see what follows: the flush gives it.
        char* held = outp;
        iconv(cd, nullptr, nullptr, &outp, &outLeft);
        if (outp != held) t->composes = true;
        t->toUTF8[static_cast<size_t>(b)].assign(out, static_cast<size_t>(outp - out));
      }
    }
    if (t->singleByte) {
      for (int b = 255; b >= 0; --b) {
        const std::string& s = t->toUTF8[static_cast<size_t>(b)];
        if (s.empty()) continue;
        size_t pos = 0;
        t->fromCodePoint[UTF8Next(s, pos)] = static_cast<char>(b);
      }
    }
    std::string ascii;
    for (int b = 0; b < 0x80; ++b) ascii += static_cast<char>(b);
    t->asciiCompatible =
        RunIconv(cd, ascii, true, "?") == ascii && RunIconv(back, ascii, false, "?") == ascii;
  }
  return *infos.emplace(cp, std::move(t)).first->second;
}

// Valid UTF-8 copy of the input (invalid bytes become U+FFFD).
std::string SanitizeUTF8(std::string_view s) {
  if (IsValidUTF8(s)) return std::string(s);
  std::string out;
  size_t pos = 0;
  while (pos < s.size()) UTF8Append(out, UTF8Next(s, pos));
  return out;
}

}  // namespace

bool CanConvertCodePage(int cp) {
  return Info(cp).convertible;
}

bool IsSingleByteCodePage(int cp) {
  return Info(cp).singleByte;
}

std::string ConvertFromCodePage(std::string_view bytes, int cp) {
  if (cp == CP_UTF8) return SanitizeUTF8(bytes);
  if (cp == CP_UTF16LE || cp == CP_UTF16BE) return UTF16BytesToUTF8(bytes, cp == CP_UTF16BE);
  const CodePageInfo& t = Info(cp);
  if (t.asciiCompatible && IsASCII(bytes)) return std::string(bytes);
  if (t.singleByte && !t.composes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (unsigned char b : bytes) {
      const std::string& s = t.toUTF8[b];
      if (s.empty())
        UTF8Append(out, kReplacementChar);
      else
        out += s;
    }
    return out;
  }
  iconv_t cd = Converter(cp, true);
  if (cd == kNoConverter) Unsupported(cp);
  return RunIconv(cd, bytes, true, "\xEF\xBF\xBD");
}

bool TryConvertFromCodePage(std::string_view bytes, int cp, std::string& utf8) {
  if (cp == CP_UTF8) {
    if (!IsValidUTF8(bytes)) return false;
    utf8.assign(bytes);
    return true;
  }
  // No code page decodes anything to the replacement character, so finding
  // it in the result means a sequence that did not decode.
  std::string out = ConvertFromCodePage(bytes, cp);
  if (out.find("\xEF\xBF\xBD") != std::string::npos) return false;
  utf8 = std::move(out);
  return true;
}

std::string ConvertToCodePage(std::string_view utf8, int cp, char replacement, size_t maxBytes) {
  std::string clean = SanitizeUTF8(utf8);
  if (cp == CP_UTF8) {
    clean.resize(CutUTF8(clean, maxBytes));
    return clean;
  }
  if (cp == CP_UTF16LE || cp == CP_UTF16BE) {
    std::string out = UTF8ToUTF16Bytes(clean, cp == CP_UTF16BE);
    if (out.size() > maxBytes) {
      size_t n = maxBytes & ~size_t{1};
      // Never end in the first half of a surrogate pair.
      if (n >= 2) {
        auto high = static_cast<unsigned char>(out[cp == CP_UTF16BE ? n - 2 : n - 1]);
        if (high >= 0xD8 && high <= 0xDB) n -= 2;
      }
      out.resize(n);
    }
    return out;
  }
  const CodePageInfo& t = Info(cp);
  if (t.asciiCompatible && IsASCII(clean)) {
    if (clean.size() > maxBytes) clean.resize(maxBytes);
    return clean;
  }
  if (t.singleByte) {
    std::string out;
    out.reserve(std::min(clean.size(), maxBytes));
    size_t pos = 0;
    while (pos < clean.size() && out.size() < maxBytes) {
      size_t start = pos;
      auto it = t.fromCodePoint.find(UTF8Next(clean, pos));
      if (it != t.fromCodePoint.end()) {
        out += it->second;
        continue;
      }
      // Not a byte of its own: iconv may still write it as a letter and a
      // mark (Vietnamese, pointed Hebrew) or replaces it.
      std::string piece =
          RunIconv(Converter(cp, false), std::string_view(clean).substr(start, pos - start), false,
                   std::string_view(&replacement, 1));
      if (out.size() + piece.size() > maxBytes) break;
      out += piece;
    }
    return out;
  }
  iconv_t cd = Converter(cp, false);
  if (cd == kNoConverter) Unsupported(cp);
  return RunIconv(cd, clean, false, std::string_view(&replacement, 1), maxBytes);
}

}  // namespace lum::platform
