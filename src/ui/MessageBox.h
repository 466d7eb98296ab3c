#pragma once

#include <QString>

class QWidget;

namespace kvl {

// A modal box with the text and one OK button; returns when the user closes
// it. The title is left to the platform.
void ShowMessageBox(QWidget* parent, const QString& text);

// A modal question with the buttons "Да" and "Нет"; "Нет", the safe answer, is
// the default. True when the user chose "Да".
bool AskYesNo(QWidget* parent, const QString& text);

}  // namespace kvl
