#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Qt texts in GoogleTest's messages, as UTF-8.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& texts, std::ostream* os) {
  *os << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}
