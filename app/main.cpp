// Start-up: DPI scaling on, application object, main window from its form
// description, event loop until the window is closed.
#include <QApplication>

#include "app/driver.h"
#include "app/lumapplication.h"
#include "app/umain.h"

int main(int argc, char** argv) {
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
      Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  lum::app::InitializeEngine();
  TLumApplication app(argc, argv);
  TForm1 form1;
  form1.show();
  return app.exec();
}
