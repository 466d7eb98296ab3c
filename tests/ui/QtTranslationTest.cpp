// Qt's own texts in both windows are Russian: the application installs Qt's
// Russian catalogue, whatever the user's locale.

#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

namespace kvl::test {
namespace {

TEST(QtTranslationTest, StandardButtonsAndEditMenusAreRussian) {
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Отмена");

  QLineEdit edit;
  const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList actions;
  for (const QAction* action : menu->actions())
    if (!action->isSeparator()) actions << action->text().section('\t', 0, 0);
  EXPECT_TRUE(actions.contains("&Копировать")) << actions.join(" | ").toStdString();
  for (const QString& action : actions)
    EXPECT_FALSE(action.contains(QRegularExpression("[A-Za-z]"))) << action.toStdString();
}

}  // namespace
}  // namespace kvl::test
