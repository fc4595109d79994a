// The report's image list and the pixel data exporters embed.
// See lumreportimages.h.
#include "report/model/lumreportimages.h"

#include <cmath>

#include "platform/exceptions.h"
#include "report/streaming/lumreportstreamer.h"

namespace lum::report {

std::unique_ptr<TLumReportPicture> ReadPNGImage(std::span<const uint8_t> data) {
  return std::make_unique<TLumReportPicture>(platform::LoadPNG(data));
}

// Returns exactly Width x Height x 3 bytes, or an empty vector when either side is 0. For example,
// black at alpha 128 gives a16 = 32896 and a blended value of 32639, whose high byte is 127. At
// alpha 0 the blend is 65535 whatever the colour, so the pixel comes out as 255, 255, 255.
std::vector<uint8_t> PictureToRGBOverWhite(const TLumReportPicture& picture) {
  const int w = picture.Width();
  const int h = picture.Height();
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto px = picture.Pixel(x, y);
      // Work in 16 bits per channel (v * 257), as the colour model of the
      // image library does, and keep the high byte of the result.
      uint32_t a16 = px.a * 257u;
      uint8_t rgb[3] = {px.r, px.g, px.b};
      // Alpha 255 gives 255 * 257 = 0xFFFF, so opaque pixels keep their bytes unchanged and skip
      // the floating-point work.
      if (a16 != 0xFFFF) {
        double alpha = a16 / 65535.0;
        for (uint8_t& c : rgb) {
          double blended = (c * 257.0) * alpha + 65535.0 * (1.0 - alpha);
          long v = std::lround(blended);
          if (v < 0) v = 0;
          if (v > 0xFFFF) v = 0xFFFF;
          c = static_cast<uint8_t>(v >> 8);
        }
      }
      out.insert(out.end(), rgb, rgb + 3);
    }
  }
  return out;
}

// ---- TLumReportImageItem ---------------------------------------------------------

TLumReportImageItem::TLumReportImageItem(TLumReportImages* collection, int id)
    : FCollection(collection), FID(id) {}

TLumReportImageItem::~TLumReportImageItem() {
  ReleaseImage();
}

void TLumReportImageItem::ReleaseImage() {
  // Leaves FStreamed, FWidth and FHeight alone. AddFromStream relies on this to drop a picture but
  // keep its RGB data.
  if (FOwnsImage) delete FImage;
  FImage = nullptr;
}

void TLumReportImageItem::SetImage(TLumReportPicture* image) {
  // Without this return, storing the picture already held would delete it first and keep a
  // dangling pointer.
  if (image == FImage) return;
  ReleaseImage();
  FImage = image;
  FStreamed.clear();
}

void TLumReportImageItem::SetImage(std::unique_ptr<TLumReportPicture> image) {
  if (image.get() == FImage) {
    // The item already holds this pointer, so the unique_ptr must let go of it; its destructor
    // would otherwise delete the picture FImage still refers to.
    image.release();
    return;
  }
  SetImage(image.release());
  // Set only after the call above, because ReleaseImage there must judge the old picture by the
  // old flag.
  FOwnsImage = true;
}

void TLumReportImageItem::LoadPNGFromStream(std::span<const uint8_t> data) {
  // The old picture and its streamed data go before decoding starts, so a failure cannot leave the
  // previous image showing.
  ReleaseImage();
  FStreamed.clear();
  FLoadError.clear();
  try {
    FImage = ReadPNGImage(data).release();
    FOwnsImage = true;
  } catch (const platform::Exception& e) {
    // Undecodable data: the item stays without picture; a run that shows it
    // tells why.
    FImage = nullptr;
    // The fallback text keeps LoadError() non-empty after a failure, since an empty text means the
    // data could be decoded.
    FLoadError = e.Message().empty() ? "not a picture" : e.Message();
  }
}

void TLumReportImageItem::CreateStreamedData() {
  if (!FImage) {
    // Calling this on an item whose picture was released discards its kept RGB data. GetStreamed
    // avoids that by calling it only when the data is empty.
    FStreamed.clear();
    return;
  }
  FWidth = FImage->Width();
  FHeight = FImage->Height();
  FStreamed = PictureToRGBOverWhite(*FImage);
}

const std::vector<uint8_t>& TLumReportImageItem::GetStreamed() {
  if (FStreamed.empty()) CreateStreamedData();
  return FStreamed;
}

size_t TLumReportImageItem::WriteImageStream(std::vector<uint8_t>& out) {
  const std::vector<uint8_t>& data = GetStreamed();
  out.insert(out.end(), data.begin(), data.end());
  return data.size();
}

void TLumReportImageItem::WriteElement(TLumReportStreamer* streamer) const {
  // Only the picture is written, not FStreamed, so an item added with keepImage false writes
  // nothing.
  if (!FImage) return;
  std::vector<uint8_t> png = platform::EncodePNG(*FImage);
  streamer->WriteStream("ImageData", png);
}

void TLumReportImageItem::ReadElement(TLumReportStreamer* streamer) {
  TLumStreamerBytes png;
  // When "ImageData" is absent, the item keeps the picture it has.
  if (streamer->ReadStream("ImageData", png)) LoadPNGFromStream(png);
}

// ---- TLumReportImages ------------------------------------------------------------

TLumReportImages::~TLumReportImages() {
  Clear();
}

TLumReportImageItem* TLumReportImages::Item(int index) const {
  if (index < 0 || index >= Count())
    throw platform::EListError("List index out of bounds (%d)", index);
  return FItems[static_cast<size_t>(index)].get();
}

TLumReportImageItem* TLumReportImages::AddImageItem() {
  // Neither Delete nor Clear resets FNextID, so identifier and position drift apart: after adding
  // 0, 1, 2 and deleting position 0, the next item gets ID 3 at position 2.
  FItems.push_back(std::make_unique<TLumReportImageItem>(this, FNextID++));
  return FItems.back().get();
}

int TLumReportImages::AddFromStream(std::span<const uint8_t> data, TLumImageReader reader,
                                    bool keepImage) {
  TLumReportImageItem* item = AddImageItem();
  if (!reader) reader = &ReadPNGImage;
  item->SetImage(reader(data));  // a decoding failure leaves the item without picture
  if (!keepImage) {
    // Has to run before ReleaseImage, because it reads the pixels and the size from FImage.
    item->CreateStreamedData();
    item->ReleaseImage();  // the streamed data and size stay
  }
  return Count() - 1;
}

void TLumReportImages::Delete(int index) {
  Item(index);  // range check
  FItems.erase(FItems.begin() + index);
}

void TLumReportImages::Clear() {
  FItems.clear();
}

int TLumReportImages::GetIndexFromID(int id) const {
  if (id < 0) return -1;
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->ID() == id) return static_cast<int>(i);
  return -1;
}

TLumReportImageItem* TLumReportImages::GetImageItemFromID(int id) const {
  int i = GetIndexFromID(id);
  return i < 0 ? nullptr : FItems[static_cast<size_t>(i)].get();
}

TLumReportPicture* TLumReportImages::GetImageFromID(int id) const {
  TLumReportImageItem* item = GetImageItemFromID(id);
  // Null means either an unknown identifier or an item without a picture, such as one added with
  // keepImage false.
  return item ? item->Image() : nullptr;
}

}  // namespace lum::report
