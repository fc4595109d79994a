// The element tree of a report design and the element class registry.
//
// TLumReportComponent is a named component with an owner (normally the
// report, which releases everything it owns). TLumReportElement adds the
// layout and frame records, a parent (not owned), visibility and the virtual
// slots of the run-time operations. TLumReportElementWithChildren keeps an
// ordered child list; a parent releases its children when it is released, and
// a child released first removes itself from its parent.
//
// Class references: every element class has a static meta object
// (TLumElementClass) with its class name, base class, element type name and a
// creation function, so the registry gElementFactory() can create elements by
// the type names of the design document. Declare a class with
// LUM_ELEMENT_CLASS(Cls) inside its body and define its meta object with
// LUM_ELEMENT_META(Cls, Base, "TypeName") (or LUM_ELEMENT_META_ABSTRACT) in
// its source file.
//
// Errors: EReportError (lumreporterrors.h) with the messages of each
// operation; the component library's EComponentError for bad names.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/component.h"
#include "report/model/lumreporterrors.h"
#include "report/model/lumreportrecords.h"
#include "report/model/lumreporttypes.h"
#include "report/streaming/lumreportstreamer.h"

namespace lum::expr {
struct TLumExpressionResult;
}
namespace lum::platform {
class TRGBAImage;
}

namespace lum::report {

class TLumReportElement;
class TLumReportElementWithChildren;
class TLumReportCustomBand;
class TLumReportCustomPage;
class TLumCustomReport;
class TLumReportExporter;
class TLumReportRuntime;

// ---- class references ------------------------------------------------------

// Meta object of an element class ("class reference").
struct TLumElementClass {
  const char* ClassName;           // "TLumReportMemo"
  const TLumElementClass* Parent;  // base class meta, null for TLumReportElement
  const char* TypeName;            // ElementType: the design document's name
  // Creates an instance with the given owner; null for abstract classes.
  TLumReportElement* (*Create)(platform::TComponent* owner);

  // True when this class is `other` or derives from it.
  bool InheritsFrom(const TLumElementClass* other) const {
    for (const TLumElementClass* c = this; c; c = c->Parent)
      if (c == other) return true;
    return false;
  }
  // ElementType (class-level).
  std::string ElementType() const { return TypeName; }
  // RegisterElement / UnregisterElement (class-level); see the factory.
  struct TLumReportClassMapping* RegisterElement() const;
  void UnregisterElement() const;
};

// Inside a class body: the static meta object and its virtual accessor.
#define LUM_ELEMENT_CLASS(Cls)                                        \
 public:                                                              \
  static const ::lum::report::TLumElementClass& StaticClass();        \
  const ::lum::report::TLumElementClass* ClassType() const override { \
    return &StaticClass();                                            \
  }                                                                   \
                                                                      \
 private:

// In a source file: the meta object of a creatable class.
#define LUM_ELEMENT_META(Cls, Base, TypeNameText)                                     \
  const ::lum::report::TLumElementClass& Cls::StaticClass() {                         \
    static const ::lum::report::TLumElementClass meta{                                \
        #Cls, &Base::StaticClass(), TypeNameText,                                     \
        [](::lum::platform::TComponent* owner) -> ::lum::report::TLumReportElement* { \
          return new Cls(owner);                                                      \
        }};                                                                           \
    return meta;                                                                      \
  }

// In a source file: the meta object of an abstract class (not creatable).
#define LUM_ELEMENT_META_ABSTRACT(Cls, Base, TypeNameText)                                      \
  const ::lum::report::TLumElementClass& Cls::StaticClass() {                                   \
    static const ::lum::report::TLumElementClass meta{#Cls, &Base::StaticClass(), TypeNameText, \
                                                      nullptr};                                 \
    return meta;                                                                                \
  }

// ---- TLumReportComponent -----------------------------------------------------

class TLumReportComponent : public platform::TComponent {
 public:
  explicit TLumReportComponent(platform::TComponent* owner);
  ~TLumReportComponent() override;

  // Several runs of one design may change the report's state at once: it
  // tells the last change.
  TLumReportState ReportState() const { return FReportState.load(std::memory_order_relaxed); }

  virtual void StartLayout();
  virtual void EndLayout();
  virtual void StartRender();
  virtual void EndRender();
  // Resolves a named reference recorded while reading; nothing here.
  virtual void FixupReference(const std::string& propName, const std::string& refName,
                              TLumReportElement* element);
  // Writes the name.
  virtual void WriteElement(TLumReportStreamer* streamer, TLumReportElement* base = nullptr);
  // Reads the name, replacing a duplicate or invalid one by AllocateName.
  virtual void ReadElement(TLumReportStreamer* streamer);
  virtual void StartDesigning();
  virtual void EndDesigning();

  // A fresh name from the class name: "Memo1", "Memo2", ...
  std::string AllocateName() const;

 protected:
  std::atomic<TLumReportState> FReportState{rsDesign};
};

// ---- TLumReportElement -----------------------------------------------------------

class TLumReportElement : public TLumReportComponent {
 public:
  using TBeforePrintEvent = std::function<void(TLumReportElement*)>;

  explicit TLumReportElement(platform::TComponent* owner);
  ~TLumReportElement() override;

  static const TLumElementClass& StaticClass();
  virtual const TLumElementClass* ClassType() const { return &StaticClass(); }
  const char* ClassName() const override { return ClassType()->ClassName; }
  // Is of class `c` or a subclass.
  bool InheritsFrom(const TLumElementClass& c) const { return ClassType()->InheritsFrom(&c); }
  std::string ElementTypeName() const { return ClassType()->ElementType(); }

  TLumReportFrame* Frame() const { return FFrame.get(); }
  TLumReportLayout* Layout() const { return FLayout.get(); }
  TLumReportLayout* RTLayout() const { return FRTLayout.get(); }
  // Copy the given record into the element's own, within one update.
  void SetFrame(const TLumReportFrame* frame);
  void SetLayout(const TLumReportLayout* layout);
  TLumReportElement* Parent() const { return FParent; }
  virtual void SetParent(TLumReportElement* newParent);
  bool Visible() const { return FVisible; }
  void SetVisible(bool v);
  const std::string& VisibleExpr() const { return FVisibleExpr; }
  void SetVisibleExpr(const std::string& v);
  TLumReportStretchMode StretchMode() const { return FStretchMode; }
  virtual void SetStretchMode(TLumReportStretchMode v) { FStretchMode = v; }
  const TBeforePrintEvent& OnBeforePrint() const { return FOnBeforePrint; }
  void SetOnBeforePrint(TBeforePrintEvent e) { FOnBeforePrint = std::move(e); }

  // Change notices: held back while the update count is above 0.
  void Changed();
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  // The report of the first page up the parent chain, or null.
  TLumCustomReport* GetReport() const;
  // The engine of the run in progress on the element's report, or null.
  TLumReportRuntime* GetRuntime() const;
  // A rendered copy made by a run (it has a run-time layout).
  bool IsRendered() const { return FRTLayout != nullptr; }
  // On a rendered copy: the name of the design element it was copied from
  // (copies themselves are unnamed: one band is copied many times per page).
  const std::string& RTName() const { return FRTName; }
  void SetRTName(const std::string& name) { FRTName = name; }
  // Gives the element its run-time layout (CreateRTLayout), replacing any.
  void InitRTLayout() { FRTLayout.reset(CreateRTLayout()); }

  // Evaluates a formula in the environment of the run in progress: false
  // (and `result` untouched) outside a run. Parse and evaluation errors
  // propagate.
  bool EvaluateExpression(const std::string& text, lum::expr::TLumExpressionResult& result);
  // The formula's value as text; empty outside a run.
  std::string EvaluateExpressionAsText(const std::string& text);

  // Virtual operations (in slot order).
  virtual void ParentFontChanged();
  virtual void ApplyStretchMode(TLumReportUnits desiredHeight);
  virtual std::string GetDateTimeFormat() const;
  // Bracket macros of `text` replaced by field values or formula results
  // (check boxes); the text unchanged outside a run.
  virtual std::string ExpandMacro(const std::string& text, bool isExpression = false);
  virtual TLumReportCustomBand* GetReportBand() const;
  virtual TLumReportCustomPage* GetReportPage() const;
  virtual void SaveDataToNames();
  virtual void RestoreDataFromNames();

 protected:
  virtual TLumReportFrame* CreateFrame();
  virtual TLumReportLayout* CreateLayout();
  virtual TLumReportLayout* CreateRTLayout();
  virtual void DoChanged();

 public:
 protected:
  virtual void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base);

 public:
  virtual void BeforePrint();
  virtual void RecalcLayout();
  virtual std::string CreatePropertyHash() const;
  virtual std::string ExpressionResultToString(const lum::expr::TLumExpressionResult& res);
  virtual bool Equals(const TLumReportElement* other) const;
  virtual void Validate(std::vector<std::string>& errors);
  // True when the element is to be printed (run time); the base answers Visible.
  virtual bool EvaluateVisibility();

  void Assign(const platform::TPersistent* source) override;
  void WriteElement(TLumReportStreamer* streamer, TLumReportElement* base = nullptr) override;
  void ReadElement(TLumReportStreamer* streamer) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  // Drops the run-time layout copy.
  void FreeRTLayout() { FRTLayout.reset(); }
  void SetRTLayout(TLumReportLayout* l) { FRTLayout.reset(l); }

  friend class TLumReportElementWithChildren;
  std::unique_ptr<TLumReportFrame> FFrame;
  std::unique_ptr<TLumReportLayout> FLayout;
  TLumReportElement* FParent = nullptr;
  int FUpdateCount = 0;
  bool FVisible = true;
  std::unique_ptr<TLumReportLayout> FRTLayout;
  TBeforePrintEvent FOnBeforePrint;
  TLumReportStretchMode FStretchMode = smDontStretch;
  std::string FVisibleExpr;
  std::string FRTName;
};

// The element as a T when it is one, else null: a dynamic_cast over the
// element classes that follows the meta objects' base pointers. The C++
// runtime's dynamic_cast compares class names character by character at
// every level it passes, which the run and the exporter pay for every copy
// they make or draw. T must declare LUM_ELEMENT_CLASS itself.
template <class T, class E>
auto ElementCast(E* e) -> std::conditional_t<std::is_const_v<E>, const T*, T*> {
  static_assert(std::is_base_of_v<TLumReportElement, T> && std::is_base_of_v<TLumReportElement, E>);
  static_assert(std::is_same_v<decltype(&T::ClassType), const TLumElementClass* (T::*)() const>,
                "T declares no meta object of its own");
  if (!e || !e->ClassType()->InheritsFrom(&T::StaticClass())) return nullptr;
  return static_cast<std::conditional_t<std::is_const_v<E>, const T*, T*>>(e);
}

// ---- TLumReportElementWithChildren -------------------------------------------------

class TLumReportElementWithChildren : public TLumReportElement {
  LUM_ELEMENT_CLASS(TLumReportElementWithChildren)
 public:
  explicit TLumReportElementWithChildren(platform::TComponent* owner);
  ~TLumReportElementWithChildren() override;

  int ChildCount() const { return FChildren ? static_cast<int>(FChildren->size()) : 0; }
  // "Invalid child index : %d" (with 0) without a list; EListError outside it.
  TLumReportElement* Child(int index) const;
  bool HasChildList() const { return FChildren != nullptr; }

  virtual void RemoveChild(TLumReportElement* child);
  virtual void AddChild(TLumReportElement* child);

  void RecalcLayout() override;
  // Stretches, then lets children with smMaxHeight follow a changed height.
  void ApplyStretchMode(TLumReportUnits desiredHeight) override;
  void Validate(std::vector<std::string>& errors) override;
  void StartDesigning() override;
  void EndDesigning() override;
  void SaveDataToNames() override;
  void RestoreDataFromNames() override;
  bool Equals(const TLumReportElement* other) const override;
  void WriteElement(TLumReportStreamer* streamer, TLumReportElement* base = nullptr) override;
  void ReadElement(TLumReportStreamer* streamer) override;
  // ParentFontChanged on every child.
  void NotifyFontChange();

 protected:
  // Writes/reads only the "Children" object (for classes that order their
  // members differently).
  void WriteChildren(TLumReportStreamer* streamer, TLumReportElement* base);
  void ReadChildren(TLumReportStreamer* streamer);
  // Releases every child (clearing its parent first).
  void FreeChildren();

  std::unique_ptr<std::vector<TLumReportElement*>> FChildren;
};

// ---- registry ----------------------------------------------------------------------

class TLumReportExporter;
struct TLumExporterClass;

// Draws an element into a picture (exporters that cannot draw it themselves).
using TLumImageRenderCallback =
    std::function<void(TLumReportElement* element, platform::TRGBAImage* image)>;
// Draws an element for one exporter class.
using TLumReportElementRenderer =
    std::function<void(const TLumReportPoint& offset, TLumReportElement* element,
                       TLumReportExporter* exporter, int dpi)>;

struct TLumReportClassMapping {
  const void* EditorClass = nullptr;  // designer only
  std::vector<uint8_t> IconData;      // designer only
  TLumImageRenderCallback ImageRenderCallback;
  std::string MappingName;
  const TLumElementClass* ReportElementClass = nullptr;
  std::vector<std::pair<const TLumExporterClass*, TLumReportElementRenderer>> Renderers;
  bool Standard = false;

  void AddRenderer(const TLumExporterClass* exporterClass, TLumReportElementRenderer r) {
    Renderers.emplace_back(exporterClass, std::move(r));
  }
};

class TLumReportElementFactory {
 public:
  TLumReportElementFactory() = default;
  virtual ~TLumReportElementFactory() = default;

  // Null (and no change) when the name is already registered.
  TLumReportClassMapping* RegisterClass(const std::string& name, const TLumElementClass* cls);
  void RemoveClass(const std::string& name);
  // Case-insensitive, searched from the last registration; -1 when absent.
  int IndexOfElementName(const std::string& name) const;
  int IndexOfElementClass(const TLumElementClass* cls) const;
  // "Unable to find registered report element <%s>." when the name is unknown.
  TLumReportElement* CreateInstance(const std::string& name, platform::TComponent* owner) const;
  TLumReportElementRenderer FindRenderer(const TLumExporterClass* exporterClass,
                                         const TLumElementClass* elementClass) const;
  TLumImageRenderCallback FindImageRenderer(const TLumElementClass* elementClass) const;
  // The band class of a band type; null for btUnknown; "Unknown band type : %d"
  // for a value outside the enumeration.
  virtual const TLumElementClass* GetDefaultBandType(TLumReportBandType bandType) const;

  int MappingCount() const { return static_cast<int>(FMappings.size()); }
  TLumReportClassMapping* Mapping(int index) const;
  void Clear() { FMappings.clear(); }

 private:
  std::vector<std::unique_ptr<TLumReportClassMapping>> FMappings;
};

// The process's registry, created on first use with the standard classes
// registered.
TLumReportElementFactory& gElementFactory();
// Empties the registry and registers the standard classes in their order.
void RegisterStandardReportElements();

}  // namespace lum::report
