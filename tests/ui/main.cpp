#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

#include "TestPassword.h"
#include "exchange/HttpExchange.h"
#include "ui/KvlApplication.h"

int main(int argc, char** argv) {
  using namespace kvl;
  // Test discovery runs the binary without CTest's environment: no display needed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // A fixed password, so that a user's own configuration cannot change what is posted.
  setenv("KVL_DEVICE_PASSWORD", kvl::test::kTestPassword, 1);
  // The password file of the user running the tests is never read.
  setenv("XDG_CONFIG_HOME", "/nonexistent/kvl-window-tests", 1);
  unsetenv("KVL_PASSWORD_FILE");
  TApplication app(argc, argv);
  // The window journals its changes: into a journal of this run, never the
  // user's own.
  const QTemporaryDir journalDir;
  if (!journalDir.isValid()) return 1;
  setenv("KVL_JOURNAL", journalDir.filePath("journal.sqlite3").toLocal8Bit().constData(), 1);
  kvl::THttpLibrary httpLibrary;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
