// A text dump of the rendered pages of a run: one line per page, band,
// element and text block, in page order, with page-relative positions and
// sizes in millimetres (two decimals). Stable across runs and machines, so a
// reviewed expected file can be compared byte for byte; also what a report
// author reads to see why a band went to the next page.
//
//   page 1 A4 portrait 210.00x297.00
//     band DataBand1 TLumReportDataBand top=10.00 left=10.00 w=190.00 h=20.00
//       memo Memo1 top=12.00 left=15.00 w=50.00 h=5.00
//         text top=12.00 left=15.00 w=10.58 h=4.00 "LiberationSans" 10 "Hello"
//       shape Shape1 ...
#pragma once

#include <iosfwd>
#include <string>

namespace lum::report {

class TLumCustomReport;

class TLumReportCustomPage;

void DumpRenderedPages(const TLumCustomReport& report, std::ostream& out);
// One page, numbered `pageNo` (from 1), as a line of the dump above.
void DumpRenderedPage(const TLumReportCustomPage& page, int pageNo, std::ostream& out);
std::string DumpRenderedPages(const TLumCustomReport& report);

}  // namespace lum::report
