/*
 * Wraps Qt's event dispatch in one try block, so an exception thrown by a handler goes to the
 * replaceable ShowException callback set by the constructor, and notify then reports the event as
 * unhandled.
 */
#include "app/lumapplication.h"

#include <QMessageBox>
#include <exception>

TLumApplication::TLumApplication(int& argc, char** argv) : QApplication(argc, argv) {
  ShowException = [](const std::string& message) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                    QString::fromStdString(message), QMessageBox::Ok, activeWindow());
    box.exec();
  };
}

bool TLumApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(e.what());
  } catch (...) {
    ShowException("Unknown exception");
  }
  return false;
}
