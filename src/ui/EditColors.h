#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

namespace kvl {

// The backgrounds of an edit box whose text is a valid or an invalid value;
// every window of the project colours its address boxes with these.
inline const QColor ValidEditColor(204, 255, 204);
inline const QColor InvalidEditColor(255, 204, 204);

// Gives an edit box one of these backgrounds, or its default one for none.
inline void SetEditColor(QWidget* edit, const QColor* color) {
  QPalette palette;
  if (color) palette.setColor(QPalette::Base, *color);
  edit->setPalette(palette);
}

}  // namespace kvl
