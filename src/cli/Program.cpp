/*
 * Carries one invocation from argument list to exit status. Dispatch parses, answers usage errors,
 * help and version itself, and otherwise hands both streams to the chosen subcommand. RunKvlctl
 * wraps it, so the flush and stream test after it hold for each path that returns normally, and a
 * command need not check its own writes to out.
 */
#include "Program.h"

#include <new>

#include "ExitCodes.h"
#include "KvlctlCommandLine.h"
#include "Usage.h"
#include "common/TextEscape.h"

namespace kvl::cli {

namespace {

int Dispatch(const std::vector<std::string>& args, const std::vector<TSubcommand*>& commands,
             std::ostream& out, std::ostream& err) {
  TKvlctlCommandLine line;
  const TUsageError error = ParseCommandLine(args, commands, line);
  if (!error.message.empty()) {
    err << "kvlctl: " << EscapeText(error.message) << "\n";
    if (error.withUsage) err << UsageLine(commands);
    return kExitUsage;
  }
  switch (line.action) {
    case TKvlctlCommandLine::TAction::Help:
      out << HelpText(commands);
      return kExitOk;
    case TKvlctlCommandLine::TAction::Version:
      out << "kvlctl " KVL_VERSION "\n";
      return kExitOk;
    case TKvlctlCommandLine::TAction::Run:
      break;
  }
  return line.command->Run(out, err);
}

}  // namespace

int RunKvlctl(const std::vector<std::string>& args, const std::vector<TSubcommand*>& commands,
              std::ostream& out, std::ostream& err) {
  int status = kExitOk;
  try {
    status = Dispatch(args, commands, out, err);
  } catch (const std::bad_alloc&) {
    err << "kvlctl: out of memory\n" << std::flush;
    return kExitDeviceFailure;
  }
  out.flush();
  // A failed write leaves the stream in a failed state, so this one test also covers earlier
  // writes. It overrides the status the command returned.
  if (!out) {
    err << "kvlctl: cannot write to standard output\n" << std::flush;
    return kExitDeviceFailure;
  }
  return status;
}

}  // namespace kvl::cli
