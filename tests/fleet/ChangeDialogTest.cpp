// The change dialog: only checked fields are given, invalid addresses and
// fields of another kind are refused before anything is sent.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>

#include "QtPrinting.h"
#include "fleet/ChangeDialog.h"
#include "ui/EditColors.h"

namespace kvl::test {
namespace {

// Holds no spoken_ip, so the last test sees that field change from an empty value.
TSettingsRecord OkRecord() {
  TSettingsRecord record;
  record.Set("kind", "ok");
  record.Set("volume", "75");
  record.Set("stream_type", "multicast");
  record.Set("stream_address", "239.1.2.3");
  return record;
}

// The dialog marks an address as valid or invalid by this palette colour, so the tests read the
// verdict from it.
QColor Background(QWidget* edit) {
  return edit->palette().color(QPalette::Base);
}

// One unit of each kind, so a field that only one kind has leaves exactly one unit out.
const std::vector<TChangeTarget> kMixed = {{"127.0.70.1", kvlOK}, {"127.0.70.3", kvlCK}};

TEST(ChangeDialog, GivesOnlyTheCheckedFieldsWithTheirValues) {
  TChangeDialog dialog(kMixed, OkRecord());
  EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
  EXPECT_FALSE(dialog.FieldEditor("volume")->isEnabled());
  // The editors start at the first unit's values.
  EXPECT_EQ(qobject_cast<QSpinBox*>(dialog.FieldEditor("volume"))->value(), 75);

  dialog.FieldCheck("stream_address")->setChecked(true);
  dialog.FieldCheck("spoken_ip")->setChecked(true);
  qobject_cast<QComboBox*>(dialog.FieldEditor("spoken_ip"))->setCurrentText("нет");
  dialog.FieldCheck("bandwidth")->setChecked(true);
  qobject_cast<QComboBox*>(dialog.FieldEditor("bandwidth"))->setCurrentText("256 кбит/с");
  // The editor still holds the chosen bandwidth, but without its check the field must not be
  // given.
  dialog.FieldCheck("bandwidth")->setChecked(false);
  // The fields come in the dialog's own order, not in the order of checking: stream_address was
  // checked first. The label "нет" is given as the stored value "no".
  EXPECT_EQ(dialog.Given(),
            std::vector<TSettingsField>({{"spoken_ip", "no"}, {"stream_address", "239.1.2.3"}}));
}

TEST(ChangeDialog, RefusesAnInvalidAddressInRed) {
  TChangeDialog dialog(kMixed, OkRecord());
  dialog.FieldCheck("stream_address")->setChecked(true);
  auto* edit = qobject_cast<QLineEdit*>(dialog.FieldEditor("stream_address"));
  EXPECT_EQ(Background(edit), ValidEditColor);
  EXPECT_TRUE(dialog.ApplyButton()->isEnabled());

  // An octet above 255, an empty text and an address one octet short.
  for (const char* text : {"239.1.300.5", "", "239.1.1"}) {
    SCOPED_TRACE(text);
    edit->setText(text);
    EXPECT_EQ(Background(edit), InvalidEditColor);
    EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
    EXPECT_TRUE(dialog.ProblemText().contains("Адрес потока: неверный адрес"));
  }
  // Spaces around the address are not an error and are left out of the given value.
  edit->setText(" 239.1.1.5 ");
  EXPECT_EQ(Background(edit), ValidEditColor);
  EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
  EXPECT_EQ(dialog.Given(), std::vector<TSettingsField>({{"stream_address", "239.1.1.5"}}));

  // An unchecked field is not coloured and does not count.
  dialog.FieldCheck("ip")->setChecked(true);
  qobject_cast<QLineEdit*>(dialog.FieldEditor("ip"))->setText("224.0.0.1");
  EXPECT_FALSE(dialog.ApplyButton()->isEnabled());
  dialog.FieldCheck("ip")->setChecked(false);
  // Unchecking takes the red away without putting the valid colour in its place.
  EXPECT_NE(Background(dialog.FieldEditor("ip")), InvalidEditColor);
  EXPECT_NE(Background(dialog.FieldEditor("ip")), ValidEditColor);
  EXPECT_TRUE(dialog.ApplyButton()->isEnabled());
}

TEST(ChangeDialog, RefusesAFieldOfTheOtherKindForThoseUnits) {
  TChangeDialog mixed(kMixed, OkRecord());
  mixed.FieldCheck("volume")->setChecked(true);
  qobject_cast<QSpinBox*>(mixed.FieldEditor("volume"))->setValue(40);
  // Refusals are listed per unit, and the CK unit alone has no volume.
  ASSERT_EQ(mixed.Refusals().size(), 1u);
  EXPECT_EQ(mixed.Refusals()[0].device, "127.0.70.3");
  EXPECT_EQ(mixed.Refusals()[0].reason, "у блока ЦК нет поля Громкость");
  EXPECT_TRUE(
      mixed.ProblemText().contains("Не будет изменено блоков: 1 (у блока ЦК нет поля Громкость)"))
      << mixed.ProblemText().toStdString();
  EXPECT_TRUE(
      mixed.UnitLines().contains("127.0.70.3: у блока ЦК нет поля Громкость — не будет изменён"))
      << mixed.UnitLines().join('\n').toStdString();
  // The OK unit still takes it.
  EXPECT_TRUE(mixed.ApplyButton()->isEnabled());

  // Both kinds have this field, so the picture shows a change that every unit can take beside one
  // that the CK unit refuses.
  mixed.FieldCheck("stream_address")->setChecked(true);
  qobject_cast<QLineEdit*>(mixed.FieldEditor("stream_address"))->setText("239.1.1.5");
  mixed.show();
  // Lets the shown window handle its pending events before it is grabbed.
  QApplication::processEvents();
  // Saving does not create directories; mkpath also succeeds when the path already exists.
  ASSERT_TRUE(QDir().mkpath(QStringLiteral(KVL_SCREENSHOT_DIR)));
  const QString path =
      QDir(QStringLiteral(KVL_SCREENSHOT_DIR)).filePath("fleet-02-change-dialog.png");
  ASSERT_TRUE(mixed.grab().save(path, "PNG"));
  EXPECT_FALSE(QImage(path).isNull());

  // No unit has the field: nothing to apply.
  TChangeDialog ckOnly({{"127.0.70.3", kvlCK}, {"127.0.70.6", kvlCK}}, OkRecord());
  ckOnly.FieldCheck("volume")->setChecked(true);
  EXPECT_EQ(ckOnly.Refusals().size(), 2u);
  EXPECT_FALSE(ckOnly.ApplyButton()->isEnabled());
  ckOnly.FieldCheck("volume")->setChecked(false);
  ckOnly.FieldCheck("bandwidth")->setChecked(true);
  // Bandwidth is a field of CK units, so with volume unchecked both refusals go and the button
  // works again.
  EXPECT_TRUE(ckOnly.Refusals().empty());
  EXPECT_TRUE(ckOnly.ApplyButton()->isEnabled());
}

// The third member of a target is the record last read from the unit, and nullopt stands for a
// unit that was not read. Without a record the dialog cannot tell whether the unit would change,
// so it counts such a unit apart.
TEST(ChangeDialog, ShowsWhatEachUnitWillChangeAndHowManyUnitsEachFieldTouches) {
  TSettingsRecord quiet = OkRecord();
  quiet.Set("volume", "40");
  const std::vector<TChangeTarget> targets = {{"127.27.2.1", kvlOK, OkRecord()},
                                              {"127.27.2.2", kvlOK, OkRecord()},
                                              {"127.27.2.3", kvlOK, quiet},
                                              {"127.27.2.4", kvlCK, std::nullopt},
                                              {"127.27.2.5", kvlOK, std::nullopt}};
  TChangeDialog dialog(targets, OkRecord());
  EXPECT_TRUE(dialog.ChangeLines().isEmpty());
  dialog.FieldCheck("volume")->setChecked(true);
  qobject_cast<QSpinBox*>(dialog.FieldEditor("volume"))->setValue(40);
  // Units 1 and 2 go from 75 to 40, unit 3 already has 40 and unit 5 was not read. Unit 4 is in
  // none of the counts, having no volume.
  EXPECT_EQ(dialog.ChangeCountText(),
            "Изменится: volume: 2 устр., без изменений: 1 устр., не прочитано: 1 устр.");
  // The CK unit lacks the field: it is listed with the units left out.
  EXPECT_EQ(
      dialog.ChangeLines(),
      QStringList({"127.27.2.1: volume: 75 -> 40", "127.27.2.2: volume: 75 -> 40",
                   "127.27.2.3: без изменений", "127.27.2.5: не прочитан, изменения неизвестны"}));

  dialog.FieldCheck("spoken_ip")->setChecked(true);
  qobject_cast<QComboBox*>(dialog.FieldEditor("spoken_ip"))->setCurrentText("нет");
  // None of the records has spoken_ip, so units 1, 2 and 3 all change. Unit 3 thereby leaves the
  // unchanged group, and that part of the text disappears.
  EXPECT_EQ(dialog.ChangeCountText(),
            "Изменится: spoken_ip: 3 устр., volume: 2 устр., не прочитано: 1 устр.");
  EXPECT_EQ(dialog.ChangeLines()[0], "127.27.2.1: spoken_ip: \"\" -> no; volume: 75 -> 40");
  // Volume is not named here because unit 3 already has the new value.
  EXPECT_EQ(dialog.ChangeLines()[2], "127.27.2.3: spoken_ip: \"\" -> no");
}

}  // namespace
}  // namespace kvl::test
