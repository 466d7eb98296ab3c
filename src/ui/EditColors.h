#pragma once

#include <QColor>

namespace kvl {

// The backgrounds of an edit box whose text is a valid or an invalid value;
// every window of the project colours its address boxes with these.
inline const QColor ValidEditColor(204, 255, 204);
inline const QColor InvalidEditColor(255, 204, 204);

}  // namespace kvl
