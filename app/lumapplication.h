// The application object: a QApplication whose event dispatch catches any
// exception escaping an event handler and shows its message in a modal
// message box, so the window stays open and usable after a failed run.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class TLumApplication : public QApplication {
 public:
  TLumApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the message of an escaped exception; replaceable in tests.
  std::function<void(const std::string&)> ShowException;
};
