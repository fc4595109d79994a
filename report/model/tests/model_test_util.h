// Helpers shared by the report model tests: a small printable element class
// that counts its change notices, a stand-in data source, and a JSON
// round-trip helper.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "platform/exceptions.h"
#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/streaming/lumreportjsonstreamer.h"

namespace lum::report::test {

// A leaf element that counts DoChanged calls.
class TLumReportTestBox : public TLumReportElement {
  LUM_ELEMENT_CLASS(TLumReportTestBox)
 public:
  explicit TLumReportTestBox(platform::TComponent* owner) : TLumReportElement(owner) {}
  int Changes = 0;

 protected:
  void DoChanged() override { ++Changes; }
};

// An element with children that is neither page nor band.
class TLumReportTestGroup : public TLumReportElementWithChildren {
  LUM_ELEMENT_CLASS(TLumReportTestGroup)
 public:
  explicit TLumReportTestGroup(platform::TComponent* owner)
      : TLumReportElementWithChildren(owner) {}
};

// A data source stand-in: any report component can be bound as data.
class TTestData : public TLumReportComponent {
 public:
  TTestData(platform::TComponent* owner, const std::string& name) : TLumReportComponent(owner) {
    SetName(name);
  }
};

// Registers the test classes under "TestBox" / "TestGroup" for the lifetime
// of the object.
struct TestClassesRegistered {
  TestClassesRegistered();
  ~TestClassesRegistered();
};

// Writes the report into a new JSON document and returns its text.
std::string WriteReportJSON(TLumCustomReport& report);
// Reads a JSON text into the report; returns whether the streamer was marked modified.
bool ReadReportJSON(TLumCustomReport& report, const std::string& json);

// The message of the platform exception fn throws, or "<no exception>".
template <typename Fn>
std::string MessageOf(Fn fn) {
  try {
    fn();
  } catch (const platform::Exception& e) {
    return e.Message();
  }
  return "<no exception>";
}

// A band of class B named `name` on `page`, owned by the report; a data band
// is bound to the data source named `dataName`, when one is given.
template <typename B>
B* AddBand(TLumCustomReport& report, TLumReportCustomPage* page, const std::string& name,
           const std::string& dataName = "") {
  auto* b = new B(&report);
  b->SetName(name);
  b->SetParent(page);
  if constexpr (std::is_base_of_v<TLumReportCustomBandWithData, B>) {
    if (!dataName.empty()) b->SetDataFromName(dataName);
  }
  return b;
}

}  // namespace lum::report::test
