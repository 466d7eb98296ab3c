// The fleet window's command line, read before any window exists.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include "fleet/FleetCommandLine.h"

namespace kvl {
namespace {

TEST(FleetCommandLine, AnswersOrTakesTheTargets) {
  struct TCase {
    std::vector<std::string> args;
    std::optional<int> exitCode;
    std::string out;
    std::string errorStart;
    std::string targets;
  };
  const std::vector<TCase> cases = {
      {{}, std::nullopt, "", "", ""},
      {{"--version"}, 0, std::string("kvl-fleet ") + KVL_VERSION + "\n", "", ""},
      {{"--help"}, 0, FleetCommandLineUsage(), "", ""},
      {{"10.0.0.0/24", "10.0.1.5,10.0.1.9"}, std::nullopt, "", "", "10.0.0.0/24 10.0.1.5,10.0.1.9"},
      {{"--", "-x"}, std::nullopt, "", "", "-x"},
      // Qt's own message, in the language of the catalogue installed in this
      // process (the program reads its command line before it installs one).
      {{"--jobs"},
       2,
       "",
       "kvl-fleet: " +
           QCoreApplication::translate("QCommandLineParser", "Unknown option '%1'.")
               .arg(QStringLiteral("jobs"))
               .toStdString() +
           "\nusage: kvl-fleet",
       ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const TFleetCommandLine line = ParseFleetCommandLine(c.args);
    EXPECT_EQ(line.exitCode, c.exitCode);
    EXPECT_EQ(line.out, c.out);
    EXPECT_EQ(line.errors.substr(0, c.errorStart.size()), c.errorStart);
    EXPECT_EQ(line.targets, c.targets);
  }
}

}  // namespace
}  // namespace kvl
