// Bands: horizontal strips of a page with a role (page header, data, group
// header, ...), holding printable elements. A band's parent must be a page.
// Links between bands (child band, master/detail, data header and footer,
// group header/footer, parent group header) are plain references that are
// forgotten when the referenced band is released. Child band chains and
// parent group header chains refuse cycles ("... circular reference detected
// and not allowed."). The main band of a whole child chain is the first band
// of the chain and decides the width of every band in it.
//
// Each abstract class TLumReportCustomXBand has a concrete TLumReportXBand
// registered under its design-document type name.
#pragma once

#include <memory>
#include <string>

#include "report/model/lumreportpage.h"

namespace lum::report {

class TLumReportCustomChildBand;
class TLumReportCustomGroupHeaderBand;
class TLumReportCustomGroupFooterBand;
class TLumReportCustomDataHeaderBand;
class TLumReportCustomDataFooterBand;

class TLumReportCustomBand : public TLumReportElementWithChildren {
  LUM_ELEMENT_CLASS(TLumReportCustomBand)
 public:
  explicit TLumReportCustomBand(platform::TComponent* owner);
  ~TLumReportCustomBand() override;

  // Class-level band type of this class (btUnknown for abstract bands).
  static TLumReportBandType ReportBandType() { return btUnknown; }
  // The band type of the object's class.
  virtual TLumReportBandType BandType() const { return ReportBandType(); }
  // The document outline's entry of a group header (one per group, nested
  // like the groups), a report title or a summary (a top entry): a text with
  // [formula] pieces; empty means no entry. Other bands keep none.
  const std::string& OutlineText() const { return FOutlineText; }
  void SetOutlineText(const std::string& v) { FOutlineText = v; }
  bool TakesOutlineText() const {
    return BandType() == btGroupHeader || BandType() == btReportTitle ||
           BandType() == btReportSummary;
  }

  TLumReportCustomChildBand* ChildBand() const { return FChildBand; }
  // Refuses a chain that would loop (the old child band is kept).
  void SetChildBand(TLumReportCustomChildBand* band);
  TLumReportCustomBand* ParentBand() const { return FParentBand; }
  TLumReportCustomBand* MainBand() const { return FMainBand; }
  // Stores the main band of this band and of every band chained below it.
  void SetMainBand(TLumReportCustomBand* band);
  bool KeepTogetherWithChildren() const { return FKeepTogetherWithChildren; }
  bool UseParentFont() const { return FUseParentFont; }
  void SetUseParentFont(bool v);
  TLumReportVisibleOnPage VisibleOnPage() const { return FVisibleOnPage; }
  void SetVisibleOnPage(TLumReportVisibleOnPage v);
  TLumReportFont* Font() const { return FFont.get(); }
  // Copies the font and switches UseParentFont off.
  void SetFont(const TLumReportFont* font);
  TLumReportBandPosition BandPosition() const { return FBandPosition; }
  // Whether the band's last placement in the run in progress on this thread
  // did not fit where it was to go; false outside a run.
  bool IsOverflowed() const;
  bool IsColumnType() const { return FIsColumnType; }
  void SetIsColumnType(bool v) { FIsColumnType = v; }

  // Virtual operations added by bands (in slot order).
  virtual void SetBandPosition(TLumReportBandPosition v);
  virtual void SetKeepTogetherWithChildren(bool v);
  // Largest Top + Height over the children; 0 without children.
  virtual TLumReportUnits CalcDesiredHeight();
  virtual TLumReportComponent* GetData() const { return nullptr; }
  virtual void SetDataFromName(const std::string&) {}
  virtual void BeginRuntimeProcessing() {}
  virtual void EndRuntimeProcessing() {}
  virtual bool NeedsUpdateYPos() { return true; }
  virtual void AfterPrintBand() {}
  virtual void BeforePrintWithChilds() {}
  virtual void MovedToNextPageWithChilds() {}
  virtual void AfterPrintWithChilds() {}

  TLumReportCustomPage* Page() const { return dynamic_cast<TLumReportCustomPage*>(FParent); }

  // Rendered band that does not fit into its page: the page position
  // (millimetres from the page's top) below which nothing of it is drawn,
  // so it does not cover the footers; negative when nothing is cut off.
  TLumReportUnits RTClipBottom = -1;
  // Set on the copy of a group header where its group starts (not where it
  // is reprinted): the entry the document outline gets, and its depth.
  std::string RTOutlineText;
  int RTOutlineLevel = 0;

  void SetParent(TLumReportElement* newParent) override;
  TLumReportCustomPage* GetReportPage() const override { return Page(); }
  TLumReportFont* GetParentFont() const;
  void ParentFontChanged() override;
  void BeforePrint() override;
  void Validate(std::vector<std::string>& errors) override;
  void FixupReference(const std::string& propName, const std::string& refName,
                      TLumReportElement* element) override;
  void Assign(const platform::TPersistent* source) override;
  void WriteElement(TLumReportStreamer* streamer, TLumReportElement* base = nullptr) override;
  void ReadElement(TLumReportStreamer* streamer) override;

 protected:
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  // Class-specific members read after the children (links, group settings).
  virtual void ReadLocalProperties(TLumReportStreamer* streamer);
  // Band links written after the children.
  virtual void WriteBandLinks(TLumReportStreamer* streamer);
  // Copies the page font without switching UseParentFont off.
  void CopyParentFont();
  // Resolves a reference member now when a band of class `cls` has that
  // name, otherwise records it with the report for later resolution.
  void ReadReference(TLumReportStreamer* streamer, const std::string& member,
                     const TLumElementClass& cls,
                     const std::function<void(TLumReportElement*)>& set);
  // Asks to be told when `c` is released (references are cleared then).
  void Watch(platform::TComponent* c);
  void FontChanged();

  TLumReportCustomChildBand* FChildBand = nullptr;
  TLumReportCustomBand* FParentBand = nullptr;
  TLumReportCustomBand* FMainBand = nullptr;
  bool FKeepTogetherWithChildren = true;
  bool FUseParentFont = true;
  TLumReportVisibleOnPage FVisibleOnPage = vpAll;
  std::string FOutlineText;
  std::unique_ptr<TLumReportFont> FFont;
  bool FIsColumnType = false;
  TLumReportBandPosition FBandPosition = bpNormal;
  bool FCopyingParentFont = false;

  friend class TLumReportCustomPage;
};

class TLumReportCustomBandWithData : public TLumReportCustomBand {
  LUM_ELEMENT_CLASS(TLumReportCustomBandWithData)
 public:
  explicit TLumReportCustomBandWithData(platform::TComponent* owner);
  ~TLumReportCustomBandWithData() override;

  TLumReportComponent* Data() const { return FData; }
  // Binds a data source; the data name is kept, so a band whose source is
  // unbound or released still names the source the design gave it.
  virtual void SetData(TLumReportComponent* data);
  // The name of the band's own data source as the design gives it; kept
  // while no source of that name is bound (a run binds it by name).
  const std::string& DataName() const { return FDataName; }
  // The name written to the design: the bound source's name, else DataName.
  std::string DataSourceName() const;
  // The name a run binds this band by: DataName; for a band naming none, a
  // group footer's group header's, else the page's (where the band takes its
  // source from when the design is read with its sources bound).
  std::string BindingDataName() const;
  TLumReportComponent* GetData() const override { return FData; }
  // Stores the name (an empty name clears it) and binds the source of that
  // name from the report's data list, or none.
  void SetDataFromName(const std::string& name) override;
  // Memos directly on the band take in the current record of `data` for
  // their own aggregates when `data` is the band's data source (run time).
  virtual void ProcessAggregates(TLumReportComponent* data);

  // Stores the bound source's name; without a bound source the name is kept.
  void SaveDataToNames() override;
  void RestoreDataFromNames() override;
  // "Band \"%s\" has no data assigned." while no source is bound, also when
  // the band names one: a run needs the source itself.
  void Validate(std::vector<std::string>& errors) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  // Binds the data source named `name` from the report's data list.
  void BindDataByName(const std::string& name);

  TLumReportComponent* FData = nullptr;
  std::string FDataName;
};

// ---- abstract band classes -----------------------------------------------------

class TLumReportCustomPageHeaderBand : public TLumReportCustomBand {
  LUM_ELEMENT_CLASS(TLumReportCustomPageHeaderBand)
 public:
  using TLumReportCustomBand::TLumReportCustomBand;
  static TLumReportBandType ReportBandType() { return btPageHeader; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
};

class TLumReportCustomPageFooterBand : public TLumReportCustomBand {
  LUM_ELEMENT_CLASS(TLumReportCustomPageFooterBand)
 public:
  using TLumReportCustomBand::TLumReportCustomBand;
  static TLumReportBandType ReportBandType() { return btPageFooter; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
};

class TLumReportCustomTitleBand : public TLumReportCustomBand {
  LUM_ELEMENT_CLASS(TLumReportCustomTitleBand)
 public:
  using TLumReportCustomBand::TLumReportCustomBand;
  static TLumReportBandType ReportBandType() { return btReportTitle; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
};

class TLumReportCustomSummaryBand : public TLumReportCustomBand {
  LUM_ELEMENT_CLASS(TLumReportCustomSummaryBand)
 public:
  using TLumReportCustomBand::TLumReportCustomBand;
  static TLumReportBandType ReportBandType() { return btReportSummary; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
  bool StartNewPage() const { return FStartNewPage; }
  void SetStartNewPage(bool v) { FStartNewPage = v; }
  void Assign(const platform::TPersistent* source) override;

 protected:
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;
  void ReadLocalProperties(TLumReportStreamer* streamer) override;

 private:
  bool FStartNewPage = false;
};

class TLumReportCustomChildBand : public TLumReportCustomBand {
  LUM_ELEMENT_CLASS(TLumReportCustomChildBand)
 public:
  using TLumReportCustomBand::TLumReportCustomBand;
  static TLumReportBandType ReportBandType() { return btChild; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
  void Validate(std::vector<std::string>& errors) override;
};

class TLumReportCustomDataBand : public TLumReportCustomBandWithData {
  LUM_ELEMENT_CLASS(TLumReportCustomDataBand)
 public:
  explicit TLumReportCustomDataBand(platform::TComponent* owner);
  ~TLumReportCustomDataBand() override;
  static TLumReportBandType ReportBandType() { return btDataband; }
  TLumReportBandType BandType() const override { return ReportBandType(); }

  TLumReportCustomDataFooterBand* FooterBand() const { return FFooterBand; }
  void SetFooterBand(TLumReportCustomDataFooterBand* band);
  TLumReportCustomDataHeaderBand* HeaderBand() const { return FHeaderBand; }
  void SetHeaderBand(TLumReportCustomDataHeaderBand* band);
  TLumReportCustomDataBand* MasterBand() const { return FMasterBand; }
  void SetMasterBand(TLumReportCustomDataBand* band);
  int32_t DisplayPosition() const { return FDisplayPosition; }
  void SetDisplayPosition(int32_t v) { FDisplayPosition = v; }

  void FixupReference(const std::string& propName, const std::string& refName,
                      TLumReportElement* element) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void ReadLocalProperties(TLumReportStreamer* streamer) override;
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;

 private:
  TLumReportCustomDataFooterBand* FFooterBand = nullptr;
  TLumReportCustomDataHeaderBand* FHeaderBand = nullptr;
  TLumReportCustomDataBand* FMasterBand = nullptr;
  int32_t FDisplayPosition = 0;
};

class TLumReportCustomDataHeaderBand : public TLumReportCustomBandWithData {
  LUM_ELEMENT_CLASS(TLumReportCustomDataHeaderBand)
 public:
  using TLumReportCustomBandWithData::TLumReportCustomBandWithData;
  static TLumReportBandType ReportBandType() { return btDataHeader; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
};

class TLumReportCustomDataFooterBand : public TLumReportCustomBandWithData {
  LUM_ELEMENT_CLASS(TLumReportCustomDataFooterBand)
 public:
  using TLumReportCustomBandWithData::TLumReportCustomBandWithData;
  static TLumReportBandType ReportBandType() { return btDataFooter; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
};

class TLumReportCustomColumnHeaderBand : public TLumReportCustomBandWithData {
  LUM_ELEMENT_CLASS(TLumReportCustomColumnHeaderBand)
 public:
  using TLumReportCustomBandWithData::TLumReportCustomBandWithData;
  static TLumReportBandType ReportBandType() { return btColumnHeader; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
};

class TLumReportCustomColumnFooterBand : public TLumReportCustomBandWithData {
  LUM_ELEMENT_CLASS(TLumReportCustomColumnFooterBand)
 public:
  explicit TLumReportCustomColumnFooterBand(platform::TComponent* owner);
  static TLumReportBandType ReportBandType() { return btColumnFooter; }
  TLumReportBandType BandType() const override { return ReportBandType(); }
};

class TLumReportCustomGroupHeaderBand : public TLumReportCustomBandWithData {
  LUM_ELEMENT_CLASS(TLumReportCustomGroupHeaderBand)
 public:
  explicit TLumReportCustomGroupHeaderBand(platform::TComponent* owner);
  ~TLumReportCustomGroupHeaderBand() override;
  static TLumReportBandType ReportBandType() { return btGroupHeader; }
  TLumReportBandType BandType() const override { return ReportBandType(); }

  TLumReportSections OverflowedFooterNeedsReprintedHeader() const {
    return FOverflowedFooterNeedsReprintedHeader;
  }
  void SetOverflowedFooterNeedsReprintedHeader(TLumReportSections v);
  TLumReportSections IntermediateFooter() const { return FIntermediateFooter; }
  void SetIntermediateFooter(TLumReportSections v) { FIntermediateFooter = v; }
  TLumReportCustomGroupHeaderBand* ParentGroupHeader() const { return FParentGroupHeader; }
  // Refuses a chain of parent group headers that would loop.
  void SetParentGroupHeader(TLumReportCustomGroupHeaderBand* band);
  TLumReportCustomGroupHeaderBand* ChildGroupHeader() const { return FChildGroupHeader; }
  TLumReportCustomGroupFooterBand* GroupFooter() const { return FGroupFooter; }
  const std::string& GroupCondition() const { return FGroupCondition; }
  void SetGroupCondition(const std::string& v) { FGroupCondition = v; }
  TLumReportSections OverflowWithFirstDataBand() const { return FOverflowWithFirstDataBand; }
  void SetOverflowWithFirstDataBand(TLumReportSections v);
  TLumReportSections ReprintedHeader() const { return FReprintedHeader; }
  void SetReprintedHeader(TLumReportSections v);
  TLumReportSection StartOnNewSection() const { return FStartOnNewSection; }
  void SetStartOnNewSection(TLumReportSection v) { FStartOnNewSection = v; }
  void SetKeepTogetherWithChildren(bool v) override;

  // The group value of the current record, and of the record before, in the
  // run in progress on this thread; empty outside a run.
  std::string GroupValue() const;
  std::string LastGroupValue() const;

  void Validate(std::vector<std::string>& errors) override;
  void FixupReference(const std::string& propName, const std::string& refName,
                      TLumReportElement* element) override;
  void Assign(const platform::TPersistent* source) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;
  void ReadLocalProperties(TLumReportStreamer* streamer) override;

 private:
  friend class TLumReportCustomGroupFooterBand;
  TLumReportSections FOverflowedFooterNeedsReprintedHeader;
  TLumReportSections FIntermediateFooter;
  TLumReportCustomGroupHeaderBand* FParentGroupHeader = nullptr;
  TLumReportCustomGroupHeaderBand* FChildGroupHeader = nullptr;
  TLumReportCustomGroupFooterBand* FGroupFooter = nullptr;
  std::string FGroupCondition;
  TLumReportSections FOverflowWithFirstDataBand{rsPage, rsColumn};
  TLumReportSections FReprintedHeader;
  TLumReportSection FStartOnNewSection = rsNone;
};

class TLumReportCustomGroupFooterBand : public TLumReportCustomBandWithData {
  LUM_ELEMENT_CLASS(TLumReportCustomGroupFooterBand)
 public:
  using TLumReportCustomBandWithData::TLumReportCustomBandWithData;
  ~TLumReportCustomGroupFooterBand() override;
  static TLumReportBandType ReportBandType() { return btGroupFooter; }
  TLumReportBandType BandType() const override { return ReportBandType(); }

  TLumReportCustomGroupHeaderBand* GroupHeader() const { return FGroupHeader; }
  void SetGroupHeader(TLumReportCustomGroupHeaderBand* header);
  void SetBandPosition(TLumReportBandPosition v) override;

  void FixupReference(const std::string& propName, const std::string& refName,
                      TLumReportElement* element) override;

 protected:
  void Notification(platform::TComponent* component, platform::TOperation operation) override;
  void ReadLocalProperties(TLumReportStreamer* streamer) override;
  void DoWriteLocalProperties(TLumReportStreamer* streamer, TLumReportElement* base) override;

 private:
  friend class TLumReportCustomGroupHeaderBand;
  TLumReportCustomGroupHeaderBand* FGroupHeader = nullptr;
};

// ---- concrete band classes -------------------------------------------------------

#define LUM_CONCRETE_BAND(Cls, Base)                           \
  class Cls : public Base {                                    \
    LUM_ELEMENT_CLASS(Cls)                                     \
   public:                                                     \
    explicit Cls(platform::TComponent* owner) : Base(owner) {} \
  };

LUM_CONCRETE_BAND(TLumReportPageHeaderBand, TLumReportCustomPageHeaderBand)
LUM_CONCRETE_BAND(TLumReportTitleBand, TLumReportCustomTitleBand)
LUM_CONCRETE_BAND(TLumReportColumnHeaderBand, TLumReportCustomColumnHeaderBand)
LUM_CONCRETE_BAND(TLumReportDataHeaderBand, TLumReportCustomDataHeaderBand)
LUM_CONCRETE_BAND(TLumReportGroupHeaderBand, TLumReportCustomGroupHeaderBand)
LUM_CONCRETE_BAND(TLumReportDataBand, TLumReportCustomDataBand)
LUM_CONCRETE_BAND(TLumReportGroupFooterBand, TLumReportCustomGroupFooterBand)
LUM_CONCRETE_BAND(TLumReportDataFooterBand, TLumReportCustomDataFooterBand)
LUM_CONCRETE_BAND(TLumReportColumnFooterBand, TLumReportCustomColumnFooterBand)
LUM_CONCRETE_BAND(TLumReportSummaryBand, TLumReportCustomSummaryBand)
LUM_CONCRETE_BAND(TLumReportPageFooterBand, TLumReportCustomPageFooterBand)
LUM_CONCRETE_BAND(TLumReportChildBand, TLumReportCustomChildBand)

#undef LUM_CONCRETE_BAND

}  // namespace lum::report
