// Plain types of the PDF writer: its exception, enumerations and option sets,
// the coordinate/matrix/paper records, unit conversions and the number
// formatting every content operator uses. No objects live here; everything is
// a value type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/enumset.h"
#include "platform/exceptions.h"

namespace lum::pdf {

LUM_DECLARE_EXCEPTION(EPDF, platform::Exception);

// Option sets: the platform's set over an enumeration.
template <typename E>
using TPDFSet = platform::TSet<E>;

enum TPDFPaperType {
  ptCustom,
  ptA4,
  ptA5,
  ptLetter,
  ptLegal,
  ptExecutive,
  ptComm10,
  ptMonarch,
  ptDL,
  ptC5,
  ptB5
};
enum TPDFPaperOrientation { ppoPortrait, ppoLandscape };
enum TPDFPenStyle { ppsSolid, ppsDash, ppsDot, ppsDashDot, ppsDashDotDot };
enum TPDFPageLayout { lSingle, lTwo, lContinuous };
enum TPDFUnitOfMeasure { uomInches, uomMillimeters, uomCentimeters, uomPixels };
enum TPDFLineCapStyle { plcsButtCap, plcsRoundCap, plcsProjectingSquareCap };
enum TPDFImageCompression { icNone, icDeflate, icJPEG };
enum TPDFImageStreamOption { isoCompressed, isoTransparent };
using TPDFImageStreamOptions = TPDFSet<TPDFImageStreamOption>;

enum TPDFOption {
  poOutLine,
  poCompressText,
  poCompressFonts,
  poCompressImages,
  poUseRawJPEG,
  poNoEmbeddedFonts,
  poPageOriginAtTop,
  poSubsetFont,
  poMetadataEntry,
  poNoTrailerID,
  poUseImageTransparency
};
using TPDFOptions = TPDFSet<TPDFOption>;

// Colours are 0x00RRGGBB.
using TARGBColor = uint32_t;

struct TPDFCoord {
  float X = 0;
  float Y = 0;
};

// Only scaling and translation: x' = _00*x + _20, y' = _11*y + _21.
struct TPDFMatrix {
  float _00 = 1;
  float _20 = 0;
  float _11 = 1;
  float _21 = 0;
  TPDFCoord Transform(float x, float y) const { return {_00 * x + _20, _11 * y + _21}; }
  TPDFCoord Transform(TPDFCoord p) const { return Transform(p.X, p.Y); }
  void SetYScalation(float v) { _11 = v; }
  void SetYTranslation(float v) { _21 = v; }
};

struct TPDFDimensions {
  float T = 0;
  float L = 0;
  float R = 0;
  float B = 0;
};

// Height and width in points; the printable area's margins.
struct TPDFPaper {
  int32_t H = 0;
  int32_t W = 0;
  TPDFDimensions Printable;
};

// Unit conversions; one PDF point is 1/72 inch, pixels count as points.
float mmToPDF(float mm);
float PDFTomm(float pt);
float cmToPDF(float cm);
float PDFtoCM(float pt);
float InchesToPDF(float inches);
float PDFtoInches(float pt);

// The number form of every content operator: two decimals when v*100 rounds
// to a value that is not a multiple of 100, else none; "." always.
std::string FloatStr(double v);
// Appends FloatStr(v) to out (the hot path of content streams).
void AppendFloatStr(std::string& out, double v);

}  // namespace lum::pdf
