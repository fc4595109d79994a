// Helpers shared by the engine tests.
#pragma once

#include <algorithm>
#include <string>

#include "fonts/lumttf.h"

namespace lum::report::test {

// Puts the bundled fonts/ folder on the font search path once per program.
inline void LoadBundledFonts() {
  static const bool loaded = [] {
    fonts::TLumFontCacheList& cache = fonts::gTTFontCache();
    const std::string folder = std::string(LUM_SOURCE_DIR) + "/fonts";
    // Another part of the program may have scanned the folder already.
    if (std::find(cache.SearchPath().begin(), cache.SearchPath().end(), folder) ==
        cache.SearchPath().end()) {
      cache.SearchPath().push_back(folder);
      cache.BuildFontCache();
    }
    return true;
  }();
  (void)loaded;
}

}  // namespace lum::report::test
