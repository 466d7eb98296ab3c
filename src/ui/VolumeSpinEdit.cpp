/*
 * Keeps a text sent by the device on show by answering the base class's validation and conversion
 * calls with it. SetDeviceText stores the text with its value; typing, stepping or a different
 * value drops it. Changes end in NoteShownText, which emits the signal only when the text differs
 * from the last one noted.
 */
#include "VolumeSpinEdit.h"

#include <QLineEdit>
#include <QScopedValueRollback>

namespace kvl {

TVolumeSpinEdit::TVolumeSpinEdit(QWidget* parent) : QSpinBox(parent) {
  FShownText = lineEdit()->text();
  connect(lineEdit(), &QLineEdit::textChanged, this, &TVolumeSpinEdit::EditorTextChanged);
  connect(this, &QSpinBox::valueChanged, this, &TVolumeSpinEdit::ValueChanged);
}

void TVolumeSpinEdit::SetDeviceText(const QString& text) {
  {
    // setText below triggers EditorTextChanged and possibly ValueChanged; the flag stops them from
    // dropping the text just stored.
    const QScopedValueRollback setting(FSettingDeviceText, true);
    FDeviceText = text;
    FDeviceValue = value();
    lineEdit()->setText(text);
    // A number in the text may have changed the value during setText, so it is read again.
    FDeviceValue = value();
  }
  NoteShownText();
}

QValidator::State TVolumeSpinEdit::validate(QString& input, int& pos) const {
  if (IsDeviceText(input)) return QValidator::Acceptable;
  if (input.size() > FMaxTextLength) return QValidator::Invalid;
  return QSpinBox::validate(input, pos);
}

void TVolumeSpinEdit::stepBy(int steps) {
  FDeviceText.reset();
  QSpinBox::stepBy(steps);
  NoteShownText();
}

// The base class rewrites its editor with signals blocked (on show, focus-out,
// Return, steps); comparing after every event catches those changes too.
bool TVolumeSpinEdit::event(QEvent* event) {
  const bool handled = QSpinBox::event(event);
  NoteShownText();
  return handled;
}

QString TVolumeSpinEdit::textFromValue(int value) const {
  if (FDeviceText && value == FDeviceValue) return *FDeviceText;
  return QSpinBox::textFromValue(value);
}

int TVolumeSpinEdit::valueFromText(const QString& text) const {
  if (IsDeviceText(text)) {
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    // "0100" gives 100, while "abc" or an empty text keeps the current value.
    return isNumber ? number : value();
  }
  return QSpinBox::valueFromText(text);
}

void TVolumeSpinEdit::EditorTextChanged() {
  if (!FSettingDeviceText) FDeviceText.reset();
  NoteShownText();
}

void TVolumeSpinEdit::ValueChanged() {
  if (!FSettingDeviceText && FDeviceText && value() != FDeviceValue) FDeviceText.reset();
  NoteShownText();
}

void TVolumeSpinEdit::NoteShownText() {
  const QString text = lineEdit()->text();
  if (text == FShownText) return;
  FShownText = text;
  emit ShownTextChanged(text);
}

}  // namespace kvl
