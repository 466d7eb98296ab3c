/*
 * Puts the usage and help texts together from what each command says about itself, in the order of
 * the list given. The full help begins with the same synopsis block that a usage error shows,
 * followed by the commands' own help and the notes that hold for them all.
 */
#include "Usage.h"

#include "exchange/DevicePassword.h"

namespace kvl::cli {

namespace {

std::string PasswordSources() {
  const std::string path = ConfigFilePath();
  // With an empty path the text names the places where the file would be looked for, so the
  // sentence around it still reads whole.
  const std::string file =
      path.empty() ? "the user's configuration file\n"
                     "kvl-configurator/kvl-configurator.ini under $XDG_CONFIG_HOME or\n"
                     "~/.config (neither XDG_CONFIG_HOME nor HOME is set now, so none is read)"
                   : path;
  return "The device password is taken from the environment variable KVL_DEVICE_PASSWORD,\n"
         "else the key DevicePassword of " +
         file +
         ",\n"
         "else the default. A configuration file that exists but cannot be used (a folder,\n"
         "unreadable, over 64 KiB, not UTF-8) is an error (exit status 2), never a silent\n"
         "fall-back to the default, since apply writes the password to the unit.\n"
         "Units with passwords of their own are listed in the password file\n"
         "(KVL_PASSWORD_FILE, else kvl-configurator/passwords beside the configuration\n"
         "file; mode 600): a target, blanks, the password, one entry a line. Every entry\n"
         "holding a unit's address is tried on it in file order, and apply writes back\n"
         "the one it accepted; the setting above is for the addresses no entry holds.\n";
}

}  // namespace

// The pointers are followed unchecked, so none may be null. An empty list leaves just the closing
// --help line, without the word "usage".
std::string UsageLine(const std::vector<TSubcommand*>& commands) {
  std::string usage;
  for (const TSubcommand* command : commands) {
    // Both prefixes are 14 characters wide, so the command names stand under each other.
    usage += (usage.empty() ? "usage: kvlctl " : "       kvlctl ") + command->Synopsis() + "\n";
  }
  return usage + "       kvlctl --help | --version\n";
}

std::string HelpText(const std::vector<TSubcommand*>& commands) {
  std::string help = UsageLine(commands) + "\nCommands and their options:\n";
  for (const TSubcommand* command : commands) help += command->Help() + "\n";
  // Each backslash to be shown is doubled in these literals: four in the source print as two.
  return help +
         "Output: NAME=VALUE lines escape the backslash, control characters and bytes that\n"
         "are not UTF-8 as \\\\, \\n, \\r, \\t and \\xHH, so that every value stays on its line;\n"
         "JSON output holds the exact text (a byte that is not UTF-8 as the character of\n"
         "its code).\n"
         "\n" +
         PasswordSources() +
         "\n"
         "Exit status: 0 done; 1 the device could not be read or written, or the output\n"
         "could not be written (the reason goes to standard error); 2 wrong usage, address\n"
         "or field, nothing was sent; 3 apply posted the settings but the device did not\n"
         "show them back.\n";
}

}  // namespace kvl::cli
