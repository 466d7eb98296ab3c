#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace kvl {

// A modal box with a text of any length and one OK button: it never grows
// beyond the available area of its screen, the text scrolls instead, and the
// text can be selected and copied.
class TTextBox : public QDialog {
  Q_OBJECT

 public:
  TTextBox(QWidget* parent, const QString& text);

  // The text exactly as given, line ends included.
  const QString& Text() const { return FText; }

 private:
  QSize FittingSize(const QPlainTextEdit& view) const;

  QString FText;
};

// Shows the text in a TTextBox; returns when the user closes it.
void ShowTextBox(QWidget* parent, const QString& text);

}  // namespace kvl
