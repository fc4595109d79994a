#include "app/umain.h"

#include <QMessageBox>
#include <QPushButton>
#include <iostream>
#include <sstream>

#include "app/driver.h"
#include "ui_form1.h"

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>()) {
  ui->setupUi(this);
  connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

TForm1::~TForm1() = default;

QPushButton* TForm1::Button1() const {
  return ui->Button1;
}

void TForm1::Button1Click() {
  lum::app::RunHooks hooks;
  std::ostringstream missing;
  hooks.out = &missing;
  hooks.reportOwner = &FComponentOwner;
  hooks.showMessage = [this](const std::string& text) {
    QMessageBox::information(this, windowTitle(), QString::fromStdString(text));
  };
  if (!lum::app::RunClick(hooks)) {
    // The missing table is a failure: told on standard error like the
    // command line tells it, and shown to the one at the window.
    std::cerr << missing.str() << std::flush;
    std::string text = missing.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(text));
  }
}
