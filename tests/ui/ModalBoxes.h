#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Runs `action` and answers every modal box that opens meanwhile: a short timer
// waits for QApplication::activeModalWidget(), calls `whileShown` with the
// box's text (a message box's or a text box's) while the box is still open,
// then closes it with its OK button (or its first), unless `whileShown` closed
// it.
// Returns the texts in the order the boxes appeared. Boxes are closed within
// milliseconds, so an action that opens them cannot hang on them.
QStringList CollectModalBoxes(const std::function<void()>& action,
                              const std::function<void(const QString&)>& whileShown = {});
