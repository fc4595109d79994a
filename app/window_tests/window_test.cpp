// Drives the real window: on Qt's offscreen platform (set by the test itself
// when nothing else is asked for) and, as the CTest entry window_tests_xvfb,
// on a real X server started by xvfb-run. Clicks Button1 and checks what a
// user would see: the status line, the preview's pages (screenshots compared
// with pdftoppm's rendering of the same PDF page), navigation, reloading, and
// the window staying usable after failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPdfView>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/driver.h"
#include "app/lumapplication.h"
#include "app/umain.h"
#include "platform/files.h"
#include "platform/image.h"
#include "raster/export/tests/raster_compare.h"
#include "testsupport/files.h"
#include "testsupport/tempdir.h"

namespace {

namespace fs = std::filesystem;
using lum::testsupport::ScratchDir;

TLumApplication& App() {
  static int argc = 1;
  static char arg0[] = "lumreport-window";
  static char* argv[] = {arg0, nullptr};
  static TLumApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The remembered report folder goes to a settings folder of the test's own.
    static const fs::path config =
        fs::temp_directory_path() / ("lumreport-window-test-config-" + std::to_string(::getpid()));
    fs::create_directories(config);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(config, ec);
    });
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.string()));
    lum::app::InitializeEngine();
    return new TLumApplication(argc, argv);
  }();
  return *app;
}

// Copies the bundled sample (data/ and fonts/) into the current folder.
void CopySample() {
  const fs::path src = LUM_SOURCE_DIR;
  fs::create_directories("data");
  for (const char* f : {"test.dbf", "test.dbt", "test.json"})
    fs::copy_file(src / "data" / f, fs::path("data") / f);
  fs::copy(src / "fonts", "fonts", fs::copy_options::recursive);
}

// Clicks Button1 and waits for the run to end; answers its outcome.
bool ClickAndWait(TForm1& form) {
  QSignalSpy finished(&form, &TForm1::RunFinished);
  QTest::mouseClick(form.Button1(), Qt::LeftButton);
  EXPECT_TRUE(finished.count() > 0 || finished.wait(120000)) << "the run did not end";
  return !finished.isEmpty() && finished.takeFirst().at(0).toBool();
}

std::string PdfName() {
  return lum::platform::ApplicationName() + ".pdf";
}

// What the screen shows of the preview's viewport: read back from the X
// server on a real display, painted into an image on the offscreen platform.
QImage Screenshot(QPdfView* view) {
  QWidget* port = view->viewport();
  if (QGuiApplication::platformName() == "xcb") {
    const QPoint at = port->mapTo(port->window(), QPoint(0, 0));
    return port->screen()
        ->grabWindow(port->window()->winId(), at.x(), at.y(), port->width(), port->height())
        .toImage();
  }
  return port->grab().toImage();
}

lum::test::TGreyImage Grey(const QImage& image, QRect area) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  lum::test::TGreyImage g{area.width(), area.height(), {}};
  g.Grey.reserve(static_cast<size_t>(area.width()) * area.height());
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) g.Grey.push_back(qGray(rgb.pixel(x, y)));
  return g;
}

// The page's rectangle in a screenshot: everything that is not the view's
// background colour (the colour in the top-left margin).
QRect PageRect(const QImage& shot) {
  const QRgb background = shot.pixel(1, 1);
  QRect r;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (std::abs(qGray(shot.pixel(x, y)) - qGray(background)) > 8) r |= QRect(x, y, 1, 1);
  return r;
}

// Waits until the view shows a page with ink on it (the view draws pages
// on a worker of its own), and answers the screenshot.
QImage ShownPage(TForm1& form) {
  QImage shot;
  for (int i = 0; i < 100; ++i) {
    QTest::qWait(50);
    shot = Screenshot(form.Preview());
    const QRect page = PageRect(shot);
    if (page.isEmpty()) continue;
    int ink = 0;
    for (int y = page.top(); y <= page.bottom(); y += 2)
      for (int x = page.left(); x <= page.right(); x += 2) ink += qGray(shot.pixel(x, y)) < 128;
    if (ink > 50) return shot;
  }
  return shot;
}

// Compares the page shown with pdftoppm's rendering of page `page` (1-based)
// of `pdf` at the width the view gives it; "" when they agree.
std::string CompareWithPdftoppm(const QImage& shot, const std::string& pdf, int page) {
  const QRect rect = PageRect(shot);
  if (rect.width() < 100 || rect.height() < 100) return "no page in the screenshot";
  const std::string out = "shown-ref";
  const std::string cmd = "pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " -scale-to-x " + std::to_string(rect.width()) +
                          " -scale-to-y -1 -singlefile -png " + pdf + " " + out;
  if (std::system(cmd.c_str()) != 0) return "pdftoppm failed: " + cmd;
  const std::string bytes = lum::testsupport::ReadFile(out + ".png");
  const lum::test::TGreyImage ref = lum::test::ToGrey(lum::platform::LoadPNG(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  fs::remove(out + ".png");
  // The view may cut the page at the bottom: the visible part is compared.
  // Qt's engine and poppler differ more than our two exporters (thin rules
  // and small italics at a zoom between whole pixels), so a tile may hold
  // more differing pixels here; a wrong, shifted or blank page still fails.
  const lum::test::TCompareResult r =
      lum::test::ComparePictures(Grey(shot, rect), ref, 64, 2, 32, 128);
  if (!r.BadTiles.empty() || std::abs(r.SizeDeltaX) > 1) {
    shot.save(QString::fromStdString(std::string(LUM_BINARY_DIR) + "/window_shot.png"));
    return "page " + std::to_string(page) + ": " + r.Describe(96);
  }
  return "";
}

TEST(Window, HasItsControlsAndNoPreviewAtFirst) {
  App();
  // The platform asked for is the one running (no silent fall-back from X).
  EXPECT_EQ(QGuiApplication::platformName().toStdString(),
            qgetenv("QT_QPA_PLATFORM").toStdString());
  TForm1 form;
  EXPECT_EQ(form.objectName(), "Form1");
  ASSERT_NE(form.Button1(), nullptr);
  EXPECT_EQ(form.Button1()->objectName(), "Button1");
  ASSERT_NE(form.Preview(), nullptr);
  for (const char* name : {"OpenFolderButton", "FirstPageButton", "PreviousPageButton",
                           "NextPageButton", "LastPageButton", "FitWidthButton", "FitPageButton",
                           "ZoomInButton", "ZoomOutButton", "PageLabel", "StatusLabel"})
    EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
  EXPECT_EQ(form.findChild<QLabel*>("PageLabel")->text(), "No preview");
  EXPECT_FALSE(form.findChild<QWidget*>("NextPageButton")->isEnabled());
  EXPECT_EQ(form.PageCount(), 0);
}

TEST(Window, ClickWithoutTableTellsItOnStandardErrorAndInTheStatusLine) {
  App();
  ScratchDir dir;
  TForm1 form;
  form.SetReportFolder(QString::fromStdString(dir.path().string()));
  form.show();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ClickAndWait(form));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to find database file <test.dbf>!\n\n"), std::string::npos) << err;
  EXPECT_EQ(form.StatusText(), "Unable to find database file <test.dbf>!");
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.Button1()->isEnabled());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A click renders the sample and shows page 1 as pdftoppm draws it; the next
// page shows page 2; a second click reloads the new file and stays on page 2;
// a failing design shows its error and keeps the preview.
TEST(Window, ClickShowsThePagesAndAFailedRunKeepsThePreview) {
  App();
  ScratchDir dir;
  CopySample();
  TForm1 form;
  form.resize(700, 900);
  form.SetReportFolder(QString::fromStdString(dir.path().string()));
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));

  QSignalSpy pages(&form, &TForm1::PagesWritten);
  QTest::mouseClick(form.Button1(), Qt::LeftButton);
  // The run goes on a worker thread: the button waits for it.
  EXPECT_TRUE(form.Running());
  EXPECT_FALSE(form.Button1()->isEnabled());
  QSignalSpy finished(&form, &TForm1::RunFinished);
  ASSERT_TRUE(finished.wait(120000));
  ASSERT_TRUE(finished.takeFirst().at(0).toBool()) << form.StatusText().toStdString();
  EXPECT_EQ(form.StatusText(), "File created.");
  EXPECT_TRUE(form.Button1()->isEnabled());
  // Progress counted the pages as they were written.
  ASSERT_EQ(pages.count(), 2);
  EXPECT_EQ(pages.at(0).at(0).toInt(), 1);
  EXPECT_EQ(pages.at(1).at(0).toInt(), 2);
  ASSERT_TRUE(fs::exists(PdfName()));
  EXPECT_EQ(form.PageCount(), 2);
  EXPECT_EQ(form.CurrentPage(), 0);
  EXPECT_EQ(form.findChild<QLabel*>("PageLabel")->text(), "Page 1 of 2");
  const QImage page1 = ShownPage(form);
  EXPECT_EQ(CompareWithPdftoppm(page1, PdfName(), 1), "");

  QTest::mouseClick(form.findChild<QAbstractButton*>("NextPageButton"), Qt::LeftButton);
  EXPECT_EQ(form.CurrentPage(), 1);
  EXPECT_EQ(form.findChild<QLabel*>("PageLabel")->text(), "Page 2 of 2");
  EXPECT_FALSE(form.findChild<QWidget*>("NextPageButton")->isEnabled());
  const QImage page2 = ShownPage(form);
  EXPECT_EQ(CompareWithPdftoppm(page2, PdfName(), 2), "");
  EXPECT_NE(page1, page2);

  // A second click writes the file again and the preview reloads it.
  fs::remove(PdfName());
  EXPECT_TRUE(ClickAndWait(form)) << form.StatusText().toStdString();
  EXPECT_TRUE(fs::exists(PdfName()));
  EXPECT_EQ(form.StatusText(), "File created.");
  EXPECT_EQ(form.CurrentPage(), 1);
  EXPECT_EQ(CompareWithPdftoppm(ShownPage(form), PdfName(), 2), "");

  // A failing design: the error in the status line, the old preview stays.
  std::ofstream("data/test.json") << "{ not a design";
  EXPECT_FALSE(ClickAndWait(form));
  EXPECT_NE(form.StatusText().indexOf("test.json"), -1) << form.StatusText().toStdString();
  EXPECT_EQ(form.StatusText().indexOf('\n'), -1);
  EXPECT_EQ(form.PageCount(), 2);
  EXPECT_EQ(form.CurrentPage(), 1);
  EXPECT_EQ(CompareWithPdftoppm(ShownPage(form), PdfName(), 2), "");
  EXPECT_TRUE(form.Button1()->isEnabled());
}

TEST(Window, ZoomAndNavigationButtons) {
  App();
  ScratchDir dir;
  CopySample();
  TForm1 form;
  form.SetReportFolder(QString::fromStdString(dir.path().string()));
  form.show();
  ASSERT_TRUE(ClickAndWait(form));
  QPdfView* view = form.Preview();
  EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::FitToWidth);
  form.findChild<QAbstractButton*>("FitPageButton")->click();
  EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::FitInView);
  form.findChild<QAbstractButton*>("ZoomInButton")->click();
  EXPECT_EQ(view->zoomMode(), QPdfView::ZoomMode::Custom);
  const double zoomed = view->zoomFactor();
  form.findChild<QAbstractButton*>("ZoomOutButton")->click();
  EXPECT_NEAR(view->zoomFactor() * 1.25, zoomed, 1e-9);
  form.findChild<QAbstractButton*>("LastPageButton")->click();
  EXPECT_EQ(form.CurrentPage(), 1);
  form.findChild<QAbstractButton*>("PreviousPageButton")->click();
  EXPECT_EQ(form.CurrentPage(), 0);
  form.findChild<QAbstractButton*>("LastPageButton")->click();
  form.findChild<QAbstractButton*>("FirstPageButton")->click();
  EXPECT_EQ(form.CurrentPage(), 0);
}

// A missing or damaged file: the reason in the status line, no crash, and
// the preview keeps what it showed.
TEST(Window, PreviewOfAMissingOrDamagedFileShowsTheErrorAndKeepsTheOldOne) {
  App();
  ScratchDir dir;
  CopySample();
  TForm1 form;
  form.SetReportFolder(QString::fromStdString(dir.path().string()));
  form.show();
  ASSERT_TRUE(ClickAndWait(form));
  ASSERT_EQ(form.PageCount(), 2);
  std::ofstream("damaged.pdf") << "%PDF-1.4\n1 0 obj << /Type /Catalog >>\ngarbage";
  const std::string head = lum::testsupport::ReadFile(PdfName()).substr(0, 2000);
  std::ofstream("truncated.pdf") << head;
  for (const char* name : {"missing.pdf", "damaged.pdf", "truncated.pdf"}) {
    EXPECT_FALSE(form.LoadPreview(QString::fromStdString((dir.path() / name).string()))) << name;
    EXPECT_NE(form.StatusText().indexOf(name), -1) << form.StatusText().toStdString();
    EXPECT_EQ(form.PageCount(), 2) << name;
  }
  EXPECT_NE(form.StatusText().indexOf("Cannot show"), -1);
}

// The report folder is remembered between starts and the run uses it
// whatever the current directory is.
TEST(Window, ChosenReportFolderIsRememberedAndUsed) {
  App();
  ScratchDir dir;
  CopySample();
  {
    TForm1 form;
    form.SetReportFolder(QString::fromStdString(dir.path().string()));
  }
  ScratchDir elsewhere;
  TForm1 form;
  EXPECT_EQ(fs::path(form.ReportFolder().toStdString()), dir.path());
  form.show();
  EXPECT_TRUE(ClickAndWait(form)) << form.StatusText().toStdString();
  EXPECT_TRUE(fs::exists(dir.path() / PdfName()));
  EXPECT_FALSE(fs::exists(elsewhere.path() / PdfName()));
  QDir::setCurrent(QString::fromStdString(elsewhere.path().string()));
}

}  // namespace
