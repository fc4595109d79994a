/*
 * Installs a runner that passes each report and its run input to RunReportEngine.
 */
#include "report/engine/lumreportengine.h"

#include "report/engine/lumreportrun.h"

namespace lum::report {

void InstallReportEngine() {
  SetReportRunner([](TLumCustomReport& report, const TLumReportRunInput& input) {
    RunReportEngine(report, input);
  });
}

}  // namespace lum::report
