/*
 * Asks for a password, either one the units already have or a new one typed twice, and lets it
 * through only when it is acceptable. Every edit runs Check, which sets both the problem text and
 * the state of the OK button, so the two agree.
 */
#include "PasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "credentials/PasswordFile.h"

namespace kvl {

namespace {

QLineEdit* NewPasswordEdit(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

}  // namespace

TPasswordDialog::TPasswordDialog(TQuestion question, int units, QWidget* parent) : QDialog(parent) {
  const bool fresh = question == TQuestion::New;
  setWindowTitle(fresh ? QStringLiteral("Сменить пароль") : QStringLiteral("Ввести пароль"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel((fresh ? QStringLiteral("Новый пароль для блоков: %1")
                                      : QStringLiteral("Пароль блоков, не принявших прежний: %1"))
                                   .arg(units),
                               this));
  auto* form = new QFormLayout;
  FPassword = NewPasswordEdit(this);
  FPassword->setObjectName(QStringLiteral("PasswordEdit"));
  form->addRow(fresh ? QStringLiteral("Новый пароль:") : QStringLiteral("Пароль:"), FPassword);
  // The second field exists only for a new password. Check and the connection below test FAgain
  // for null to tell the two forms apart.
  if (fresh) {
    FAgain = NewPasswordEdit(this);
    FAgain->setObjectName(QStringLiteral("AgainEdit"));
    form->addRow(QStringLiteral("Ещё раз:"), FAgain);
  }
  layout->addLayout(form);
  FProblem = new QLabel(this);
  FProblem->setObjectName(QStringLiteral("ProblemLabel"));
  layout->addWidget(FProblem);
  auto* buttons = new QDialogButtonBox(this);
  FOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(FPassword, &QLineEdit::textChanged, this, &TPasswordDialog::Check);
  if (FAgain) connect(FAgain, &QLineEdit::textChanged, this, &TPasswordDialog::Check);
  // Gives the first state, OK disabled, as no edit has happened yet. Check uses the label and the
  // button, so it must come after both are made.
  Check();
}

std::string TPasswordDialog::Password() const {
  return FPassword->text().toStdString();
}

QString TPasswordDialog::ProblemText() const {
  return FProblem->text();
}

void TPasswordDialog::Check() {
  QString problem;
  // An empty field is no error to complain of, yet OK stays disabled below.
  if (!FPassword->text().isEmpty()) {
    problem = QString::fromStdString(PasswordEntryProblem(Password(), TLanguage::Russian));
    // The password's own problem comes first; the comparison is made only once the password itself
    // passes.
    if (problem.isEmpty() && FAgain && FAgain->text() != FPassword->text())
      problem = QStringLiteral("Пароли не совпадают");
  }
  FProblem->setText(problem);
  FOk->setEnabled(!FPassword->text().isEmpty() && problem.isEmpty());
}

}  // namespace kvl
