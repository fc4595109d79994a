// PNG decoding over arbitrary bytes; a decoded image must encode again.
#include <span>

#include "fuzz/fuzz_target.h"
#include "platform/image.h"

namespace lum::fuzz {

int FuzzPNG(const uint8_t* data, size_t size) {
  try {
    platform::TRGBAImage image = platform::LoadPNG(std::span<const uint8_t>(data, size));
    if (!image.Empty()) (void)platform::EncodePNG(image);
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
