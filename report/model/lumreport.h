// The report object: root of a design. It owns (as components) its pages and
// every element, and directly its variables, its list of data sources, the
// rendered pages of a run and the list of named references waiting to be
// resolved after reading. It finds elements by name, validates the design
// (EInvalidReportError with every problem listed) and hands rendered pages to
// an exporter. Also here: report variables (design side), the exporter base
// class and the process-wide export manager.
//
// Chief header of the report model: includes the element tree, pages,
// bands, printable elements and the image list.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "expr/lumexprresult.h"
#include "report/model/lumreportbands.h"
#include "report/model/lumreportelement.h"
#include "report/model/lumreportelements.h"
#include "report/model/lumreporterrors.h"
#include "report/model/lumreportimages.h"
#include "report/model/lumreportpage.h"
#include "report/model/lumreportrecords.h"
#include "report/model/lumreportruntime.h"
#include "report/model/lumreporttypes.h"

namespace lum::report {

class TLumCustomReport;
class TLumReportVariables;
class TLumReportImages;

// ---- date-time text of variables ---------------------------------------------

// "yyyymmddThhnnss"; a date part of day 0 is written "00000000".
std::string DateTimeToISO8601(double value);
// Reads "yyyymmddThhnnss" (a blank text gives 0). The text must have at
// least 15 characters and valid parts; otherwise EConvertError
// "%s is an invalid ISO datetime value". A date of all zeros gives the time
// alone.
double ISO8601ToDateTime(const std::string& text);

// ---- data-source list ----------------------------------------------------------

// One data source of the report (not owned; forgotten when released).
class TLumReportDataItem {
 public:
  TLumReportComponent* Data() const { return FData; }

 private:
  friend class TLumReportDataCollection;
  TLumReportComponent* FData = nullptr;
};

// The data sources a design uses, by name. The report owns the list and
// watches each data source so that a released one is forgotten.
class TLumReportDataCollection {
 public:
  explicit TLumReportDataCollection(TLumCustomReport* report) : FReport(report) {}
  ~TLumReportDataCollection();
  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError outside the list.
  TLumReportDataItem* Items(int index) const;
  // Appends an item for `data` (also when already listed; see AddUnique).
  TLumReportDataItem* AddReportData(TLumReportComponent* data);
  int IndexOfReportData(const TLumReportComponent* data) const;
  // Case-insensitive, from the first item; -1 when absent.
  int IndexOfReportData(const std::string& name) const;
  TLumReportComponent* FindReportData(const std::string& name) const;
  void Delete(int index);
  void Clear();
  // Clears the items that reference `data` (called when it is released).
  void DataReleased(const platform::TComponent* data);

 private:
  TLumCustomReport* FReport;
  std::vector<std::unique_ptr<TLumReportDataItem>> FItems;
};

// ---- variables -------------------------------------------------------------------

class TLumReportVariable : public platform::TPersistent {
 public:
  explicit TLumReportVariable(TLumReportVariables* collection) : FCollection(collection) {}
  const char* ClassName() const override { return "TLumReportVariable"; }

  const std::string& Name() const { return FName; }
  // "Invalid variable name: \"%s\"" / "Duplicate variable name : %s".
  void SetName(const std::string& v);
  lum::expr::TResultType DataType() const { return FValue.ResultType; }
  void SetDataType(lum::expr::TResultType t);
  // The value as text, by type.
  std::string Value() const;
  // Converts the text by type; an empty text or the current text is ignored.
  void SetValue(const std::string& text);
  const lum::expr::TLumExpressionResult& ResultValue() const { return FValue; }
  // Typed access. Reading checks the type: EConvertError "Result type is %s,
  // expected %s" (the variable's type, then the one asked for). Writing sets
  // the type and stores the value.
  bool AsBoolean() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  double AsDateTime() const;
  platform::Currency AsCurrency() const;
  const std::string& AsString() const;
  void SetAsBoolean(bool v);
  void SetAsInteger(int64_t v);
  void SetAsFloat(double v);
  void SetAsDateTime(double v);
  void SetAsCurrency(platform::Currency v);
  void SetAsString(const std::string& v);
  // Stores a typed value (its type becomes the variable's type).
  void SetResultValue(const lum::expr::TLumExpressionResult& v) { FValue = v; }
  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& v) { FExpression = v; }
  TLumReportResetType ResetType() const { return FResetType; }
  void SetResetType(TLumReportResetType v);
  const std::string& ResetValueExpression() const { return FResetValueExpression; }
  void SetResetValueExpression(const std::string& v) { FResetValueExpression = v; }
  const std::string& ResetValue() const { return FResetValue; }
  void SetResetValue(const std::string& v) { FResetValue = v; }
  // The data source whose records feed an aggregate, by name. Empty: the
  // run finds it from the field names of the formula (or takes the only
  // data source), which a formula without fields, such as count, cannot
  // tell when there are several.
  const std::string& DataName() const { return FDataName; }
  void SetDataName(const std::string& v) { FDataName = v; }
  TLumReportVariables* Collection() const { return FCollection; }
  int Index() const;

  // Copies name, value, expression, reset type, reset value expression,
  // reset value and data name without checks; other sources raise "cannot
  // assign".
  void Assign(const platform::TPersistent* source) override;
  void WriteElement(TLumReportStreamer* streamer) const;
  void ReadElement(TLumReportStreamer* streamer);

 private:
  TLumReportVariables* FCollection;
  std::string FDataName;
  std::string FName;
  lum::expr::TLumExpressionResult FValue;
  std::string FExpression;
  TLumReportResetType FResetType = rtNone;
  std::string FResetValue;
  std::string FResetValueExpression;
};

class TLumReportVariables {
 public:
  explicit TLumReportVariables(TLumCustomReport* report = nullptr) : FReport(report) {}
  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError outside the list.
  TLumReportVariable* Items(int index) const;
  TLumReportVariable* Add();
  // Adds a variable with a name (checked) and a type.
  TLumReportVariable* AddVariable(const std::string& name,
                                  lum::expr::TResultType type = lum::expr::rtString);
  void Delete(int index);
  void Clear() { FItems.clear(); }
  int IndexOf(const TLumReportVariable* v) const;
  // Case-insensitive, from the last variable to the first; -1 when absent.
  int IndexOfVariable(const std::string& name) const;
  TLumReportVariable* FindVariable(const std::string& name) const;
  TLumCustomReport* Report() const { return FReport; }

 private:
  TLumCustomReport* FReport;
  std::vector<std::unique_ptr<TLumReportVariable>> FItems;
};

// ---- exporters ------------------------------------------------------------------

class TLumReportExporter;
class TLumReportExportManager;

// Configuration callback: may set `cancel`.
using TLumExporterConfigHandler =
    std::function<void(platform::TComponent* sender, TLumReportExporter* exporter, bool& cancel)>;

// Class reference of an exporter class with its class-level answers.
struct TLumExporterClass {
  const char* ClassName;
  const TLumExporterClass* Parent;
  const char* Name;              // "PDF"; the base answers its class name
  const char* Description;       // "PDF file"
  const char* DefaultExtension;  // ".pdf"
  bool MultiFile;
  TLumExporterConfigHandler DefaultConfig;  // none in the base
  TLumReportExporter* (*Create)(platform::TComponent* owner);

  bool InheritsFrom(const TLumExporterClass* other) const {
    for (const TLumExporterClass* c = this; c; c = c->Parent)
      if (c == other) return true;
    return false;
  }
  // Registers the class with the export manager (RegisterExporter).
  void RegisterExporter() const;
};

class TLumReportExporter : public platform::TComponent {
 public:
  explicit TLumReportExporter(platform::TComponent* owner);
  ~TLumReportExporter() override;

  static const TLumExporterClass& StaticClass();
  virtual const TLumExporterClass* ExporterClass() const { return &StaticClass(); }
  const char* ClassName() const override { return ExporterClass()->ClassName; }

  bool AutoRun() const { return FAutoRun; }
  void SetAutoRun(bool v) { FAutoRun = v; }
  const std::string& BaseFileName() const { return FBaseFileName; }
  TLumCustomReport* Report() const { return FReport; }
  void SetReport(TLumCustomReport* report);

  // Runs the report first when it has no rendered pages and AutoRun is set;
  // then exports the rendered pages, if there are any.
  void Execute();

  // Page-by-page export: BeginPages, RenderPage for every page in order,
  // EndPages. A run can hand pages over as they are finished
  // (TLumCustomReport::RunAndRenderReport), so pages need not all exist at
  // once. The base raises "%s does not implement exporting." in BeginPages.
  virtual void BeginPages();
  virtual void RenderPage(TLumReportCustomPage& page);
  virtual void EndPages();

  // Virtual operations (in slot order).
  virtual void SetBaseFileName(const std::string& v);

 protected:
  virtual void DoExecute(const std::vector<std::unique_ptr<TLumReportCustomPage>>& rtPages);

 public:
  // Draws a picture into a rectangle in millimetres of page coordinates;
  // nothing here.
  virtual void RenderImage(const TLumReportRect& rect, const platform::TRGBAImage& image);
  virtual void SetFileName(const std::string& fileName);

  // Draws an element the exporter does not know through the renderers
  // registered for it (image renderers get an RGBA picture of the element's
  // size at `dpi`).
  void RenderUnknownElement(const TLumReportPoint& offset, TLumReportElement* element, int dpi);

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

  bool FAutoRun = false;
  std::string FBaseFileName;
  TLumCustomReport* FReport = nullptr;
};

struct TLumReportExportReg {
  const TLumExporterClass* ExporterClass = nullptr;
  TLumExporterConfigHandler OnConfig;
};

class TLumReportExportManager : public platform::TComponent {
 public:
  explicit TLumReportExportManager(platform::TComponent* owner);
  ~TLumReportExportManager() override;
  const char* ClassName() const override { return "TLumReportExportManager"; }

  // "Attempt to register empty exporter" / "Attempt to register duplicate
  // exporter: \"%s\"".
  virtual void RegisterExport(const TLumExporterClass* exporterClass);
  virtual void UnRegisterExport(const TLumExporterClass* exporterClass);
  // Calls the configuration callback (the registration's, else the class's
  // default, else OnConfigCallback); false when it cancelled.
  virtual bool ConfigExporter(TLumReportExporter* exporter);

  void Clear() { FRegs.clear(); }
  int ExporterCount() const { return static_cast<int>(FRegs.size()); }
  // EListError outside the list.
  const TLumExporterClass* Exporter(int index) const;
  int IndexOfExporter(const std::string& name) const;
  int IndexOfExporter(const TLumExporterClass* exporterClass) const;
  TLumExporterConfigHandler ExporterConfigHandler(const TLumExporterClass* exporterClass) const;
  // Sets the configuration callback of a registered class.
  void SetExporterConfigHandler(const TLumExporterClass* exporterClass,
                                TLumExporterConfigHandler handler);
  const TLumExporterConfigHandler& OnConfigCallback() const { return FOnConfigCallback; }
  void SetOnConfigCallback(TLumExporterConfigHandler h) { FOnConfigCallback = std::move(h); }

 private:
  std::vector<std::unique_ptr<TLumReportExportReg>> FRegs;
  TLumExporterConfigHandler FOnConfigCallback;
};

// The process's export manager, created on first use.
TLumReportExportManager& ReportExportManager();

// ---- the report ---------------------------------------------------------------------

// Where a run hands its finished pages (the engine releases each page after
// the call).
using TLumRTPageSink = std::function<void(TLumReportCustomPage& page)>;

// What one run takes besides the design.
struct TLumReportRunInput {
  // Data sources that stand in, for this run only, for the design's data
  // sources of the same name (case-insensitive). Runs of one design at once
  // each need sources of their own: a source is a cursor.
  std::vector<TLumReportComponent*> Data;
  // Takes the pages of the last pass as they are finished; without it they
  // become the report's RTObjects at the end of the run.
  TLumRTPageSink PageSink;
};

// Runs the layout of a report (installed by the report engine; the model
// itself cannot lay out pages).
using TLumReportRunner =
    std::function<void(TLumCustomReport& report, const TLumReportRunInput& input)>;
void SetReportRunner(TLumReportRunner runner);
const TLumReportRunner& GetReportRunner();

class TLumCustomReport : public TLumReportComponent {
 public:
  using TNotifyEvent = std::function<void(TLumCustomReport*)>;
  using TProcedure = std::function<void()>;

  explicit TLumCustomReport(platform::TComponent* owner);
  ~TLumCustomReport() override;
  const char* ClassName() const override { return "TLumCustomReport"; }

  // Pages.
  int AddPage(TLumReportCustomPage* page);
  void RemovePage(TLumReportCustomPage* page);
  int PageCount() const { return FPages ? static_cast<int>(FPages->size()) : 0; }
  // "Invalid page index : %d" without a page list; EListError outside it.
  TLumReportCustomPage* Pages(int index) const;
  int IndexOfPage(const TLumReportCustomPage* page) const;
  // Moves a listed page to another position (EListError outside the list).
  void MovePage(int from, int to);

  // A band (band-list order) or a direct child of a band with that name.
  TLumReportElement* FindRecursive(const std::string& name) const;

  void Validate(std::vector<std::string>& errors);
  // Raises EInvalidReportError with every problem when there is any.
  void Validate();
  void CollectReportData();
  // Binds `data` by its name (case-insensitive) to every page and every band
  // whose data name is that name. A band naming no source of its own takes
  // it as well when its BindingDataName is that name (its group header or
  // page names it), as when the source is bound while the design is read,
  // unless a source of another name is bound to it. Returns the number of
  // pages and bands given the source; 0 for a null or unnamed source.
  int BindDataByName(TLumReportComponent* data);

  void RenderReport(TLumReportExporter* exporter);
  // Runs the report and exports it in one go: the pages of the last pass go
  // to the exporter as they are finished and are released right after, so a
  // long report never holds all its pages. Afterwards RTObjects is empty.
  void RunAndRenderReport(TLumReportExporter* exporter);
  // The same with data sources standing in for the design's of the same
  // name (TLumReportRunInput::Data). Several threads may run one design at
  // once this way, each with its own exporter and sources; the design must
  // not be changed meanwhile.
  void RunAndRenderReport(TLumReportExporter* exporter,
                          const std::vector<TLumReportComponent*>& data);
  using TLumRTPageSink = lum::report::TLumRTPageSink;
  // Validates the design and lays out the report with the engine installed
  // through SetReportRunner; EReportError when none is installed.
  virtual void RunReport();
  // RunReport with the input of one run (its data, its page sink).
  void Run(const TLumReportRunInput& input);
  // Runs validate the design and gather its data sources under this lock,
  // and exporters subscribe to the report under it, so that runs at once see
  // the design's lists settled.
  std::mutex& RunSetupLock() { return FRunSetupLock; }
  // Releases the rendered pages of a run.
  virtual void ClearPreparedReport();

  void StartRender() override;
  void EndRender() override;
  void StartDesigning() override;
  void EndDesigning() override;

  static bool IsStringValueZero(const std::string& text);

  // Named references waiting for resolution after reading.
  void ClearReferenceList();
  void AddReference(TLumReportComponent* component, const std::string& propName,
                    const std::string& refName);
  void FixupReferences();
  int ReferenceCount() const { return FReferences ? static_cast<int>(FReferences->size()) : 0; }
  const std::string& ReferenceLine(int index) const;

  void WriteElement(TLumReportStreamer* streamer, TLumReportElement* base = nullptr) override;
  void ReadElement(TLumReportStreamer* streamer) override;

  // Fonts that draw the characters a memo's font lacks, tried in order
  // before the other fonts of the font folders (design member
  // "FallbackFonts", written only when not empty).
  const std::vector<std::string>& FallbackFonts() const { return FFallbackFonts; }
  void SetFallbackFonts(std::vector<std::string> v) { FFallbackFonts = std::move(v); }
  const std::string& Title() const { return FTitle; }
  void SetTitle(const std::string& v) { FTitle = v; }
  const std::string& Author() const { return FAuthor; }
  void SetAuthor(const std::string& v) { FAuthor = v; }
  double DateCreated() const { return FDateCreated; }
  void SetDateCreated(double v) { FDateCreated = v; }
  bool TwoPass() const { return FTwoPass; }
  void SetTwoPass(bool v) { FTwoPass = v; }
  TLumReportDataCollection* ReportData() const { return FReportData.get(); }
  TLumReportVariables* Variables() const { return FVariables.get(); }
  // The pictures of image elements and check boxes (owned).
  TLumReportImages* Images() const { return FImages.get(); }
  // Rendered pages of the last run (owned), in page order. They are not
  // design pages: PageCount()/Pages() never list them.
  const std::vector<std::unique_ptr<TLumReportCustomPage>>& RTObjects() const { return FRTObjects; }
  int RTPageCount() const { return static_cast<int>(FRTObjects.size()); }
  TLumReportCustomPage* RTPage(int index) const;
  // Hands a rendered page to the report (the layout engine's output); the
  // report releases it in ClearPreparedReport and at its own release.
  TLumReportCustomPage* AddRTObject(std::unique_ptr<TLumReportCustomPage> page);
  // Replaces the rendered pages by those of a finished run.
  void SetRTObjects(std::vector<std::unique_ptr<TLumReportCustomPage>> pages);
  // Releases every rendered page.
  void EmptyRTObjects();

  // The engine of the run of this report in progress on the calling thread
  // (not owned), or null. Each thread has its own: runs of one report on
  // several threads do not see each other.
  TLumReportRuntime* Runtime() const;
  // Installs `rt` for this report on the calling thread (null removes it).
  void SetRuntime(TLumReportRuntime* rt);

  TProcedure OnBeginReport;
  TProcedure OnEndReport;
  // What a run had to work around without failing (a band cut off at the
  // page's bottom, ...); without a handler the engine writes it to the
  // standard error.
  std::function<void(const std::string& message)> OnWarning;
  // Tells `message` through OnWarning, or on the standard error.
  void Warn(const std::string& message);
  TNotifyEvent OnBeforeRenderReport;
  TNotifyEvent OnAfterRenderReport;

 protected:
  virtual TLumReportDataCollection* CreateReportData();
  virtual TLumReportVariables* CreateVariables();
  virtual TLumReportImages* CreateImages();
  void Notification(platform::TComponent* component, platform::TOperation operation) override;

 private:
  struct TReference {
    std::string Line;
    TLumReportComponent* Component;
  };
  std::unique_ptr<std::vector<TLumReportCustomPage*>> FPages;
  std::unique_ptr<TLumReportDataCollection> FReportData;
  std::vector<std::unique_ptr<TLumReportCustomPage>> FRTObjects;
  std::mutex FRunSetupLock;
  std::string FTitle;
  std::vector<std::string> FFallbackFonts;
  std::string FAuthor;
  double FDateCreated = 0;
  std::unique_ptr<std::vector<TReference>> FReferences;
  bool FTwoPass = false;
  std::unique_ptr<TLumReportVariables> FVariables;
  std::unique_ptr<TLumReportImages> FImages;

  friend class TLumReportDataCollection;
};

}  // namespace lum::report
