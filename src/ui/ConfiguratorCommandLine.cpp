#include "ConfiguratorCommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

namespace kvl {

namespace {

TConfiguratorCommandLine Refused(const std::string& reason) {
  TConfiguratorCommandLine result;
  result.exitCode = 2;
  result.errors = "kvl-configurator: " + reason + "\n" + CommandLineUsage();
  return result;
}

TConfiguratorCommandLine Printed(const std::string& text) {
  TConfiguratorCommandLine result;
  result.exitCode = 0;
  result.out = text;
  return result;
}

}  // namespace

std::string CommandLineUsage() {
  return "usage: kvl-configurator [ADDRESS]\n"
         "  ADDRESS     a unit to connect to at once, as if its IPv4 address had been\n"
         "              typed into the address box and Enter pressed\n"
         "  --version   show the version\n"
         "  --help      show this text\n";
}

TConfiguratorCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  QCommandLineParser parser;
  // The usage text is the program's own, also the source of its manual page.
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  QStringList arguments{QStringLiteral("kvl-configurator")};
  for (const std::string& arg : args) arguments << QString::fromLocal8Bit(arg);
  if (!parser.parse(arguments)) return Refused(parser.errorText().toLocal8Bit().toStdString());
  if (parser.isSet(help)) return Printed(CommandLineUsage());
  if (parser.isSet(version)) return Printed(std::string("kvl-configurator ") + KVL_VERSION + "\n");
  const QStringList addresses = parser.positionalArguments();
  TConfiguratorCommandLine result;
  if (addresses.size() > 1) {
    return Refused("one address at most, not also \"" + addresses[1].toLocal8Bit().toStdString() +
                   "\"");
  }
  if (!addresses.isEmpty()) result.address = addresses.front().toLocal8Bit().toStdString();
  return result;
}

}  // namespace kvl
