// libFuzzer's entry point for one target; LUM_FUZZ_FUNCTION names it.
#include "fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return lum::fuzz::LUM_FUZZ_FUNCTION(data, size);
}
