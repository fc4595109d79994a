// Styling records carried by report elements and pages: layout (position and
// size), frame, text alignment, font, page margins and page size, and the
// process-wide paper registry. A record holds a plain back pointer to its
// owning element or page (never owned) and tells it about changes: setters
// compare, store and notify only when the value changed (the font's setters
// always notify). Assign copies from a record of the same class and raises the
// platform's "cannot assign" error otherwise. Errors: EReportError
// ("Invalid line width: %d").
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/component.h"
#include "report/model/lumreporttypes.h"

namespace lum::report {

class TLumReportElement;
class TLumReportCustomPage;
class TLumReportStreamer;

// The font every new font record starts with (a name the font cache knows).
extern std::string ReportDefaultFont;

class TLumReportCustomLayout : public platform::TPersistent {
 public:
  explicit TLumReportCustomLayout(TLumReportElement* element) : FReportElement(element) {}

  TLumReportUnits Top() const { return FPos.Top; }
  TLumReportUnits Left() const { return FPos.Left; }
  TLumReportUnits Width() const { return FPos.Width; }
  TLumReportUnits Height() const { return FPos.Height; }
  TLumReportUnits Bottom() const { return FPos.Bottom(); }
  TLumReportUnits Right() const { return FPos.Right(); }
  const TLumReportRect& Pos() const { return FPos; }
  void SetTop(TLumReportUnits v);
  void SetLeft(TLumReportUnits v);
  void SetWidth(TLumReportUnits v);
  void SetHeight(TLumReportUnits v);
  // Stores a whole rectangle and sends one notice when anything changed.
  void SetPos(const TLumReportRect& r);
  TLumReportElement* ReportElement() const { return FReportElement; }

  void Assign(const platform::TPersistent* source) override;
  bool Equals(const TLumReportCustomLayout* other) const;
  void WriteElement(TLumReportStreamer* streamer,
                    const TLumReportCustomLayout* base = nullptr) const;
  void ReadElement(TLumReportStreamer* streamer);

 protected:
  virtual void Changed() = 0;
  TLumReportRect FPos;
  TLumReportElement* FReportElement;
};

class TLumReportLayout : public TLumReportCustomLayout {
 public:
  using TLumReportCustomLayout::TLumReportCustomLayout;
  const char* ClassName() const override { return "TLumReportLayout"; }

 protected:
  void Changed() override;
};

class TLumReportFrame : public platform::TPersistent {
 public:
  explicit TLumReportFrame(TLumReportElement* element) : FReportElement(element) {}
  const char* ClassName() const override { return "TLumReportFrame"; }

  TLumReportFrameLines Lines() const { return FLines; }
  TLumReportFrameShape Shape() const { return FShape; }
  TLumReportColor Color() const { return FColor; }
  TLumReportColor BackgroundColor() const { return FBackgroundColor; }
  TLumPenStyle Pen() const { return FPen; }
  int32_t Width() const { return FWidth; }
  void SetLines(TLumReportFrameLines v);
  void SetShape(TLumReportFrameShape v);
  void SetColor(TLumReportColor v);
  void SetBackgroundColor(TLumReportColor v);
  void SetPen(TLumPenStyle v);
  // A negative width raises "Invalid line width: %d" and changes nothing.
  void SetWidth(int32_t v);
  TLumReportElement* ReportElement() const { return FReportElement; }

  void Assign(const platform::TPersistent* source) override;
  bool Equals(const TLumReportFrame* other) const;
  void WriteElement(TLumReportStreamer* streamer, const TLumReportFrame* base = nullptr) const;
  void ReadElement(TLumReportStreamer* streamer);

 protected:
  void Changed();

 private:
  TLumReportColor FColor = ReportColorNone;
  TLumReportFrameLines FLines;
  TLumReportFrameShape FShape = fsNone;
  TLumPenStyle FPen = psSolid;
  TLumReportElement* FReportElement;
  int32_t FWidth = 1;
  TLumReportColor FBackgroundColor = ReportColorNone;
};

class TLumReportTextAlignment : public platform::TPersistent {
 public:
  explicit TLumReportTextAlignment(TLumReportElement* element) : FReportElement(element) {}
  const char* ClassName() const override { return "TLumReportTextAlignment"; }

  TLumReportHorzTextAlignment Horizontal() const { return FHorizontal; }
  TLumReportVertTextAlignment Vertical() const { return FVertical; }
  TLumReportUnits TopMargin() const { return FTopMargin; }
  TLumReportUnits BottomMargin() const { return FBottomMargin; }
  TLumReportUnits LeftMargin() const { return FLeftMargin; }
  TLumReportUnits RightMargin() const { return FRightMargin; }
  void SetHorizontal(TLumReportHorzTextAlignment v);
  void SetVertical(TLumReportVertTextAlignment v);
  void SetTopMargin(TLumReportUnits v);
  void SetBottomMargin(TLumReportUnits v);
  void SetLeftMargin(TLumReportUnits v);
  void SetRightMargin(TLumReportUnits v);
  TLumReportElement* ReportElement() const { return FReportElement; }

  void Assign(const platform::TPersistent* source) override;
  void WriteElement(TLumReportStreamer* streamer,
                    const TLumReportTextAlignment* base = nullptr) const;
  void ReadElement(TLumReportStreamer* streamer);

 protected:
  void Changed();

 private:
  TLumReportElement* FReportElement;
  TLumReportHorzTextAlignment FHorizontal = taLeftJustified;
  TLumReportVertTextAlignment FVertical = tlTop;
  TLumReportUnits FTopMargin = 0;
  TLumReportUnits FBottomMargin = 0;
  TLumReportUnits FLeftMargin = 1.0f;
  TLumReportUnits FRightMargin = 1.0f;
};

class TLumReportFont : public platform::TPersistent {
 public:
  using TNotifyEvent = std::function<void(TLumReportFont* sender)>;
  TLumReportFont();
  const char* ClassName() const override { return "TLumReportFont"; }

  const std::string& Name() const { return FName; }
  int32_t Size() const { return FSize; }
  TLumReportColor Color() const { return FColor; }
  // These three store and notify unconditionally.
  void SetName(const std::string& v);
  void SetSize(int32_t v);
  void SetColor(TLumReportColor v);
  const TNotifyEvent& OnChanged() const { return FOnChanged; }
  void SetOnChanged(TNotifyEvent e) { FOnChanged = std::move(e); }

  // Copies name, size and colour (not the callback) and notifies once.
  void Assign(const platform::TPersistent* source) override;

 protected:
  void Changed();

 private:
  TNotifyEvent FOnChanged;
  std::string FName;
  int32_t FSize = 10;
  TLumReportColor FColor = 0;
};

class TLumReportMargins : public platform::TPersistent {
 public:
  explicit TLumReportMargins(TLumReportCustomPage* page) : FPage(page) {}
  const char* ClassName() const override { return "TLumReportMargins"; }

  TLumReportUnits Top() const { return FTop; }
  TLumReportUnits Bottom() const { return FBottom; }
  TLumReportUnits Left() const { return FLeft; }
  TLumReportUnits Right() const { return FRight; }
  void SetTop(TLumReportUnits v);
  void SetBottom(TLumReportUnits v);
  void SetLeft(TLumReportUnits v);
  void SetRight(TLumReportUnits v);
  TLumReportCustomPage* Page() const { return FPage; }

  void Assign(const platform::TPersistent* source) override;
  bool Equals(const TLumReportMargins* other) const;
  void WriteElement(TLumReportStreamer* streamer, const TLumReportMargins* base = nullptr) const;
  void ReadElement(TLumReportStreamer* streamer);

 protected:
  void Changed();

 private:
  TLumReportUnits FTop = 0;
  TLumReportUnits FBottom = 0;
  TLumReportUnits FLeft = 0;
  TLumReportUnits FRight = 0;
  TLumReportCustomPage* FPage;
};

class TLumReportPageSize : public platform::TPersistent {
 public:
  explicit TLumReportPageSize(TLumReportCustomPage* page) : FPage(page) {}
  const char* ClassName() const override { return "TLumReportPageSize"; }

  const std::string& PaperName() const { return FPaperName; }
  TLumReportUnits Width() const { return FWidth; }
  TLumReportUnits Height() const { return FHeight; }
  // Takes width and height from the paper registry when the name is
  // registered (one notice then); otherwise only the name changes.
  void SetPaperName(const std::string& v);
  void SetWidth(TLumReportUnits v);
  void SetHeight(TLumReportUnits v);
  TLumReportCustomPage* Page() const { return FPage; }

  void Assign(const platform::TPersistent* source) override;

 protected:
  void Changed();

 private:
  TLumReportUnits FHeight = 0;
  TLumReportCustomPage* FPage;
  std::string FPaperName;
  TLumReportUnits FWidth = 0;
};

struct TLumReportPaperSize {
  TLumReportUnits Width = 0;
  TLumReportUnits Height = 0;
};

// Registry of named paper sizes: sorted, case-insensitive. This system
// registers none, so every look-up fails.
class TLumReportPaperManager {
 public:
  // -1 when the name is not registered.
  int IndexOfPaper(const std::string& name) const;
  // The size of the registration at `index` (EListError outside the list).
  TLumReportUnits GetPaperWidth(int index) const;
  TLumReportUnits GetPaperHeight(int index) const;
  int PaperCount() const { return static_cast<int>(FPapers.size()); }
  // Adds or replaces a named size (kept for tools; unused by the system).
  void RegisterPaper(const std::string& name, TLumReportUnits width, TLumReportUnits height);
  void Clear() { FPapers.clear(); }

 private:
  const TLumReportPaperSize& At(int index) const;
  std::vector<std::pair<std::string, std::unique_ptr<TLumReportPaperSize>>> FPapers;
};

// The process's paper registry, created on first use.
TLumReportPaperManager& PaperManager();

}  // namespace lum::report
