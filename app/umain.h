// The program's main window Form1: the button runs the report of the report
// folder once (see driver.h) on a worker thread and the window shows the PDF
// it wrote with Qt's PDF module (the very file, drawn by Qt's own engine):
// page navigation, zoom, the report folder ("Open folder…", remembered with
// QSettings) and a status line that keeps "File created." or the run's
// one-line error. While a run lives the button is disabled and the status
// line counts the pages written. A failed run, or a file the preview cannot
// read, keeps the last good preview. The window is the owner of the report
// while a run lives; it stays usable after a failed run.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/component.h"

namespace Ui {
class TForm1;
}

class QPdfDocument;
class QPdfView;
class QPushButton;
class QThread;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1() const;
  QPdfView* Preview() const;
  // The text of the status line.
  QString StatusText() const;
  // Zero-based page shown, and the pages of the preview (0 without one).
  int CurrentPage() const;
  int PageCount() const;
  bool Running() const { return FWorker != nullptr; }

  // The folder a run reads data/ and fonts/ from and writes the PDF into;
  // the current directory until one is chosen.
  const QString& ReportFolder() const { return FFolder; }

  // Where the choice of the report folder is kept (QSettings keys).
  static constexpr const char* kSettingsOrganization = "lumreport";
  static constexpr const char* kSettingsApplication = "lumreport-window";
  static constexpr const char* kFolderKey = "reportFolder";

 public slots:
  void Button1Click();
  // Asks for the report folder with a folder dialog.
  void OpenFolder();
  // Makes `folder` the report folder and remembers it.
  void SetReportFolder(const QString& folder);
  // Shows `fileName` in the preview; on failure the status line names the
  // file and the reason, the last good preview stays, and false comes back.
  bool LoadPreview(const QString& fileName);
  void GoToPage(int page);
  void FirstPage();
  void PreviousPage();
  void NextPage();
  void LastPage();
  void FitWidth();
  void FitPage();
  void ZoomIn();
  void ZoomOut();

 signals:
  // A run ended (after the preview was reloaded); `ok` is false when it failed.
  void RunFinished(bool ok);
  // While a run lives: the pages written to the PDF so far.
  void PagesWritten(int pages);

 private:
  void PagesDone(int pages);
  void Finished(bool ok, const std::string& message);
  void SetStatus(const QString& text);
  void UpdateNavigation();
  void SetZoom(double factor);

  std::unique_ptr<Ui::TForm1> ui;
  QPdfDocument* FDocument = nullptr;
  QThread* FWorker = nullptr;
  QString FFolder;
  // Owner of the components a run creates with the window as owner.
  lum::platform::TComponent FComponentOwner{nullptr};
};
