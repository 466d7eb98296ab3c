/*
 * Turns the arguments into a result for the caller to act on; nothing here prints or exits. A
 * parse error comes first and gives status 2, then help, then version, both with status 0.
 * Otherwise the operands are returned and exitCode stays unset, which tells the caller to go on.
 */
#include "WindowCommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

namespace kvl {

TWindowCommandLine ParseWindowCommandLine(const std::string& program, const std::string& usage,
                                          const std::vector<std::string>& args) {
  QCommandLineParser parser;
  // The usage text is the program's own, also the source of its manual page.
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  // The parser takes the first element for the program name; without it the first real argument
  // would be skipped.
  QStringList arguments{QString::fromStdString(program)};
  for (const std::string& arg : args) arguments << QString::fromLocal8Bit(arg);
  TWindowCommandLine line;
  if (!parser.parse(arguments)) {
    RefuseCommandLine(line, program, usage, parser.errorText().toLocal8Bit().toStdString());
  } else if (parser.isSet(help)) {
    line.exitCode = 0;
    line.out = usage;
  } else if (parser.isSet(version)) {
    line.exitCode = 0;
    line.out = program + " " + KVL_VERSION + "\n";
  } else {
    for (const QString& operand : parser.positionalArguments()) {
      line.operands.push_back(operand.toLocal8Bit().toStdString());
    }
  }
  return line;
}

void RefuseCommandLine(TWindowCommandLine& line, const std::string& program,
                       const std::string& usage, const std::string& reason) {
  line.exitCode = 2;
  line.errors = program + ": " + reason + "\n" + usage;
}

}  // namespace kvl
