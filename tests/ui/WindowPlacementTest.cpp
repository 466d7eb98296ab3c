// Where the window opens: at the place of its form, or inside a screen too
// small for that.

#include <QScreen>

#include "WindowFixture.h"
#include "ui/WindowPlacement.h"

namespace kvl::test {
namespace {

TEST(TWindowPlacementTest, KeepsTheFormPlaceOrMovesInsideTheScreen) {
  const QRect form(446, 133, 388, 368);
  struct TCase {
    const char* what;
    QRect available;
    QPoint place;
  };
  const std::vector<TCase> cases = {
      {"room enough", {0, 0, 1920, 1040}, {446, 133}},
      {"exactly room enough", {0, 0, 834, 501}, {446, 133}},
      {"too narrow", {0, 0, 800, 600}, {412, 133}},
      {"too low", {0, 0, 1024, 480}, {446, 112}},
      {"a panel on the left and at the bottom", {100, 0, 700, 450}, {412, 82}},
      {"a screen right of the primary one", {1920, 0, 1280, 1024}, {1920, 133}},
      {"smaller than the window: the title bar stays on it", {0, 0, 320, 240}, {0, 0}},
      {"smaller and offset", {50, 40, 320, 240}, {50, 40}},
  };
  for (const TCase& entry : cases) {
    SCOPED_TRACE(entry.what);
    EXPECT_EQ(PlaceInside(form, entry.available), entry.place);
  }
}

using TWindowOnScreenTest = TWindowTest;

// The offscreen test screen (800 × 600) is too narrow for the form's place.
TEST_F(TWindowOnScreenTest, OpensInsideTheScreen) {
  const QRect available = Form().screen()->availableGeometry();
  ASSERT_LT(available.right(), 446 + 388) << "the test needs a screen too narrow for the form";
  EXPECT_TRUE(available.contains(Form().frameGeometry()));
  EXPECT_EQ(Form().frameGeometry().right(), available.right());
  EXPECT_EQ(Form().pos().y(), 133);
}

}  // namespace
}  // namespace kvl::test
