/*
 * Builds a modal dialog with a read-only, unwrapped text view above an OK button and sizes it to
 * the text. The constructor puts both widgets into the layout before it calls FittingSize, which
 * reads the button row and the margins back from that layout. The text is also kept in FText, so
 * that measuring and Text() do not depend on how the view stores it.
 */
#include "TextBox.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

namespace kvl {

TTextBox::TTextBox(QWidget* parent, const QString& text) : QDialog(parent), FText(text) {
  setModal(true);
  auto* view = new QPlainTextEdit(this);
  view->setObjectName(QStringLiteral("TextView"));
  view->setReadOnly(true);
  // Read-only text is selectable by mouse only unless told otherwise.
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  view->setLineWrapMode(QPlainTextEdit::NoWrap);
  view->setPlainText(text);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->setCenterButtons(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(view);
  layout->addWidget(buttons);
  resize(FittingSize(*view));
  // As in a message box, Enter closes it; Tab reaches the text.
  buttons->button(QDialogButtonBox::Ok)->setFocus();
}

// Large enough for the whole text where the screen allows it; the decorations
// of the window manager are counted as those of the parent window.
QSize TTextBox::FittingSize(const QPlainTextEdit& view) const {
  const QFontMetrics metrics(view.font());
  int textWidth = 0;
  const QStringList lines = FText.split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    // In a text with CRLF line ends each piece still carries its '\r', which must not count
    // towards the width.
    const QString shown = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
    textWidth = std::max(textWidth, metrics.horizontalAdvance(shown));
  }
  const int margins =
      2 * static_cast<int>(view.document()->documentMargin()) + 2 * view.frameWidth();
  // Room for the vertical scroll bar is set aside even when the text fits in height, so that a bar
  // appearing does not hide the end of the longest line.
  const int scrollBarExtent = view.verticalScrollBar()->sizeHint().width();
  const QSize textSize(textWidth + margins + scrollBarExtent,
                       static_cast<int>(lines.size()) * metrics.lineSpacing() + margins);
  // Item 1 is the button row: this relies on the order in which the constructor adds the widgets.
  QSize wanted = textSize +
                 QSize(0, layout()->itemAt(1)->sizeHint().height() + layout()->spacing()) +
                 QSize(layout()->contentsMargins().left() + layout()->contentsMargins().right(),
                       layout()->contentsMargins().top() + layout()->contentsMargins().bottom());
  wanted = wanted.expandedTo(QSize(240, 120));

  const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return wanted;
  QSize room = screen->availableGeometry().size();
  // Frame size less client size is what the decorations take: a parent of 800x630 around 800x600
  // leaves 30 pixels less height. The bound comes after the minimum of 240x120, so a small screen
  // wins.
  if (owner != nullptr) room -= owner->frameGeometry().size() - owner->geometry().size();
  return wanted.boundedTo(room);
}

void ShowTextBox(QWidget* parent, const QString& text) {
  TTextBox box(parent, text);
  box.exec();
}

}  // namespace kvl
