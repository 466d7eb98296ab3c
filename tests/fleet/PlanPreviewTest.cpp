// The plan preview: a plan with problems is shown marked and cannot be applied.

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>

#include "QtPrinting.h"
#include "fleet/FleetPlan.h"
#include "fleet/PlanPreviewDialog.h"

namespace kvl::test {
namespace {

const QColor kRefused(255, 204, 204);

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
  ASSERT_EQ(rows->rowCount(), 3);
  const char* devices[] = {"127.0.70.1", "127.0.70.2", "127.0.70.4"};
  for (int row = 0; row < rows->rowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(rows->item(row, 1)->text(), devices[row]);
    EXPECT_TRUE(rows->item(row, 2)->text().contains("volume="))
        << rows->item(row, 2)->text().toStdString();
    const bool marked = rows->item(row, 0)->background().color() == kRefused;
    EXPECT_EQ(marked, row == 1);
    EXPECT_EQ(rows->item(row, 3)->text().startsWith("ip 10.0.0.5 is given twice"), row == 1)
        << rows->item(row, 3)->text().toStdString();
  }
  EXPECT_TRUE(rows->findItems("принято", Qt::MatchExactly).isEmpty());
}

TEST(PlanPreview, AnAcceptedPlanCanBeApplied) {
  const TFleetPlan plan = ParsePlan("device,volume\n127.0.70.1,40\n127.0.70.2,\n");
  ASSERT_TRUE(plan.Ok());
  TPlanPreviewDialog preview(plan, "site.csv");
  EXPECT_TRUE(preview.ApplyButton()->isEnabled());
  EXPECT_EQ(preview.Rows()->rowCount(), 2);
  EXPECT_EQ(preview.Rows()->item(0, 2)->text(), "volume=40");
}

}  // namespace
}  // namespace kvl::test
