// The plan preview: a plan with problems is shown marked and cannot be applied.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <map>
#include <string>

#include "QtPrinting.h"
#include "fleet/FleetPlan.h"
#include "fleet/PlanPreviewDialog.h"
#include "settings/SettingsRecord.h"

namespace kvl::test {
namespace {

// The tests compare this with a cell's background for exact equality, so a new shade in the dialog
// has to be copied here.
const QColor kRefused(255, 204, 204);

// Rows 0 and 1 both ask for 10.0.0.5. The repeat is reported on the later row, so index 1 carries
// the mark and the message, while the first use stays unmarked.
TEST(PlanPreview, ADuplicateIpMarksItsRowsAndCannotBeApplied) {
  const TFleetPlan plan = ParsePlan(
      "device,kind,network,ip,mask,volume\n"
      "127.0.70.1,ok,static,10.0.0.5,255.255.255.0,40\n"
      "127.0.70.2,ok,static,10.0.0.5,255.255.255.0,40\n"
      "127.0.70.4,ok,,,,30\n");
  ASSERT_FALSE(plan.Ok());
  TPlanPreviewDialog preview(plan, "site.csv");
  EXPECT_FALSE(preview.ApplyButton()->isEnabled());

  // Every row shows its unit and what it would change; only the row with the
  // problem is marked, and none is shown as accepted.
  QTableWidget* rows = preview.Rows();
  // Fatal on purpose: the loop below runs to rowCount() and indexes devices with it, so a fourth
  // row would read past the array.
  ASSERT_EQ(rows->rowCount(), 3);
  const char* devices[] = {"127.0.70.1", "127.0.70.2", "127.0.70.4"};
  for (int row = 0; row < rows->rowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rows->item(row, 1)->text(), devices[row]);
    EXPECT_TRUE(rows->item(row, 2)->text().contains("volume="))
        << rows->item(row, 2)->text().toStdString();
    const bool marked = rows->item(row, 0)->background().color() == kRefused;
    EXPECT_EQ(marked, row == 1);
    EXPECT_EQ(rows->item(row, 4)->text().startsWith("ip 10.0.0.5 is given twice"), row == 1)
        << rows->item(row, 4)->text().toStdString();
  }
  // MatchExactly compares the whole cell text, so a longer message that merely contains the word
  // would not be found here.
  EXPECT_TRUE(rows->findItems("принято", Qt::MatchExactly).isEmpty());
}

TEST(PlanPreview, AnAcceptedPlanCanBeApplied) {
  // The second row leaves its volume empty, and the plan must still be accepted.
  const TFleetPlan plan = ParsePlan("device,volume\n127.0.70.1,40\n127.0.70.2,\n");
  ASSERT_TRUE(plan.Ok());
  TPlanPreviewDialog preview(plan, "site.csv");
  EXPECT_TRUE(preview.ApplyButton()->isEnabled());
  EXPECT_EQ(preview.Rows()->rowCount(), 2);
  EXPECT_EQ(preview.Rows()->item(0, 2)->text(), "volume=40");
}

// Builds the settings a unit is taken to have before the plan. It sets no ip or mask, which is why
// the expected changes show "" as their old value.
TSettingsRecord OkRecord(const std::string& volume) {
  TSettingsRecord record;
  record.Set("kind", "ok");
  record.Set("volume", volume);
  record.Set("network", "dhcp");
  return record;
}

TEST(PlanPreview, ShowsWhatEachRowWillChangeAndHowManyUnitsEachFieldTouches) {
  const TFleetPlan plan = ParsePlan(
      "device,kind,network,ip,mask,volume\n"
      "127.29.1.1,ok,,,,40\n"
      "127.29.1.2,ok,static,127.29.1.12,255.255.255.0,40\n"
      "127.29.1.3,ok,,,,40\n"
      "127.29.1.4,ok,,,,40\n"
      "127.29.1.5,ck,,,,\n");
  ASSERT_TRUE(plan.Ok());
  // Rows 3 and 4 of the table were never read; row 5 is of another kind.
  const std::map<std::string, TSettingsRecord> read = {{"127.29.1.1", OkRecord("75")},
                                                       {"127.29.1.2", OkRecord("75")},
                                                       {"127.29.1.3", OkRecord("40")},
                                                       {"127.29.1.5", OkRecord("75")}};
  TPlanPreviewDialog preview(plan, "site.csv", read);
  // Volume counts 2 because the first two units go from 75 to 40, while the third already has 40
  // and is the one unchanged. Network, ip and mask change on the second unit alone.
  EXPECT_EQ(preview.ChangeCountText(),
            "Изменится: network: 1 устр., ip: 1 устр., mask: 1 устр., volume: 2 устр., "
            "без изменений: 1 устр., не прочитано: 1 устр.");
  const QStringList expected = {
      "volume: 75 -> 40",
      "network: dhcp -> static; ip: \"\" -> 127.29.1.12; mask: \"\" -> 255.255.255.0; volume: 75 "
      "-> 40",
      "без изменений", "не прочитан, изменения неизвестны"};
  QTableWidget* rows = preview.Rows();
  ASSERT_EQ(rows->rowCount(), 5);
  EXPECT_EQ(rows->horizontalHeaderItem(3)->text(), "Изменения");
  // Stops at 4, the length of expected; the fifth row is checked separately, without fixing its
  // wording.
  for (int row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rows->item(row, 3)->text(), expected[row]);
  }
  // A record that the row's fields do not fit says why, and counts nowhere.
  EXPECT_FALSE(rows->item(4, 3)->text().isEmpty());
  EXPECT_NE(rows->item(4, 3)->text(), "без изменений");
}

TEST(PlanPreview, ARefusedPlanStillShowsWhatItsRowsWouldChange) {
  const TFleetPlan plan = ParsePlan(
      "device,volume\n"
      "127.29.1.1,40\n"
      "127.29.1.1,41\n");
  ASSERT_FALSE(plan.Ok());
  TPlanPreviewDialog preview(plan, "site.csv", {{"127.29.1.1", OkRecord("75")}});
  EXPECT_FALSE(preview.ApplyButton()->isEnabled());
  ASSERT_EQ(preview.Rows()->rowCount(), 2);
  EXPECT_EQ(preview.Rows()->item(0, 3)->text(), "volume: 75 -> 40");
  // Each row is compared with the record that was read, not with the outcome of the row above: 75
  // -> 41, not 40 -> 41.
  EXPECT_EQ(preview.Rows()->item(1, 3)->text(), "volume: 75 -> 41");
}

}  // namespace
}  // namespace kvl::test
