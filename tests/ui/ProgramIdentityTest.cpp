#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include "ui/KvlApplication.h"

namespace {

// The desktop matches a window to its menu entry by the desktop file name, and
// a window manager shows the icon only when it has pixels at a small size.
TEST(TProgramIdentityTest, NamesTheMenuEntryAndGivesAnIconWithPixels) {
  kvl::SetProgramIdentity(QStringLiteral("kvl-fleet"));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("kvl-fleet"));
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QImage image = icon.pixmap(32, 32).toImage();
  ASSERT_FALSE(image.isNull());
  bool opaque = false;
  for (int y = 0; y < image.height() && !opaque; ++y) {
    for (int x = 0; x < image.width() && !opaque; ++x) opaque = qAlpha(image.pixel(x, y)) > 0;
  }
  EXPECT_TRUE(opaque) << "the icon is fully transparent";
}

}  // namespace
