// Field codecs: how each stored form of a field value is tested for null,
// decoded into a value of the dataset framework and encoded back. One codec
// per form, all chosen by CodecOf from one table, so that a type's whole
// behaviour reads in one place. TDbfFile::GetFieldDataFromDef and
// SetFieldData only add the Visual FoxPro null bit around them.
//
//   letter            stored form                          null when
//   C                 text, space padded                   blank (spaces, NULs)
//   C (VFP binary)    raw bytes, no code page              never
//   N F               decimal text, any width              blank, '*' filled,
//                                                          unparsable, width 0
//   L                 T t Y y true, F f N n false          anything else (?, blank)
//   D                 YYYYMMDD                             blank, zeros, invalid
//   M G P W, B dBase  memo block number as decimal text    blank or unparsable
//   M G P W VFP w. 4  memo block number, 32-bit LE         0
//   I + outside Fox   32-bit BE, sign bit inverted         four zero bytes
//   I FoxPro family   32-bit LE                            never
//   B FoxPro family   IEEE double LE                       never (0.0 is a value)
//   O                 dBase 7 double (sortable form)       eight zero bytes
//   @                 dBase 7 time stamp, BE double        either half zero
//   T                 Julian day, ms of day (LE int32s)    all zero or all blank
//   Y                 int64 LE, value x 10000              never
//   Q V               VFP variable length (length bit)     never
//   0                 _NULLFLAGS bits                      never
// Text values: spaces and NUL bytes around a value are padding.
//
// Value layouts of dst / src are those listed in dbf_dbffile.h. Encoding a
// value that does not fit raises EDbfWriteError; nothing here reads or
// writes outside the field's bytes of the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dbf/dbf_common.h"
#include "dbf/dbf_fields.h"

namespace lum::dbf {

class TDbfFile;

// One field access: the field, its table, and the value layout asked for.
struct TFieldIO {
  const TDbfFile& file;
  const TDbfFieldDef& def;
  TFieldType dataType;
  bool nativeFormat;
};

struct TFieldCodec {
  const char* name;
  // Decodes the field of record into dst; false when the stored value is
  // null. With dst nullptr only tells whether it is null (the null test).
  bool (*Decode)(const TFieldIO& io, const uint8_t* record, void* dst);
  // Encodes *src into the field of record; src nullptr writes the empty form.
  void (*Encode)(const TFieldIO& io, const void* src, uint8_t* record);
};

// Every codec by letter for each family context (not FoxPro; FoxPro family;
// Visual FoxPro at width 4), without and with the binary flag: the codec
// table of dbf_codecs.cpp resolved at compile time, so that finding a
// field's codec costs one lookup per access.
enum TCodecContext { ccNotFox, ccFox, ccVfpWidth4, ccBinary, ccCount = 2 * ccBinary };
struct TCodecIndex {
  const TFieldCodec* codec[ccCount][256];
};
extern const TCodecIndex kCodecIndex;

// The codec of a field in a table of the given version.
inline const TFieldCodec& CodecOf(const TDbfFieldDef& def, TXBaseVersion version) {
  int context = ccNotFox;
  if (version == TXBaseVersion::VisualFoxPro && def.Size() == 4) {
    context = ccVfpWidth4;
  } else if (IsFoxProFamily(version)) {
    context = ccFox;
  }
  if (def.IsBinary()) context += ccBinary;
  return *kCodecIndex.codec[context][static_cast<unsigned char>(def.NativeFieldType())];
}

// Decimal text of N and F fields (and of any text read as a number).
// ParseNumber and ParseInteger first try the plain form that decimal fields
// hold (padding, an optional sign, digits, a point between digits; at most
// 19 digits, and for a double digits that make an exact double) with a
// hand-written scanner, and hand anything else to the general parsers; both
// routes give the same values, bit for bit.
//   ParseNumberGeneral: sign, digits, an optional point (a comma when there
//     is no point) and exponent; blank, '*' overflow marks and other text
//     give none, and so do values beyond the double range.
//   ParseIntegerGeneral: exact for integer text; decimal text is cut toward
//     zero; none beyond the 64-bit range.
std::optional<double> ParseNumber(std::string_view text);
std::optional<int64_t> ParseInteger(std::string_view text);
std::optional<double> ParseNumberGeneral(std::string_view text);
std::optional<int64_t> ParseIntegerGeneral(std::string_view text);
// The plain forms alone; false (value untouched) for any other text.
bool ParsePlainNumber(std::string_view text, double& value);
bool ParsePlainInteger(std::string_view text, int64_t& value);

}  // namespace lum::dbf
