/*
 * Keeps a window's frame within a screen's available area by clamping its top left corner on each
 * axis.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace kvl {

QPoint PlaceInside(const QRect& frame, const QRect& available) {
  // QRect::right() is left + width - 1, hence the + 1: in an area 1920 wide from 0, a frame 1000
  // wide gets at most x = 920.
  const int x =
      std::max(std::min(frame.left(), available.right() + 1 - frame.width()), available.left());
  const int y =
      std::max(std::min(frame.top(), available.bottom() + 1 - frame.height()), available.top());
  return {x, y};
}

void PlaceWindow(QWidget* window, const QPoint& position) {
  const QScreen* screen = QGuiApplication::screenAt(position);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  QRect frame = window->frameGeometry();
  frame.moveTopLeft(position);
  window->move(screen != nullptr ? PlaceInside(frame, screen->availableGeometry()) : position);
}

}  // namespace kvl
