#include "barcode/lumbarcode.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace lum::barcode {

namespace {

struct TSymbologyInfo {
  TSymbology Symbology;
  const char* Name;
  const char* Title;
  int QuietColumns;  // per side, in modules
  int QuietRows;
};

// Quiet zones as the symbologies ask for them (EAN-13: the wider left one
// on both sides, so the symbol stays centred).
const TSymbologyInfo kSymbologies[] = {
    {TSymbology::Code128, "Code128", "Code 128", 10, 0},
    {TSymbology::EAN13, "EAN13", "EAN-13", 11, 0},
    {TSymbology::EAN8, "EAN8", "EAN-8", 7, 0},
    {TSymbology::UPCA, "UPCA", "UPC-A", 9, 0},
    {TSymbology::Code39, "Code39", "Code 39", 10, 0},
    {TSymbology::Interleaved2of5, "Interleaved2of5", "Interleaved 2 of 5", 10, 0},
    {TSymbology::QRCode, "QRCode", "QR Code", 4, 4},
    {TSymbology::DataMatrix, "DataMatrix", "Data Matrix", 1, 1},
    {TSymbology::PDF417, "PDF417", "PDF417", 2, 2},
};

const TSymbologyInfo& Info(TSymbology s) {
  for (const auto& i : kSymbologies)
    if (i.Symbology == s) return i;
  return kSymbologies[0];
}

const char* const kLevels[] = {"L", "M", "Q", "H"};

struct TZintDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

bool AllAscii(std::string_view data) {
  return std::all_of(data.begin(), data.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The zint symbology for a retail code, chosen by whether the data carries
// its check digit.
int RetailSymbology(TSymbology s, std::string_view data) {
  int without = 0;
  int plain = 0, checked = 0;
  switch (s) {
    case TSymbology::EAN13:
      without = 12, plain = BARCODE_EANX, checked = BARCODE_EANX_CHK;
      break;
    case TSymbology::EAN8:
      without = 7, plain = BARCODE_EANX, checked = BARCODE_EANX_CHK;
      break;
    default:
      without = 11, plain = BARCODE_UPCA, checked = BARCODE_UPCA_CHK;
      break;
  }
  if (data.size() == static_cast<size_t>(without)) return plain;
  if (data.size() == static_cast<size_t>(without + 1)) return checked;
  throw EBarcode("%s takes %d digits, or %d with the check digit; the value has %d characters",
                 Info(s).Title, without, without + 1, static_cast<int>(data.size()));
}

}  // namespace

const char* SymbologyName(TSymbology s) {
  return Info(s).Name;
}

const char* SymbologyTitle(TSymbology s) {
  return Info(s).Title;
}

bool SymbologyFromName(std::string_view name, TSymbology& out) {
  for (const auto& i : kSymbologies)
    if (name == i.Name) {
      out = i.Symbology;
      return true;
    }
  return false;
}

const char* QRErrorLevelName(TQRErrorLevel l) {
  return kLevels[static_cast<size_t>(l) & 3];
}

bool QRErrorLevelFromName(std::string_view name, TQRErrorLevel& out) {
  for (size_t i = 0; i < 4; ++i)
    if (name == kLevels[i]) {
      out = static_cast<TQRErrorLevel>(i);
      return true;
    }
  return false;
}

TSymbol Encode(TSymbology symbology, std::string_view data, TQRErrorLevel level) {
  if (data.empty()) throw EBarcode("the value is empty");
  if (data.size() > ZINT_MAX_DATA_LEN) throw EBarcode("the value is too long");
  std::unique_ptr<zint_symbol, TZintDeleter> z(ZBarcode_Create());
  if (!z) throw EBarcode("out of memory");
  z->input_mode = UNICODE_MODE;
  // Warnings (a substituted option, a symbol outside the standard) fail
  // like errors: a code that prints must be one a scanner reads as given.
  z->warn_level = WARN_FAIL_ALL;
  switch (symbology) {
    case TSymbology::Code128:
      z->symbology = BARCODE_CODE128;
      break;
    case TSymbology::EAN13:
    case TSymbology::EAN8:
    case TSymbology::UPCA:
      z->symbology = RetailSymbology(symbology, data);
      break;
    case TSymbology::Code39:
      z->symbology = BARCODE_CODE39;
      break;
    case TSymbology::Interleaved2of5:
      z->symbology = BARCODE_C25INTER;
      break;
    case TSymbology::QRCode:
      z->symbology = BARCODE_QRCODE;
      z->option_1 = static_cast<int>(level) + 1;
      break;
    case TSymbology::DataMatrix:
      z->symbology = BARCODE_DATAMATRIX;
      break;
    case TSymbology::PDF417:
      z->symbology = BARCODE_PDF417;
      break;
  }
  const bool matrix = symbology == TSymbology::QRCode || symbology == TSymbology::DataMatrix ||
                      symbology == TSymbology::PDF417;
  // 2D codes carry UTF-8 as bytes, announced by ECI 26, so that readers
  // decode the text as written rather than as Latin-1 or Shift JIS.
  if (matrix && !AllAscii(data)) z->eci = 26;
  const int rc = ZBarcode_Encode(z.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<int>(data.size()));
  if (rc >= ZINT_ERROR) throw EBarcode("%s", z->errtxt);
  // EAN-13 data of 7 or 8 digits would make an EAN-8: the length check
  // above rules that out, and the width tells them apart for certain.
  if ((symbology == TSymbology::EAN13 && z->width != 95) ||
      (symbology == TSymbology::EAN8 && z->width != 67))
    throw EBarcode("the value does not make a %s symbol", Info(symbology).Title);

  TSymbol s;
  s.Symbology = symbology;
  s.Rows = z->rows;
  s.Columns = z->width;
  s.Linear = !matrix;
  s.QuietColumns = Info(symbology).QuietColumns;
  s.QuietRows = Info(symbology).QuietRows;
  s.Text = reinterpret_cast<const char*>(z->text);
  if (s.Text.empty()) s.Text = std::string(data);
  if (s.Linear) s.Rows = 1;
  s.Modules.resize(static_cast<size_t>(s.Rows) * static_cast<size_t>(s.Columns));
  for (int r = 0; r < s.Rows; ++r)
    for (int c = 0; c < s.Columns; ++c)
      s.Modules[static_cast<size_t>(r) * static_cast<size_t>(s.Columns) + static_cast<size_t>(c)] =
          (z->encoded_data[r][c >> 3] >> (c & 7)) & 1;
  // A PDF417 row is three modules high (the standard's least); QR and
  // Data Matrix modules are square.
  s.RowHeights.assign(static_cast<size_t>(s.Rows), symbology == TSymbology::PDF417 ? 3.0f : 1.0f);
  return s;
}

namespace {

// Maps a point of the unturned frame (width w, height h) into the box.
struct TTurn {
  int Rotation;
  float W, H;  // the unturned frame
  void Map(float u, float v, float& x, float& y) const {
    switch (Rotation) {
      case 90:
        x = v, y = W - u;
        return;
      case 180:
        x = W - u, y = H - v;
        return;
      case 270:
        x = H - v, y = u;
        return;
      default:
        x = u, y = v;
    }
  }
  TBarcodeRect MapRect(float u, float v, float w, float h) const {
    float x1, y1, x2, y2;
    Map(u, v, x1, y1);
    Map(u + w, v + h, x2, y2);
    return {std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
  }
};

constexpr float kPointInMM = 25.4f / 72.0f;

}  // namespace

TBarcodeDrawing LayOut(const TSymbol& symbol, const TLayoutOptions& o) {
  const int rotation =
      (o.Rotation == 90 || o.Rotation == 180 || o.Rotation == 270) ? o.Rotation : 0;
  const bool across = rotation == 90 || rotation == 270;
  const float w = across ? o.BoxHeight : o.BoxWidth;
  const float h = across ? o.BoxWidth : o.BoxHeight;
  const float fontMM = std::max(o.FontSize, 1.0f) * kPointInMM;
  // A line of text under the symbol: its size plus a fifth above and below.
  const float textHeight = o.ShowText ? fontMM * 1.4f : 0.0f;
  const int quietX = o.QuietZone ? symbol.QuietColumns : 0;
  const int quietY = o.QuietZone ? symbol.QuietRows : 0;
  float rowsHeight = 0;  // in modules
  for (float r : symbol.RowHeights) rowsHeight += r;
  const float totalColumns = static_cast<float>(symbol.Columns + 2 * quietX);
  const float totalRows = rowsHeight + static_cast<float>(2 * quietY);
  const float room = h - textHeight;

  float module = o.ModuleWidth;
  if (module <= 0) {
    module = w / totalColumns;
    if (!symbol.Linear) module = std::min(module, room / totalRows);
  }
  const float symbolWidth = module * static_cast<float>(symbol.Columns);
  const float symbolHeight = symbol.Linear ? room : module * rowsHeight;
  const float eps = 1e-3f;
  if (!(module > 0) || !std::isfinite(module) || room <= eps || module * totalColumns > w + eps ||
      (!symbol.Linear && module * totalRows > room + eps))
    throw EBarcode(
        "the %s symbol (%d x %d modules with its quiet zone) does not fit a box of %.1f x %.1f "
        "mm at %.3f mm per module",
        Info(symbol.Symbology).Title, static_cast<int>(totalColumns),
        symbol.Linear ? 1 : static_cast<int>(totalRows), static_cast<double>(o.BoxWidth),
        static_cast<double>(o.BoxHeight), static_cast<double>(module));

  const TTurn turn{rotation, w, h};
  const float left = (w - symbolWidth) / 2;
  const float top = symbol.Linear ? 0.0f : (room - symbolHeight) / 2;
  TBarcodeDrawing d;
  float v = top;
  for (int r = 0; r < symbol.Rows; ++r) {
    const float rowHeight =
        symbol.Linear ? symbolHeight : module * symbol.RowHeights[static_cast<size_t>(r)];
    // One rectangle per run of dark modules.
    for (int c = 0; c < symbol.Columns;) {
      if (!symbol.Dark(r, c)) {
        ++c;
        continue;
      }
      int end = c;
      while (end < symbol.Columns && symbol.Dark(r, end)) ++end;
      d.Bars.push_back(turn.MapRect(left + module * static_cast<float>(c), v,
                                    module * static_cast<float>(end - c), rowHeight));
      c = end;
    }
    v += rowHeight;
  }
  if (o.ShowText && !symbol.Text.empty()) {
    d.HasText = true;
    d.Text.Text = symbol.Text;
    d.Text.FontSize = o.FontSize;
    d.Text.Degrees = static_cast<float>(rotation);
    const float width = o.MeasureText ? o.MeasureText(symbol.Text) : 0.0f;
    // The baseline sits a fifth of the size above the bottom, room enough
    // for descenders.
    turn.Map((w - width) / 2, h - fontMM * 0.2f, d.Text.X, d.Text.Y);
  }
  return d;
}

}  // namespace lum::barcode
