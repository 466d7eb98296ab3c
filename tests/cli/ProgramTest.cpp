/*
 * Runs kvlctl's entry point inside the test process, with a scripted subcommand and the test's own
 * streams, to check how a run ends when memory or output fails. Both failures must give exit code
 * 1 and one message on the error stream, and a run without them must leave that stream empty.
 */
#include "cli/Program.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace kvl::cli {
namespace {

// A subcommand that runs as told.
class TScriptedCommand : public TSubcommand {
 public:
  explicit TScriptedCommand(bool exhaustMemory) : FExhaustMemory(exhaustMemory) {}
  std::string Name() const override { return "try"; }
  std::string Synopsis() const override { return "try"; }
  std::string Help() const override { return "  try\n"; }
  void DefineOptions(CLI::App&) override {}
  TUsageError Validate() override { return {}; }
  int Run(std::ostream& out, std::ostream&) override {
    out << "result\n";
    // Thrown after the result line is written, so the failure comes in the middle of a run.
    if (FExhaustMemory) throw std::bad_alloc();
    return 0;
  }

 private:
  bool FExhaustMemory;
};

// Standard output on a full disk: every write fails.
class TFullBuffer : public std::streambuf {
 protected:
  // Both overrides report failure by their return value alone; the ostream above them turns it
  // into its error state and, by default, throws nothing.
  int overflow(int) override { return traits_type::eof(); }
  std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(Program, OutOfMemoryAndFailedOutputEndInOneMessage) {
  TScriptedCommand exhausting(true);
  std::ostringstream out, err;
  EXPECT_EQ(RunKvlctl({"try"}, {&exhausting}, out, err), 1);
  EXPECT_EQ(err.str(), "kvlctl: out of memory\n");

  TScriptedCommand fine(false);
  TFullBuffer full;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"try"}, {"--help"}, {"--version"}}) {
    SCOPED_TRACE(args.front());
    // The error state stays with a stream object, so each run gets a new one; the buffer can be
    // shared.
    std::ostream fullOut(&full);
    std::ostringstream errors;
    EXPECT_EQ(RunKvlctl(args, {&fine}, fullOut, errors), 1);
    EXPECT_EQ(errors.str(), "kvlctl: cannot write to standard output\n");
  }

  std::ostringstream done, quiet;
  EXPECT_EQ(RunKvlctl({"try"}, {&fine}, done, quiet), 0);
  EXPECT_EQ(done.str(), "result\n");
  EXPECT_EQ(quiet.str(), "");
}

}  // namespace
}  // namespace kvl::cli
