#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kvl {

// Asks for a password without showing it: the password of units that refused
// the one they were read with ("Ввести пароль…"), or a new one typed twice
// ("Сменить пароль…"). The OK button stays disabled while the field is empty,
// the password could not be kept in the password file, or the two differ.
class TPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  enum class TQuestion { Current, New };

  TPasswordDialog(TQuestion question, int units, QWidget* parent = nullptr);

  std::string Password() const;
  QLineEdit* PasswordEdit() const { return FPassword; }
  // Only for a new password.
  QLineEdit* AgainEdit() const { return FAgain; }
  QPushButton* OkButton() const { return FOk; }
  QString ProblemText() const;

 private:
  void Check();

  QLineEdit* FPassword = nullptr;
  QLineEdit* FAgain = nullptr;
  QLabel* FProblem = nullptr;
  QPushButton* FOk = nullptr;
};

}  // namespace kvl
