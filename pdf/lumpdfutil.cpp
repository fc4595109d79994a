#include "pdf/lumpdfutil.h"

#include <nettle/md5.h>
#include <zlib.h>

#include "pdf/lumpdftypes.h"

namespace lum::pdf::detail {

namespace {

// Decodes one code point at s[i]; advances i. Malformed input gives U+FFFD
// and consumes one byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto b0 = static_cast<uint8_t>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

// Windows-1252 bytes 0x80..0x9F; 0 marks an unassigned code.
constexpr char16_t kCP1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

void AppendUTF16(std::string_view s, std::u16string& out) {
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = NextCodePoint(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
}

std::u16string UTF8ToUTF16(std::string_view s) {
  std::u16string r;
  r.reserve(s.size());
  AppendUTF16(s, r);
  return r;
}

bool IsASCII(std::string_view s) {
  for (char c : s)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

std::string UTF8ToWinAnsi(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp = NextCodePoint(s, i);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      r.push_back(static_cast<char>(cp));
      continue;
    }
    char out = '?';
    for (int k = 0; k < 32; ++k)
      if (kCP1252High[k] != 0 && kCP1252High[k] == cp) out = static_cast<char>(0x80 + k);
    r.push_back(out);
  }
  return r;
}

std::string UTF8ToUTF16BEHex(std::string_view s) {
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string u = UTF8ToUTF16(s);
  std::string r = "FEFF";
  r.reserve(4 + u.size() * 4);
  for (char16_t c : u) {
    r.push_back(kHex[(c >> 12) & 15]);
    r.push_back(kHex[(c >> 8) & 15]);
    r.push_back(kHex[(c >> 4) & 15]);
    r.push_back(kHex[c & 15]);
  }
  return r;
}

std::string Deflate(std::string_view data) {
  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) throw EPDF("Could not start compression.");
  std::string out;
  out.resize(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw EPDF("Compression of a stream failed.");
  out.resize(produced);
  return out;
}

std::string MD5Hex(std::string_view data) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, MD5_DIGEST_SIZE, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string r;
  for (uint8_t b : digest) {
    r.push_back(kHex[b >> 4]);
    r.push_back(kHex[b & 15]);
  }
  return r;
}

}  // namespace lum::pdf::detail
