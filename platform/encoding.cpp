#include "platform/encoding.h"

#include <iconv.h>

#include <array>
#include <cerrno>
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

const char* CodePageName(int cp) {
  switch (cp) {
    case 437:
      return "CP437";
    case 737:
      return "CP737";
    case 775:
      return "CP775";
    case 850:
      return "CP850";
    case 852:
      return "CP852";
    case 855:
      return "CP855";
    case 857:
      return "CP857";
    case 860:
      return "CP860";
    case 861:
      return "CP861";
    case 862:
      return "CP862";
    case 863:
      return "CP863";
    case 864:
      return "CP864";
    case 865:
      return "CP865";
    case 866:
      return "CP866";
    case 869:
      return "CP869";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1252:
      return "CP1252";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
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
    case 28591:
      return "ISO-8859-1";
    case 28592:
      return "ISO-8859-2";
    case 28593:
      return "ISO-8859-3";
    case 28594:
      return "ISO-8859-4";
    case 28595:
      return "ISO-8859-5";
    case 28596:
      return "ISO-8859-6";
    case 28597:
      return "ISO-8859-7";
    case 28598:
      return "ISO-8859-8";
    case 28599:
      return "ISO-8859-9";
    case 28603:
      return "ISO-8859-13";
    case 28605:
      return "ISO-8859-15";
    case 1200:
      return "UTF-16LE";
    case 1201:
      return "UTF-16BE";
    case 65001:
      return "UTF-8";
    default:
      return nullptr;  // 620, 867, 868, 895, 10006 have no iconv converter here
  }
}

namespace {

struct IconvHandle {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~IconvHandle() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

// Converters are opened once per code page and direction and reused (the
// system is single-threaded per thread: one cache per thread).
iconv_t Converter(int cp, bool toUTF8) {
  thread_local std::map<std::pair<int, bool>, std::unique_ptr<IconvHandle>> cache;
  auto key = std::make_pair(cp, toUTF8);
  auto it = cache.find(key);
  if (it == cache.end()) {
    auto h = std::make_unique<IconvHandle>();
    const char* name = CodePageName(cp);
    if (name) h->cd = toUTF8 ? iconv_open("UTF-8", name) : iconv_open(name, "UTF-8");
    it = cache.emplace(key, std::move(h)).first;
  }
  return it->second->cd;
}

[[noreturn]] void Unsupported(int cp) {
  throw EConvertError("Code page %d is not supported", cp);
}

// Byte -> UTF-8 text for a single-byte code page ("" for unmapped bytes), and
// the reverse map; built once through iconv.
struct SingleByteTable {
  bool singleByte = false;
  std::array<std::string, 256> toUTF8;
  std::unordered_map<char32_t, char> fromCodePoint;
};

const SingleByteTable& Table(int cp) {
  thread_local std::map<int, std::unique_ptr<SingleByteTable>> tables;
  auto it = tables.find(cp);
  if (it != tables.end()) return *it->second;
  auto t = std::make_unique<SingleByteTable>();
  iconv_t cd = Converter(cp, true);
  if (cd != reinterpret_cast<iconv_t>(-1) && cp != CP_UTF8 && cp != CP_UTF16LE &&
      cp != CP_UTF16BE) {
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
  }
  return *tables.emplace(cp, std::move(t)).first->second;
}

// Runs iconv over the whole input; on an undecodable sequence skips `skip`
// input bytes (1 when converting to UTF-8, one code point otherwise) and
// appends `substitute`.
std::string RunIconv(iconv_t cd, std::string_view input, bool toUTF8, std::string_view substitute) {
  std::string out;
  out.resize(input.size() * (toUTF8 ? 3 : 2) + 16);
  char* inp = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  size_t used = 0;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  while (true) {
    char* outp = out.data() + used;
    size_t outLeft = out.size() - used;
    size_t r = inLeft ? iconv(cd, &inp, &inLeft, &outp, &outLeft)
                      : iconv(cd, nullptr, nullptr, &outp, &outLeft);  // flush shift state
    used = static_cast<size_t>(outp - out.data());
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    // EILSEQ or EINVAL (truncated at the end): replace and go on.
    size_t skip = 1;
    if (!toUTF8) {
      size_t pos = static_cast<size_t>(inp - input.data());
      size_t next = pos;
      UTF8Next(input, next);
      skip = next > pos ? next - pos : 1;
    }
    if (skip > inLeft) skip = inLeft;
    inp += skip;
    inLeft -= skip;
    if (out.size() - used < substitute.size() + 16)
      out.resize(out.size() * 2 + substitute.size() + 16);
    out.replace(used, substitute.size(), substitute);
    used += substitute.size();
    if (inLeft == 0) {
      char* o = out.data() + used;
      size_t ol = out.size() - used;
      iconv(cd, nullptr, nullptr, &o, &ol);
      used = static_cast<size_t>(o - out.data());
      break;
    }
  }
  out.resize(used);
  return out;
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
  return Converter(cp, true) != reinterpret_cast<iconv_t>(-1);
}

bool IsSingleByteCodePage(int cp) {
  return Table(cp).singleByte;
}

std::string ConvertFromCodePage(std::string_view bytes, int cp) {
  if (cp == CP_UTF8) return SanitizeUTF8(bytes);
  if (cp == CP_UTF16LE || cp == CP_UTF16BE) return UTF16BytesToUTF8(bytes, cp == CP_UTF16BE);
  const SingleByteTable& t = Table(cp);
  if (t.singleByte) {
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
  if (cd == reinterpret_cast<iconv_t>(-1)) Unsupported(cp);
  return RunIconv(cd, bytes, true, "\xEF\xBF\xBD");
}

std::string ConvertToCodePage(std::string_view utf8, int cp, char replacement) {
  std::string clean = SanitizeUTF8(utf8);
  if (cp == CP_UTF8) return clean;
  if (cp == CP_UTF16LE || cp == CP_UTF16BE) return UTF8ToUTF16Bytes(clean, cp == CP_UTF16BE);
  const SingleByteTable& t = Table(cp);
  if (t.singleByte) {
    std::string out;
    out.reserve(clean.size());
    size_t pos = 0;
    while (pos < clean.size()) {
      char32_t c = UTF8Next(clean, pos);
      auto it = t.fromCodePoint.find(c);
      out += it == t.fromCodePoint.end() ? replacement : it->second;
    }
    return out;
  }
  iconv_t cd = Converter(cp, false);
  if (cd == reinterpret_cast<iconv_t>(-1)) Unsupported(cp);
  return RunIconv(cd, clean, false, std::string_view(&replacement, 1));
}

}  // namespace lum::platform
