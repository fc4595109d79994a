/*
 * Runs a report on a worker thread and shows the resulting PDF in a window with page and zoom
 * controls. A click makes the report folder the current directory, starts the worker and disables
 * the buttons that could disturb it. The worker reports back through calls queued to the window's
 * thread, where Finished frees the thread and hands the PDF to LoadPreview. FWorker is non-null
 * for as long as a run is held, and FDocument is null until a first PDF has loaded; the navigation
 * code relies on both.
 */
#include "app/umain.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QPdfView>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <algorithm>
#include <iostream>
#include <sstream>

#include "app/driver.h"
#include "platform/files.h"
#include "ui_form1.h"

namespace {

QString DocumentError(QPdfDocument::Error error) {
  switch (error) {
    case QPdfDocument::Error::FileNotFound:
      return "the file was not found";
    case QPdfDocument::Error::InvalidFileFormat:
      return "it is not a readable PDF file";
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
      return "it is protected by a password";
    case QPdfDocument::Error::DataNotYetAvailable:
      return "the file is not complete";
    default:
      return "the PDF engine cannot read it";
  }
}

// The first line of a message, for the one-line status.
std::string FirstLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Trailing line ends are already gone, so a newline found here separates two lines: "a\nb\n" has
  // become "a\nb" and leaves "a".
  const size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// Zooming in multiplies by this and zooming out divides by it, so one step each way returns to the
// same factor (1.0, 1.25, 1.0) unless SetZoom clamps it.
constexpr double kZoomStep = 1.25;

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
  ui->setupUi(this);
  ui->Preview->setPageMode(QPdfView::PageMode::SinglePage);
  ui->Preview->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(ui->OpenFolderButton, &QPushButton::clicked, this, &TForm1::OpenFolder);
  connect(ui->FirstPageButton, &QToolButton::clicked, this, &TForm1::FirstPage);
  connect(ui->PreviousPageButton, &QToolButton::clicked, this, &TForm1::PreviousPage);
  connect(ui->NextPageButton, &QToolButton::clicked, this, &TForm1::NextPage);
  connect(ui->LastPageButton, &QToolButton::clicked, this, &TForm1::LastPage);
  connect(ui->FitWidthButton, &QToolButton::clicked, this, &TForm1::FitWidth);
  connect(ui->FitPageButton, &QToolButton::clicked, this, &TForm1::FitPage);
  connect(ui->ZoomInButton, &QToolButton::clicked, this, &TForm1::ZoomIn);
  connect(ui->ZoomOutButton, &QToolButton::clicked, this, &TForm1::ZoomOut);
  // The view can change page without the buttons, so the label and button states follow the
  // navigator's signal as well.
  connect(ui->Preview->pageNavigator(), &QPdfPageNavigator::currentPageChanged, this,
          [this] { UpdateNavigation(); });
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  const QString saved = settings.value(kFolderKey).toString();
  // A remembered folder that no longer exists gives way to the current directory; the stored
  // setting is left as it was.
  FFolder = !saved.isEmpty() && QFileInfo(saved).isDir() ? saved : QDir::currentPath();
  ui->FolderLabel->setText(FFolder);
  UpdateNavigation();
}

TForm1::~TForm1() {
  // A run still going is waited for: it uses this window's owner.
  if (FWorker) {
    // A QThread must not be destroyed while it runs, so closing the window blocks here until the
    // report ends.
    FWorker->wait();
    delete FWorker;
  }
}

QPushButton* TForm1::Button1() const {
  return ui->Button1;
}

QPdfView* TForm1::Preview() const {
  return ui->Preview;
}

QString TForm1::StatusText() const {
  return ui->StatusLabel->text();
}

// Pages count from 0, and 0 is also the answer without a document; PageCount tells the two cases
// apart.
int TForm1::CurrentPage() const {
  return FDocument ? ui->Preview->pageNavigator()->currentPage() : 0;
}

int TForm1::PageCount() const {
  return FDocument ? FDocument->pageCount() : 0;
}

void TForm1::SetStatus(const QString& text) {
  ui->StatusLabel->setText(text);
  ui->StatusLabel->setToolTip(text);
}

void TForm1::SetReportFolder(const QString& folder) {
  // Made absolute because each run changes the process's current directory, which would give a
  // relative path another meaning.
  FFolder = QDir(folder).absolutePath();
  ui->FolderLabel->setText(FFolder);
  QSettings settings(kSettingsOrganization, kSettingsApplication);
  settings.setValue(kFolderKey, FFolder);
}

void TForm1::OpenFolder() {
  const QString folder = QFileDialog::getExistingDirectory(this, "Report folder", FFolder);
  if (!folder.isEmpty()) SetReportFolder(folder);
}

void TForm1::Button1Click() {
  // FWorker is cleared only in Finished, so a call during a run is ignored and emits no
  // RunFinished of its own.
  if (FWorker) return;
  // The run reads and writes relative to the current directory.
  if (!QDir::setCurrent(FFolder)) {
    SetStatus("Cannot open the report folder " + FFolder);
    emit RunFinished(false);
    return;
  }
  ui->Button1->setEnabled(false);
  // The folder has to stay the same during the run, since Finished looks for the PDF in FFolder.
  ui->OpenFolderButton->setEnabled(false);
  ui->Progress->setVisible(true);
  SetStatus("Running…");
  FWorker = QThread::create([this] {
    lum::app::RunHooks hooks;
    std::ostringstream missing;
    hooks.out = &missing;
    hooks.reportOwner = &FComponentOwner;
    hooks.onPage = [this](int pages) {
      // This hook is called from the run, while widgets may be touched only in the window's
      // thread; the page count is copied into the queued call.
      QMetaObject::invokeMethod(
          this, [this, pages] { PagesDone(pages); }, Qt::QueuedConnection);
    };
    std::string message;
    hooks.showMessage = [&message](const std::string& text) { message = text; };
    bool ok = false;
    // An exception leaving the thread's function would end the program, so each kind is turned
    // into a message and ok stays false.
    try {
      ok = lum::app::RunClick(hooks);
      if (!ok) {
        // The missing table is a failure: told on standard error like the
        // command line tells it, and shown in the window.
        std::cerr << missing.str() << std::flush;
        message = missing.str();
      }
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "Unknown exception";
    }
    // Posted as the worker's last step. The message is captured by value because the local is gone
    // by the time the window handles the call.
    QMetaObject::invokeMethod(
        this, [this, ok, message] { Finished(ok, message); }, Qt::QueuedConnection);
  });
  FWorker->start();
}

void TForm1::PagesDone(int pages) {
  if (!FWorker) return;
  SetStatus(QString("Running… %1 pages done").arg(pages));
  emit PagesWritten(pages);
}

void TForm1::Finished(bool ok, const std::string& message) {
  if (FWorker) {
    // The worker queued this call before its function returned, so it may still be finishing; it
    // has to end before it is deleted.
    FWorker->wait();
    delete FWorker;
    FWorker = nullptr;
  }
  ui->Progress->setVisible(false);
  ui->Button1->setEnabled(true);
  ui->OpenFolderButton->setEnabled(true);
  bool shown = ok;
  if (ok) {
    const QString pdf =
        QDir(FFolder).filePath(QString::fromStdString(lum::platform::ApplicationName() + ".pdf"));
    // When loading fails, LoadPreview has already put the reason in the status, so the run's
    // message is set only on success.
    shown = LoadPreview(pdf);
    if (shown) SetStatus(QString::fromStdString(message));
  } else {
    SetStatus(QString::fromStdString(FirstLine(message)));
  }
  // Emitted last, when FWorker is null and the buttons are enabled again, so a receiver can start
  // another run at once.
  emit RunFinished(ok && shown);
}

bool TForm1::LoadPreview(const QString& fileName) {
  auto* document = new QPdfDocument(this);
  const QPdfDocument::Error error = document->load(fileName);
  if (error != QPdfDocument::Error::None || document->status() != QPdfDocument::Status::Ready ||
      document->pageCount() < 1) {
    // The previous document is still in place here, so a failed load leaves the old preview
    // visible.
    delete document;
    SetStatus("Cannot show " + fileName + ": " + DocumentError(error));
    return false;
  }
  // The same page again where the new file still has it.
  const int page = FDocument ? ui->Preview->pageNavigator()->currentPage() : 0;
  QPdfDocument* old = FDocument;
  // FDocument changes before the view does, so a page signal raised by setDocument already counts
  // the new pages. The old document is deleted only once the view has let go of it.
  FDocument = document;
  ui->Preview->setDocument(document);
  delete old;
  // With page index 4 remembered, a new file of 3 pages opens at index 0, while one of 6 pages
  // stays at 4.
  GoToPage(page < document->pageCount() ? page : 0);
  UpdateNavigation();
  return true;
}

void TForm1::GoToPage(int page) {
  // The buttons' handlers pass their target unchecked and rely on this test: PreviousPage on the
  // first page asks for -1, as does LastPage without a document.
  if (!FDocument || page < 0 || page >= FDocument->pageCount()) return;
  ui->Preview->pageNavigator()->jump(page, QPointF(), ui->Preview->zoomFactor());
  UpdateNavigation();
}

void TForm1::FirstPage() {
  GoToPage(0);
}

void TForm1::PreviousPage() {
  GoToPage(CurrentPage() - 1);
}

void TForm1::NextPage() {
  GoToPage(CurrentPage() + 1);
}

void TForm1::LastPage() {
  GoToPage(PageCount() - 1);
}

void TForm1::FitWidth() {
  ui->Preview->setZoomMode(QPdfView::ZoomMode::FitToWidth);
}

void TForm1::FitPage() {
  ui->Preview->setZoomMode(QPdfView::ZoomMode::FitInView);
}

void TForm1::SetZoom(double factor) {
  // The factor stays between 0.1 and 10: zooming in from 9 gives 11.25, which becomes 10.
  factor = std::clamp(factor, 0.1, 10.0);
  ui->Preview->setZoomMode(QPdfView::ZoomMode::Custom);
  ui->Preview->setZoomFactor(factor);
}

void TForm1::ZoomIn() {
  SetZoom(ui->Preview->zoomFactor() * kZoomStep);
}

void TForm1::ZoomOut() {
  SetZoom(ui->Preview->zoomFactor() / kZoomStep);
}

void TForm1::UpdateNavigation() {
  const int count = PageCount(), page = CurrentPage();
  ui->PageLabel->setText(count ? QString("Page %1 of %2").arg(page + 1).arg(count)
                               : QString("No preview"));
  // On page index 2 of 3 the label reads "Page 3 of 3"; the backward buttons are enabled and the
  // forward ones are not, since 2 + 1 < 3 fails. A count of 0 disables all four.
  ui->FirstPageButton->setEnabled(count && page > 0);
  ui->PreviousPageButton->setEnabled(count && page > 0);
  ui->NextPageButton->setEnabled(count && page + 1 < count);
  ui->LastPageButton->setEnabled(count && page + 1 < count);
  for (QWidget* w :
       {static_cast<QWidget*>(ui->FitWidthButton), static_cast<QWidget*>(ui->FitPageButton),
        static_cast<QWidget*>(ui->ZoomInButton), static_cast<QWidget*>(ui->ZoomOutButton)})
    w->setEnabled(count > 0);
}
