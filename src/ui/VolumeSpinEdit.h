#pragma once

#include <QSpinBox>
#include <QString>
#include <optional>

namespace kvl {

// A spin box that can show a text set by code exactly as given ("", "abc",
// "0100"), as the device sent it, and keeps it through show, focus-out and
// Return until the user edits or steps the value.
class TVolumeSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TVolumeSpinEdit(QWidget* parent = nullptr);

  // Shows `text` unchanged; a number in it also becomes the value.
  void SetDeviceText(const QString& text);
  // Limits what the user can type; texts set by code are never cut.
  void SetMaxTextLength(int length) { FMaxTextLength = length; }

  QValidator::State validate(QString& input, int& pos) const override;
  void stepBy(int steps) override;

 signals:
  // Raised on every change of the text shown, whoever made it.
  void ShownTextChanged(const QString& text);

 protected:
  bool event(QEvent* event) override;
  QString textFromValue(int value) const override;
  int valueFromText(const QString& text) const override;

 private:
  bool IsDeviceText(const QString& text) const { return FDeviceText && *FDeviceText == text; }
  void EditorTextChanged();
  void ValueChanged();
  void NoteShownText();

  std::optional<QString> FDeviceText;
  // The value while the device text is shown; another value ends the showing.
  int FDeviceValue = 0;
  bool FSettingDeviceText = false;
  int FMaxTextLength = 32767;
  QString FShownText;
};

}  // namespace kvl
