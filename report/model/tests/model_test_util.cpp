/*
 * Links the two test element classes to the names TestBox and TestGroup, registers both for as
 * long as a scoped object lives, and turns a report into JSON text and back with a new streamer
 * for each call.
 */
#include "report/model/tests/model_test_util.h"

namespace lum::report::test {

LUM_ELEMENT_META(TLumReportTestBox, TLumReportElement, "TestBox")
LUM_ELEMENT_META(TLumReportTestGroup, TLumReportElementWithChildren, "TestGroup")

TestClassesRegistered::TestClassesRegistered() {
  TLumReportTestBox::StaticClass().RegisterElement();
  TLumReportTestGroup::StaticClass().RegisterElement();
}

TestClassesRegistered::~TestClassesRegistered() {
  TLumReportTestBox::StaticClass().UnregisterElement();
  TLumReportTestGroup::StaticClass().UnregisterElement();
}

std::string WriteReportJSON(TLumCustomReport& report) {
  TLumReportJSONStreamer s;
  report.WriteElement(&s);
  return s.SaveToString(-1);
}

bool ReadReportJSON(TLumCustomReport& report, const std::string& json) {
  TLumReportJSONStreamer s;
  s.LoadFromString(json);
  report.ReadElement(&s);
  // Asked after the read, so it covers what reading marked.
  return s.IsModified();
}

}  // namespace lum::report::test
