#pragma once

#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace kvl::cli {

// An error in the arguments, found after parsing.
struct TUsageError {
  std::string message;  // empty when there is none
  // Whether the synopsis follows the message; a message that already says
  // what the value must be stands alone.
  bool withUsage = true;
};

// One subcommand of kvlctl, in a file of its own. The parser binds its options
// to the object; Validate converts and checks what the parser took as text;
// Run does the work.
class TSubcommand {
 public:
  virtual ~TSubcommand() = default;

  virtual std::string Name() const = 0;
  // The synopsis, after "kvlctl ".
  virtual std::string Synopsis() const = 0;
  // Its part of --help: a line for the command, then its options.
  virtual std::string Help() const = 0;
  // Adds the options and arguments to the subcommand `app` of the parser.
  virtual void DefineOptions(CLI::App& app) = 0;
  virtual TUsageError Validate() = 0;
  // Returns the exit status.
  virtual int Run(std::ostream& out, std::ostream& err) = 0;
};

}  // namespace kvl::cli
