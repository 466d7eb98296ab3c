#pragma once

#include <QString>

class QWidget;

namespace kvl {

// A modal box with the text and one OK button; returns when the user closes
// it. The title is left to the platform.
void ShowMessageBox(QWidget* parent, const QString& text);

}  // namespace kvl
