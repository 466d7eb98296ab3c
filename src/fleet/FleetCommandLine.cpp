#include "FleetCommandLine.h"

#include <QCommandLineParser>
#include <QStringList>

namespace kvl {

std::string FleetCommandLineUsage() {
  return "usage: kvl-fleet [TARGET...]\n"
         "Finds the КВЛ 500 IP units of a network and shows them in one table, to\n"
         "change several at once, save them to a file or apply a plan.\n"
         "  TARGET      put into the address field: A.B.C.D, A.B.C.D/N (16..32),\n"
         "              A.B.C.D-E.F.G.H, A.B.C.D-H or @FILE, as for kvlctl scan\n"
         "  --version   show the version\n"
         "  --help      show this text\n"
         "The device password is read as by kvl-configurator: KVL_DEVICE_PASSWORD,\n"
         "else DevicePassword in the configuration file, else the default.\n";
}

TFleetCommandLine ParseFleetCommandLine(const std::vector<std::string>& args) {
  QCommandLineParser parser;
  // The usage text is the program's own, also the source of its manual page.
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  QStringList arguments{QStringLiteral("kvl-fleet")};
  for (const std::string& arg : args) arguments << QString::fromLocal8Bit(arg);
  TFleetCommandLine result;
  if (!parser.parse(arguments)) {
    result.exitCode = 2;
    result.errors = "kvl-fleet: " + parser.errorText().toLocal8Bit().toStdString() + "\n" +
                    FleetCommandLineUsage();
  } else if (parser.isSet(help)) {
    result.exitCode = 0;
    result.out = FleetCommandLineUsage();
  } else if (parser.isSet(version)) {
    result.exitCode = 0;
    result.out = std::string("kvl-fleet ") + KVL_VERSION + "\n";
  } else {
    result.targets =
        parser.positionalArguments().join(QLatin1Char(' ')).toLocal8Bit().toStdString();
  }
  return result;
}

}  // namespace kvl
