// The element class registry and the standard registration.
#include <memory>

#include "report/model/lumreport.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportelement.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreportpage.h"

namespace lum::report {

// Keeps a process-wide registry that maps element type names to class descriptors, and uses it to
// create elements by name and to find their renderers. Class descriptors add and remove themselves
// through gElementFactory, which fills the registry with the standard classes on first access.
// Names are matched without regard to case, while renderer lookups go by the descriptor's address.
// Registration refuses a name that is already taken, so replacing a class means removing its entry
// first.
TLumReportClassMapping* TLumElementClass::RegisterElement() const {
  return gElementFactory().RegisterClass(ElementType(), this);
}

void TLumElementClass::UnregisterElement() const {
  gElementFactory().RemoveClass(ElementType());
}

// Returns null when the name is taken, ignoring case: after "Memo", registering "memo" changes
// nothing. The factory owns the mapping. Because each one is held by a unique_ptr, the returned
// pointer stays valid while the list grows, until that entry is removed.
TLumReportClassMapping* TLumReportElementFactory::RegisterClass(const std::string& name,
                                                                const TLumElementClass* cls) {
  if (IndexOfElementName(name) >= 0) return nullptr;
  auto m = std::make_unique<TLumReportClassMapping>();
  m->MappingName = name;
  m->ReportElementClass = cls;
  FMappings.push_back(std::move(m));
  return FMappings.back().get();
}

// An unknown name is ignored. Erasing destroys the mapping together with its renderers and shifts
// later entries down by one, so pointers to it and indexes held from before must not be reused.
void TLumReportElementFactory::RemoveClass(const std::string& name) {
  int i = IndexOfElementName(name);
  if (i >= 0) FMappings.erase(FMappings.begin() + i);
}

int TLumReportElementFactory::IndexOfElementName(const std::string& name) const {
  for (int i = MappingCount() - 1; i >= 0; --i)
    if (platform::SameText(FMappings[static_cast<size_t>(i)]->MappingName, name)) return i;
  return -1;
}

// Compares descriptor addresses, so a derived class does not match the entry of its base.
int TLumReportElementFactory::IndexOfElementClass(const TLumElementClass* cls) const {
  for (int i = MappingCount() - 1; i >= 0; --i)
    if (FMappings[static_cast<size_t>(i)]->ReportElementClass == cls) return i;
  return -1;
}

TLumReportClassMapping* TLumReportElementFactory::Mapping(int index) const {
  if (index < 0 || index >= MappingCount())
    throw platform::EListError("List index (%d) out of bounds", index);
  return FMappings[static_cast<size_t>(index)].get();
}

TLumReportElement* TLumReportElementFactory::CreateInstance(const std::string& name,
                                                            platform::TComponent* owner) const {
  // An entry lacking a descriptor or a Create function fails with the same error as an unknown
  // name. ReportError never returns, which is why nothing follows the final call.
  for (const auto& m : FMappings) {
    if (platform::SameText(m->MappingName, name)) {
      if (!m->ReportElementClass || !m->ReportElementClass->Create)
        ReportError("Unable to find registered report element <%s>.", name);
      return m->ReportElementClass->Create(owner);
    }
  }
  ReportError("Unable to find registered report element <%s>.", name);
}

TLumReportElementRenderer TLumReportElementFactory::FindRenderer(
    const TLumExporterClass* exporterClass, const TLumElementClass* elementClass) const {
  int i = IndexOfElementClass(elementClass);
  if (i < 0) return {};
  const auto& rs = FMappings[static_cast<size_t>(i)]->Renderers;
  // Searching from the back lets the latest renderer for an exporter win: with (A, r1) then (A,
  // r2), A yields r2. The exporter class must match exactly; otherwise the result is empty.
  for (auto it = rs.rbegin(); it != rs.rend(); ++it)
    if (it->first == exporterClass) return it->second;
  return {};
}

TLumImageRenderCallback TLumReportElementFactory::FindImageRenderer(
    const TLumElementClass* elementClass) const {
  int i = IndexOfElementClass(elementClass);
  if (i < 0) return {};
  return FMappings[static_cast<size_t>(i)]->ImageRenderCallback;
}

const TLumElementClass* TLumReportElementFactory::GetDefaultBandType(
    TLumReportBandType bandType) const {
  // There is no default label: a value outside the listed band types drops out of the switch and
  // raises the error below, whereas btUnknown is accepted and gives null.
  switch (bandType) {
    case btUnknown:
      return nullptr;
    case btPageHeader:
      return &TLumReportPageHeaderBand::StaticClass();
    case btReportTitle:
      return &TLumReportTitleBand::StaticClass();
    case btColumnHeader:
      return &TLumReportColumnHeaderBand::StaticClass();
    case btDataHeader:
      return &TLumReportDataHeaderBand::StaticClass();
    case btGroupHeader:
      return &TLumReportGroupHeaderBand::StaticClass();
    case btDataband:
      return &TLumReportDataBand::StaticClass();
    case btGroupFooter:
      return &TLumReportGroupFooterBand::StaticClass();
    case btDataFooter:
      return &TLumReportDataFooterBand::StaticClass();
    case btColumnFooter:
      return &TLumReportColumnFooterBand::StaticClass();
    case btReportSummary:
      return &TLumReportSummaryBand::StaticClass();
    case btPageFooter:
      return &TLumReportPageFooterBand::StaticClass();
    case btChild:
      return &TLumReportChildBand::StaticClass();
  }
  ReportError("Unknown band type : %d", static_cast<int>(bandType));
}

namespace {
// Takes the factory as a parameter because it also runs inside the initializer of gElementFactory;
// calling that function from here would re-enter a static still being initialized.
void RegisterStandard(TLumReportElementFactory& f) {
  // Must come before the registrations: for a name still present, RegisterClass returns null and
  // the Standard flag below is not set.
  f.Clear();
  struct Entry {
    const TLumElementClass* cls;
    bool standard;
  };
  // The order here is the order in which mappings are appended, and so decides their indexes.
  // Bands carry false; the page and the printable elements carry true.
  const Entry entries[] = {
      {&TLumReportTitleBand::StaticClass(), false},
      {&TLumReportSummaryBand::StaticClass(), false},
      {&TLumReportGroupHeaderBand::StaticClass(), false},
      {&TLumReportGroupFooterBand::StaticClass(), false},
      {&TLumReportDataBand::StaticClass(), false},
      {&TLumReportChildBand::StaticClass(), false},
      {&TLumReportPageHeaderBand::StaticClass(), false},
      {&TLumReportPageFooterBand::StaticClass(), false},
      {&TLumReportDataHeaderBand::StaticClass(), false},
      {&TLumReportDataFooterBand::StaticClass(), false},
      {&TLumReportColumnHeaderBand::StaticClass(), false},
      {&TLumReportColumnFooterBand::StaticClass(), false},
      {&TLumReportMemo::StaticClass(), true},
      {&TLumReportImage::StaticClass(), true},
      {&TLumReportCheckbox::StaticClass(), true},
      {&TLumReportShape::StaticClass(), true},
      {&TLumReportPage::StaticClass(), true},
      {&TLumReportBarcode::StaticClass(), true},
  };
  for (const Entry& e : entries)
    if (TLumReportClassMapping* m = f.RegisterClass(e.cls->ElementType(), e.cls))
      m->Standard = e.standard;
}
}  // namespace

void RegisterStandardReportElements() {
  // On a first call the registry is filled by gElementFactory and then rebuilt here, with the same
  // standard entries as the result.
  RegisterStandard(gElementFactory());
}

TLumReportElementFactory& gElementFactory() {
  // Filled with the standard classes when first reached, so that reading a
  // design works without a separate start-up step.
  static TLumReportElementFactory* factory = [] {
    static TLumReportElementFactory f;
    RegisterStandard(f);
    return &f;
  }();
  return *factory;
}

}  // namespace lum::report
