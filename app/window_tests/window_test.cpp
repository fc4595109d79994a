// Drives the real window on Qt's offscreen platform: clicks Button1 and checks
// what a user would see (standard output, message boxes, the window staying open).
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "app/driver.h"
#include "app/lumapplication.h"
#include "app/umain.h"
#include "platform/files.h"
#include "testsupport/files.h"
#include "testsupport/process.h"
#include "testsupport/tempdir.h"

namespace {

TLumApplication& App() {
  static int argc = 1;
  static char arg0[] = "lumreport-window";
  static char* argv[] = {arg0, nullptr};
  static TLumApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new TLumApplication(argc, argv);
  }();
  return *app;
}

// Closes every message box that opens while `action` runs and records its text.
std::vector<std::string> CollectMessageBoxes(const std::function<void()>& action) {
  std::vector<std::string> texts;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      texts.push_back(box->text().toStdString());
      box->accept();
    }
  });
  timer.start(20);
  action();
  timer.stop();
  return texts;
}

}  // namespace

TEST(Window, FormMatchesItsDescription) {
  App();
  TForm1 form;
  EXPECT_EQ(form.objectName(), "Form1");
  EXPECT_EQ(form.windowTitle(), "Form1");
  EXPECT_EQ(form.geometry().size(), QSize(320, 240));
  QPushButton* b = form.Button1();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->objectName(), "Button1");
  EXPECT_EQ(b->text(), "Button1");
  EXPECT_EQ(b->geometry(), QRect(73, 158, 72, 43));
}

TEST(Window, ClickWithoutTableTellsItOnStandardErrorAndInABox) {
  App();
  lum::testsupport::ScratchDir dir;
  TForm1 form;
  form.show();
  testing::internal::CaptureStderr();
  auto boxes = CollectMessageBoxes([&] { QTest::mouseClick(form.Button1(), Qt::LeftButton); });
  std::string err = testing::internal::GetCapturedStderr();
  // (Qt's offscreen platform may add notes of its own after the lines.)
  EXPECT_EQ(err.rfind("Unable to find database file <test.dbf>!\n\n", 0), 0u) << err;
  EXPECT_EQ(boxes, std::vector<std::string>{"Unable to find database file <test.dbf>!"});
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Window, FailedClickShowsMessageAndWindowStaysUsable) {
  App();
  lum::testsupport::ScratchDir dir;
  std::filesystem::create_directories("data");
  std::ofstream("data/test.dbf").put('\0');  // present, but no design file beside it
  TForm1 form;
  form.show();
  for (int click = 0; click < 2; ++click) {
    auto boxes = CollectMessageBoxes([&] { QTest::mouseClick(form.Button1(), Qt::LeftButton); });
    ASSERT_EQ(boxes.size(), 1u) << "click " << click;
    EXPECT_NE(boxes[0].find("test.json"), std::string::npos) << boxes[0];
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Button1()->isEnabled());
  }
}

TEST(Window, TwoClicksEachWriteThePdfAndSayFileCreated) {
  App();
  lum::app::InitializeEngine();
  lum::testsupport::ScratchDir dir;
  namespace fs = std::filesystem;
  const fs::path src = LUM_SOURCE_DIR;
  fs::create_directories("data");
  for (const char* f : {"test.dbf", "test.dbt", "test.json"})
    fs::copy_file(src / "data" / f, fs::path("data") / f);
  fs::copy(src / "fonts", "fonts", fs::copy_options::recursive);
  TForm1 form;
  form.show();
  const std::string pdf = lum::platform::ApplicationName() + ".pdf";
  for (int click = 0; click < 2; ++click) {
    fs::remove(pdf);
    auto boxes = CollectMessageBoxes([&] { QTest::mouseClick(form.Button1(), Qt::LeftButton); });
    EXPECT_EQ(boxes, std::vector<std::string>{"File created."}) << "click " << click;
    EXPECT_TRUE(fs::exists(pdf)) << "click " << click;
    EXPECT_EQ(lum::testsupport::RunProgram({"qpdf", "--check", pdf}).status, 0);
    EXPECT_TRUE(form.isVisible());
  }
}
