#include "report/engine/lumreportengine.h"

#include "report/engine/lumreportrun.h"

namespace lum::report {

void InstallReportEngine() {
  SetReportRunner(RunReportEngine);
}

}  // namespace lum::report
