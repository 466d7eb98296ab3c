#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace kvl {

// Where a window whose frame is `frame` goes on a screen with the `available`
// area: its own place when it fits there, else moved the least distance that
// brings it inside. A window larger than the area keeps its top left corner,
// with the title bar, on the screen.
QPoint PlaceInside(const QRect& frame, const QRect& available);

// Moves a window to `position`, or inside the available area of the screen
// there (the primary screen when no screen holds it). Its frame counts as far
// as the platform knows it yet.
void PlaceWindow(QWidget* window, const QPoint& position);

}  // namespace kvl
