#include "app/umain.h"

#include <QMessageBox>
#include <QPushButton>
#include <iostream>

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
  hooks.out = &std::cout;
  hooks.reportOwner = &FComponentOwner;
  hooks.showMessage = [this](const std::string& text) {
    QMessageBox::information(this, windowTitle(), QString::fromStdString(text));
  };
  lum::app::RunClick(hooks);
}
