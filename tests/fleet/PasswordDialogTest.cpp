// The password dialog of the fleet window: the password is never shown, a new
// one must be typed the same twice, and one the password file could not keep
// is refused before the dialog closes.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "fleet/PasswordDialog.h"

namespace kvl::test {
namespace {

struct TTyped {
  const char* password;
  const char* again;  // ignored when only the password is asked for
  bool accepted;
  const char* problem;
};

TEST(TPasswordDialogTest, OkOnlyForAPasswordTheFileCanKeepTypedTheSameTwice) {
  const TTyped newCases[] = {
      {"", "", false, ""},
      {"secret two", "secret two", true, ""},
      {"secret two", "secret tw", false, "Пароли не совпадают"},
      {" lead", " lead", false, "пароль начинается с пробела"},
      {"a\tb", "a\tb", false, "в пароле есть управляющий символ"},
  };
  for (const TTyped& c : newCases) {
    SCOPED_TRACE(c.password);
    TPasswordDialog dialog(TPasswordDialog::TQuestion::New, 3);
    ASSERT_NE(dialog.AgainEdit(), nullptr);
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.AgainEdit()->echoMode(), QLineEdit::Password);
    dialog.PasswordEdit()->setText(QString::fromUtf8(c.password));
    dialog.AgainEdit()->setText(QString::fromUtf8(c.again));
    EXPECT_EQ(dialog.OkButton()->isEnabled(), c.accepted);
    EXPECT_EQ(dialog.ProblemText(), QString::fromUtf8(c.problem));
    if (c.accepted) {
      EXPECT_EQ(dialog.Password(), c.password);
    }
  }

  TPasswordDialog current(TPasswordDialog::TQuestion::Current, 2);
  EXPECT_EQ(current.AgainEdit(), nullptr);
  EXPECT_EQ(current.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(current.OkButton()->isEnabled());
  current.PasswordEdit()->setText(QStringLiteral("typed once"));
  EXPECT_TRUE(current.OkButton()->isEnabled());
  EXPECT_EQ(current.Password(), "typed once");
}

}  // namespace
}  // namespace kvl::test
