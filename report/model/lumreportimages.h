// The report's image list: pictures used by image elements and check boxes,
// and what exporters embed of them.
//
// TLumReportImages is owned by the report; it owns its items. Each item gets
// an identifier (ID) 0, 1, 2, ... in the order items are added to that list;
// identifiers are never reused after removals. An item owns its picture while
// OwnsImage is true. Pictures are 8-bit RGBA rasters of the platform's image
// library; pointers returned by the getters are borrowed and stay valid until
// the picture is replaced or the item/list is released.
//
// Exporters take GetStreamed(): Width x Height x 3 bytes of 8-bit RGB, rows
// from the top, pixels blended over opaque white; built on first demand and
// kept until the picture is replaced.
//
// Errors: AddFromStream lets the PNG decoder's error through; an item's
// LoadPNGFromStream and ReadElement swallow it (the item stays without
// picture). Design streaming: an item is written as "ImageData" (the PNG
// bytes as hexadecimal text) through TLumReportStreamer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/image.h"

namespace lum::report {

class TLumReportStreamer;
class TLumReportImages;

using TLumReportPicture = lum::platform::TRGBAImage;

// Decodes PNG bytes into a new picture (the decoder's error on bad data).
using TLumImageReader = std::unique_ptr<TLumReportPicture> (*)(std::span<const uint8_t> data);
std::unique_ptr<TLumReportPicture> ReadPNGImage(std::span<const uint8_t> data);

class TLumReportImageItem {
 public:
  explicit TLumReportImageItem(TLumReportImages* collection, int id);
  ~TLumReportImageItem();
  TLumReportImageItem(const TLumReportImageItem&) = delete;
  TLumReportImageItem& operator=(const TLumReportImageItem&) = delete;

  int ID() const { return FID; }
  TLumReportImages* Collection() const { return FCollection; }

  TLumReportPicture* Image() const { return FImage; }
  // Stores a different picture (released before when owned) and clears the
  // streamed data. The item owns the new picture while OwnsImage is true.
  void SetImage(TLumReportPicture* image);
  // Same, handing over ownership.
  void SetImage(std::unique_ptr<TLumReportPicture> image);
  bool OwnsImage() const { return FOwnsImage; }
  void SetOwnsImage(bool v) { FOwnsImage = v; }
  // Pixel size, taken from the picture when the streamed data is built.
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }

  // Replaces the picture by the PNG in `data`; undecodable data leaves the
  // item without picture and raises nothing.
  void LoadPNGFromStream(std::span<const uint8_t> data);
  // Builds the streamed RGB data if it is empty and returns it.
  const std::vector<uint8_t>& GetStreamed();
  // Appends the streamed data to `out`; returns the number of bytes written.
  size_t WriteImageStream(std::vector<uint8_t>& out);
  // Builds the streamed data from the picture now (empty without picture).
  void CreateStreamedData();

  // "ImageData": the picture as PNG (truecolour + alpha); nothing without a
  // picture. Reading decodes "ImageData" when present.
  void WriteElement(TLumReportStreamer* streamer) const;
  void ReadElement(TLumReportStreamer* streamer);

  // Why the last picture data read could not be decoded ("" when it could).
  const std::string& LoadError() const { return FLoadError; }

 private:
  friend class TLumReportImages;
  void ReleaseImage();

  std::string FLoadError;

  TLumReportImages* FCollection;
  int FID;
  TLumReportPicture* FImage = nullptr;
  bool FOwnsImage = true;
  std::vector<uint8_t> FStreamed;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
};

class TLumReportImages {
 public:
  TLumReportImages() = default;
  ~TLumReportImages();
  TLumReportImages(const TLumReportImages&) = delete;
  TLumReportImages& operator=(const TLumReportImages&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError outside 0..Count-1.
  TLumReportImageItem* Item(int index) const;
  // Appends an empty item with the next identifier.
  TLumReportImageItem* AddImageItem();
  // Appends an item and decodes `data` with `reader` into its picture; when
  // keepImage is false, the streamed data is built at once and the picture
  // released. Returns the new item's position. A decoding failure propagates
  // and leaves the appended item without picture.
  int AddFromStream(std::span<const uint8_t> data, TLumImageReader reader = &ReadPNGImage,
                    bool keepImage = true);
  // Removes and releases the item at `index` (EListError outside the list).
  void Delete(int index);
  void Clear();

  // Position of the first item with that identifier; -1 for a negative
  // identifier or when there is none.
  int GetIndexFromID(int id) const;
  TLumReportImageItem* GetImageItemFromID(int id) const;
  TLumReportPicture* GetImageFromID(int id) const;

 private:
  std::vector<std::unique_ptr<TLumReportImageItem>> FItems;
  int FNextID = 0;
};

// The streamed-data rule for one picture: 8-bit RGB rows, every pixel that
// is not fully opaque blended over opaque white.
std::vector<uint8_t> PictureToRGBOverWhite(const TLumReportPicture& picture);

}  // namespace lum::report
