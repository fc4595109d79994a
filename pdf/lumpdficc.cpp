// The built-in sRGB ICC profile of the PDF/A output intent: a version 2
// display profile (RGB data, XYZ connection space) with the sRGB primaries
// adapted to D50 and a 1024-point sRGB tone curve, built in memory.
//
// Layout: 128-byte header, tag count and 12-byte tag entries, then the tag
// data (each aligned to 4 bytes); the three tone curves share one block.
#include <cmath>
#include <string>
#include <vector>

#include "pdf/lumpdf.h"
#include "platform/byteorder.h"
#include "platform/checked.h"

namespace lum::pdf {

namespace {

void Put32(std::string& b, uint32_t v) {
  uint8_t t[4];
  platform::PutBE32(t, v);
  b.append(reinterpret_cast<char*>(t), 4);
}
void Put16(std::string& b, uint16_t v) {
  uint8_t t[2];
  platform::PutBE16(t, v);
  b.append(reinterpret_cast<char*>(t), 2);
}
void PutSig(std::string& b, const char* s) {
  b.append(s, 4);
}
uint32_t S15Fixed16(double v) {
  return static_cast<uint32_t>(platform::Round32(v * 65536.0));
}
void Align4(std::string& b) {
  while (b.size() % 4) b += '\0';
}

std::string XYZTag(double x, double y, double z) {
  std::string t;
  PutSig(t, "XYZ ");
  Put32(t, 0);
  Put32(t, S15Fixed16(x));
  Put32(t, S15Fixed16(y));
  Put32(t, S15Fixed16(z));
  return t;
}

std::string TextDescriptionTag(const std::string& ascii) {
  std::string t;
  PutSig(t, "desc");
  Put32(t, 0);
  Put32(t, static_cast<uint32_t>(ascii.size() + 1));
  t += ascii;
  t += '\0';
  Put32(t, 0);  // Unicode language code
  Put32(t, 0);  // Unicode count
  Put16(t, 0);  // ScriptCode code
  t += '\0';    // ScriptCode count
  t.append(67, '\0');
  return t;
}

std::string TextTag(const std::string& ascii) {
  std::string t;
  PutSig(t, "text");
  Put32(t, 0);
  t += ascii;
  t += '\0';
  return t;
}

std::string CurveTag() {
  std::string t;
  PutSig(t, "curv");
  Put32(t, 0);
  constexpr int kPoints = 1024;
  Put32(t, kPoints);
  for (int i = 0; i < kPoints; ++i) {
    double v = static_cast<double>(i) / (kPoints - 1);
    double lin = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    Put16(t, static_cast<uint16_t>(platform::Round32(lin * 65535.0)));
  }
  return t;
}

std::string BuildSRGBProfile() {
  struct Tag {
    const char* sig;
    std::string data;
  };
  std::string curve = CurveTag();
  std::vector<Tag> tags = {
      {"desc", TextDescriptionTag("sRGB IEC61966-2.1")},
      {"cprt", TextTag("No copyright, use freely")},
      {"wtpt", XYZTag(0.9642, 1.0, 0.8249)},
      {"rXYZ", XYZTag(0.4360747, 0.2225045, 0.0139322)},
      {"gXYZ", XYZTag(0.3850649, 0.7168786, 0.0971045)},
      {"bXYZ", XYZTag(0.1430804, 0.0606169, 0.7141733)},
      {"rTRC", curve},
  };
  const size_t tableSize = 4 + 12 * (tags.size() + 2);  // + gTRC, bTRC sharing rTRC
  std::string data;
  std::vector<uint32_t> offsets;
  for (const Tag& t : tags) {
    offsets.push_back(static_cast<uint32_t>(128 + tableSize + data.size()));
    data += t.data;
    Align4(data);
  }
  std::string table;
  Put32(table, static_cast<uint32_t>(tags.size() + 2));
  for (size_t i = 0; i < tags.size(); ++i) {
    PutSig(table, tags[i].sig);
    Put32(table, offsets[i]);
    Put32(table, static_cast<uint32_t>(tags[i].data.size()));
  }
  for (const char* sig : {"gTRC", "bTRC"}) {
    PutSig(table, sig);
    Put32(table, offsets.back());
    Put32(table, static_cast<uint32_t>(tags.back().data.size()));
  }
  const uint32_t total = static_cast<uint32_t>(128 + table.size() + data.size());
  std::string h;
  Put32(h, total);
  Put32(h, 0);           // preferred CMM
  Put32(h, 0x02100000);  // version 2.1
  PutSig(h, "mntr");
  PutSig(h, "RGB ");
  PutSig(h, "XYZ ");
  for (int i = 0; i < 6; ++i) Put16(h, 0);  // date and time
  PutSig(h, "acsp");
  Put32(h, 0);  // platform
  Put32(h, 0);  // flags
  Put32(h, 0);  // manufacturer
  Put32(h, 0);  // model
  Put32(h, 0);  // attributes
  Put32(h, 0);
  Put32(h, 0);  // rendering intent: perceptual
  Put32(h, S15Fixed16(0.9642));
  Put32(h, S15Fixed16(1.0));
  Put32(h, S15Fixed16(0.8249));
  Put32(h, 0);  // creator
  h.append(128 - h.size(), '\0');
  return h + table + data;
}

}  // namespace

void TPDFDocument::AddPDFA1sRGBOutputIntent() {
  static const std::string profile = BuildSRGBProfile();
  AddOutputIntent("GTS_PDFA1", "Custom", "sRGB", &profile);
}

}  // namespace lum::pdf
