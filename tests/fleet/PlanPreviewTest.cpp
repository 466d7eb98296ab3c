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

  QTableWidget* rows = preview.Rows();
  int marked = 0;
  bool ipNamed = false;
  for (int row = 0; row < rows->rowCount(); ++row) {
    if (rows->item(row, 0)->background().color() != kRefused) continue;
    ++marked;
    ipNamed = ipNamed || rows->item(row, 3)->text().contains("ip");
  }
  // A refused plan lists its problems, each marked; none is shown accepted.
  EXPECT_EQ(marked, rows->rowCount());
  EXPECT_GE(marked, 1);
  EXPECT_TRUE(ipNamed);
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
