// The design JSON reader over arbitrary bytes.
#include <string>

#include "fuzz/fuzz_target.h"
#include "report/engine/lumreportengine.h"
#include "report/model/lumreport.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::fuzz {

int FuzzDesign(const uint8_t* data, size_t size) {
  report::InstallReportEngine();
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    report::TLumReportJSONStreamer streamer;
    streamer.LoadFromString(text);
    report::TLumCustomReport rep(nullptr);
    rep.ReadElement(&streamer);
    // What was read must write back out.
    report::TLumReportJSONStreamer out;
    rep.WriteElement(&out);
  } catch (const platform::Exception&) {
  }
  return 0;
}

}  // namespace lum::fuzz
