// Barcodes and 2D codes: the encoding (by libzint; no symbology is coded
// here) into a grid of modules, and the placement of that grid in a box as a
// list of filled rectangles and one line of human-readable text, the same for
// every output kind.
//
// Coordinates are millimetres with the origin at the box's top-left corner,
// x to the right and y downwards. Rotations turn counter-clockwise.
//
// Errors: EBarcode, whose message is the reason alone (zint's text where zint
// refused the data); callers add what the value belongs to.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"

namespace lum::barcode {

class EBarcode : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

enum class TSymbology : uint8_t {
  Code128,
  EAN13,
  EAN8,
  UPCA,
  Code39,
  Interleaved2of5,
  QRCode,
  DataMatrix,
  PDF417,
};

enum class TQRErrorLevel : uint8_t { L, M, Q, H };

// The document names ("Code128", "EAN13", ...); lookups match letter case.
const char* SymbologyName(TSymbology s);
bool SymbologyFromName(std::string_view name, TSymbology& out);
// A readable name for messages ("EAN-13", "QR Code").
const char* SymbologyTitle(TSymbology s);
const char* QRErrorLevelName(TQRErrorLevel l);
bool QRErrorLevelFromName(std::string_view name, TQRErrorLevel& out);

// An encoded symbol: Rows x Columns modules, row by row, 1 = dark. A linear
// code has one row that stretches to the bar height; the rows of a stacked or
// matrix code have heights in modules.
struct TSymbol {
  TSymbology Symbology = TSymbology::Code128;
  int Rows = 0;
  int Columns = 0;
  std::vector<uint8_t> Modules;
  std::vector<float> RowHeights;
  bool Linear = true;
  // The human-readable text (check digits included where the code has them).
  std::string Text;
  // The quiet zone around the symbol, in modules: left/right, top/bottom.
  int QuietColumns = 0;
  int QuietRows = 0;

  bool Dark(int row, int column) const {
    return Modules[static_cast<size_t>(row) * static_cast<size_t>(Columns) +
                   static_cast<size_t>(column)] != 0;
  }
};

// Encodes UTF-8 data. EAN-13, EAN-8 and UPC-A take their digits with or
// without the check digit (12/13, 7/8, 11/12 digits); a given check digit
// must be right. Empty data, data the symbology cannot carry and data beyond
// its capacity: EBarcode with the reason.
TSymbol Encode(TSymbology symbology, std::string_view data, TQRErrorLevel level = TQRErrorLevel::M);

struct TBarcodeRect {
  float X = 0, Y = 0, Width = 0, Height = 0;
};

// One line of text: drawn from (X, Y) on its baseline, turned by Degrees.
struct TBarcodeText {
  std::string Text;
  float X = 0, Y = 0;
  float Degrees = 0;
  float FontSize = 0;  // points
};

struct TBarcodeDrawing {
  std::vector<TBarcodeRect> Bars;
  bool HasText = false;
  TBarcodeText Text;
};

struct TLayoutOptions {
  float BoxWidth = 0, BoxHeight = 0;
  // Millimetres per module; 0 fits the symbol into the box.
  float ModuleWidth = 0;
  bool QuietZone = true;
  int Rotation = 0;  // 0, 90, 180 or 270; anything else counts as 0
  bool ShowText = false;
  float FontSize = 8;  // points
  // Width of a text in millimetres at FontSize; without it the text is
  // placed as if it were empty.
  std::function<float(const std::string&)> MeasureText;
};

// The symbol centred in the box, turned by Rotation. A symbol that does not
// fit at the given module width (or leaves no room for its bars):
// EBarcode with the sizes.
TBarcodeDrawing LayOut(const TSymbol& symbol, const TLayoutOptions& options);

}  // namespace lum::barcode
