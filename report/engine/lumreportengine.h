// The report engine's entry points for front ends.
//
// InstallReportEngine makes TLumCustomReport::RunReport lay out reports with
// this engine. Front ends call it once at start-up (an explicit call: a
// static initialiser in a static library would be dropped by the linker).
#pragma once

namespace lum::report {

void InstallReportEngine();

}  // namespace lum::report
