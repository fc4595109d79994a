// Report pages: the template of the printed pages (paper, orientation,
// margins, columns, default font, data source) and the ordered list of the
// bands among its children. A page is owned by the report as a component; it
// lists itself with its report (Report()) and sizes its bands: page-wide
// bands (title, summary, page header/footer chains) get the layout width,
// all others the column width.
//
// Data sources are referenced as TLumReportComponent (the data-source classes
// live above the model and derive from it); references are forgotten when
// the data source is released.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "report/model/lumreportelement.h"

namespace lum::report {

class TLumReportCustomBand;
class TLumCustomReport;

// An ordered, non-owning list of bands.
class TBandList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // EListError outside the list.
  TLumReportCustomBand* Items(int index) const;
  // Ignores a null band and a band already listed.
  void Add(TLumReportCustomBand* band);
  // Ignores a null or unlisted band.
  void Remove(TLumReportCustomBand* band);
  void Clear() {
    FItems.clear();
    FListed.clear();
  }
  int IndexOf(const TLumReportCustomBand* band) const;
  // First band of class `cls` or a subclass, and its position (-1 when none).
  TLumReportCustomBand* Find(const TLumElementClass& cls, int* index = nullptr) const;
  const std::vector<TLumReportCustomBand*>& List() const { return FItems; }

 private:
  std::vector<TLumReportCustomBand*> FItems;
  // The same bands, for the membership test of Add and IndexOf: a rendered
  // page may hold many thousands.
  std::unordered_set<const TLumReportCustomBand*> FListed;
};

class TLumReportCustomPage : public TLumReportElementWithChildren {
  LUM_ELEMENT_CLASS(TLumReportCustomPage)
 public:
  using TNotifyEvent = std::function<void(TLumReportCustomPage*)>;

  explicit TLumReportCustomPage(platform::TComponent* owner);
  ~TLumReportCustomPage() override;

  TLumReportComponent* Data() const { return FData; }
  // Binds a data source; the data name is kept (see DataName).
  void SetData(TLumReportComponent* data);
  // The name of the page's data source as the design gives it; kept while no
  // source of that name is bound (a run binds it by name).
  const std::string& DataName() const { return FDataName; }
  void SetDataName(const std::string& n) { FDataName = n; }
  // The name written to the design: the bound source's name, else DataName.
  std::string DataSourceName() const;
  TLumReportFont* Font() const { return FFont.get(); }
  void SetFont(const TLumReportFont* font);
  TLumReportMargins* Margins() const { return FMargins.get(); }
  void SetMargins(const TLumReportMargins* margins);
  TLumReportPageSize* PageSize() const { return FPageSize.get(); }
  void SetPageSize(const TLumReportPageSize* size);
  TLumReportPaperOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TLumReportPaperOrientation v);
  TLumCustomReport* Report() const { return FReport; }
  void SetReport(TLumCustomReport* report);
  // Marks a page made by a run: it refers to its report (so its elements find
  // the run's environment) without joining the report's design pages.
  void MarkRendered() { FRendered = true; }
  bool Rendered() const { return FRendered; }
  TLumReportColumnLayout ColumnLayout() const { return FColumnLayout; }
  void SetColumnLayout(TLumReportColumnLayout v) { FColumnLayout = v; }
  uint8_t ColumnCount() const { return FColumnCount; }
  void SetColumnCount(uint8_t v);
  TLumReportUnits ColumnGap() const { return FColumnGap; }
  void SetColumnGap(TLumReportUnits v);
  const TNotifyEvent& OnPageSizeChange() const { return FOnPageSizeChange; }
  void SetOnPageSizeChange(TNotifyEvent e) { FOnPageSizeChange = std::move(e); }

  // Virtual operations added by pages (in slot order).
  virtual void MarginsChanged();
  virtual void PageSizeChanged();
  // Run-time position of printing (layout engine); nothing at design time.
  virtual void CalcPrintPosition();
  virtual int GetPageIndex() const;
  void SetPageIndex(int index);
  int PageIndex() const { return GetPageIndex(); }

  int BandCount() const { return FBands.Count(); }
  TLumReportCustomBand* Bands(int index) const { return FBands.Items(index); }
  const TBandList& BandList() const { return FBands; }
  TLumReportCustomBand* FindBand(const TLumElementClass& cls) const { return FBands.Find(cls); }
  // The data source of the first data band without a master band, or null.
  TLumReportComponent* FindMainDataLoop() const;
  // Gives `band` the page-wide or the column width.
  void ApplyBandWidth(TLumReportCustomBand* band);
  // Width of one column of the page layout.
  TLumReportUnits ColumnWidth() const;

  void AddChild(TLumReportElement* child) override;
  void RemoveChild(TLumReportElement* child) override;
  void RecalcLayout() override;
  TLumReportCustomBand* GetReportBand() const override { return nullptr; }
  TLumReportCustomPage* GetReportPage() const override { return nullptr; }
  void SaveDataToNames() override;
  void RestoreDataFromNames() override;
  void Assign(const platform::TPersistent* source) override;
  void WriteElement(TLumReportStreamer* streamer, TLumReportElement* base = nullptr) override;
  void ReadElement(TLumReportStreamer* streamer) override;

  // Adds a band that was created with this page as owner (its constructor
  // runs before the band parts exist, so the band registers itself here).
  void BandCreated(TLumReportCustomBand* band);

 protected:
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void FontChanged();

 private:
  TLumReportComponent* FData = nullptr;
  std::string FDataName;
  std::unique_ptr<TLumReportFont> FFont;
  std::unique_ptr<TLumReportMargins> FMargins;
  TNotifyEvent FOnPageSizeChange;
  TLumReportPaperOrientation FOrientation = poPortrait;
  std::unique_ptr<TLumReportPageSize> FPageSize;
  TLumCustomReport* FReport = nullptr;
  TBandList FBands;
  TLumReportColumnLayout FColumnLayout = clVertical;
  uint8_t FColumnCount = 1;
  TLumReportUnits FColumnGap = 0;
  bool FRendered = false;
};

class TLumReportPage : public TLumReportCustomPage {
  LUM_ELEMENT_CLASS(TLumReportPage)
 public:
  explicit TLumReportPage(platform::TComponent* owner) : TLumReportCustomPage(owner) {}
};

}  // namespace lum::report
