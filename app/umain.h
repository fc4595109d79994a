// The program's main window Form1: one button whose click runs the whole
// report chain once (see driver.h). The window is the owner of the report
// while a run lives; it stays usable after a failed run.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "platform/component.h"

namespace Ui {
class TForm1;
}

class QPushButton;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  QPushButton* Button1() const;

 public slots:
  void Button1Click();

 private:
  std::unique_ptr<Ui::TForm1> ui;
  // Owner of the components a run creates with the window as owner.
  lum::platform::TComponent FComponentOwner{nullptr};
};
