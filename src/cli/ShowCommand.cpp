/*
 * Reads one device and prints its settings record as lines or as JSON. Run checks the address,
 * resolves the passwords, reads with the one for this address, and prints only after a successful
 * read. Help takes the field names from SettingsFieldNames(), so a new field appears there by
 * itself, and HelpColumn wraps the growing list.
 */
#include "ShowCommand.h"

#include <algorithm>

#include "ExitCodes.h"
#include "ParamOutput.h"
#include "address/Ipv4Address.h"
#include "apply/RecordReading.h"

namespace kvl::cli {

std::string TShowCommand::Synopsis() const {
  return "show [--json] [--timeout SECONDS] [--max-time SECONDS] ADDRESS";
}

namespace {

// The words filled into lines of the help's description column.
std::string HelpColumn(const std::string& words) {
  // A word joins the line while indent, line, one space and word make at most 80 columns. After 50
  // characters a word of 7 still fits (22 + 50 + 1 + 7 = 80), while one of 8 starts a new line.
  // Lengths are in bytes, so this suits ASCII text.
  constexpr std::size_t kIndent = 22;
  constexpr std::size_t kWidth = 80;
  const std::string indent(kIndent, ' ');
  std::string text;
  std::string line;
  std::size_t start = 0;
  while (start < words.size()) {
    // For the last word find gives npos, which min turns into the end of the text; start then
    // passes the end and the loop stops.
    const std::size_t end = std::min(words.find(' ', start), words.size());
    const std::string word = words.substr(start, end - start);
    // The test for an empty line lets a word wider than the column stand on a line of its own,
    // without a blank line before it.
    if (!line.empty() && kIndent + line.size() + 1 + word.size() > kWidth) {
      text += indent + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  // The last line is still pending here, as the loop adds a line only when the next word does not
  // fit.
  return text + indent + line + "\n";
}

}  // namespace

std::string TShowCommand::Help() const {
  std::string fields;
  for (std::string_view name : SettingsFieldNames())
    fields += (fields.empty() ? "" : ", ") + std::string(name);
  return "  show ADDRESS        read the device as read does and print its settings record,\n" +
         HelpColumn("one NAME=VALUE line per field in this order: " + fields +
                    " (the fields of the device's kind only; kind alone when it is unknown)") +
         DeviceOptionsHelp("print one JSON object instead, as apply --from reads it");
}

void TShowCommand::DefineOptions(CLI::App& app) {
  FBinding.Define(app, FArgs);
}

TUsageError TShowCommand::Validate() {
  return FBinding.Validate(Name());
}

int TShowCommand::Run(std::ostream& out, std::ostream& err) {
  if (!IsHostIpAddress(FArgs.address)) {
    WriteDeviceError(err, FArgs.address, kBadAddressMessage);
    return kExitUsage;
  }
  const std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
  if (!passwords) return kExitUsage;
  TUnitSettings unit;
  std::string message;
  if (ReadSettingsRecord(FArgs.address, passwords->For(FArgs.address), unit, message,
                         FArgs.ExchangeOptions()) != TRecordRead::Read) {
    WriteDeviceError(err, FArgs.address, message);
    return kExitDeviceFailure;
  }
  if (FArgs.json) {
    WriteJson(out, RecordJson(unit.record));
  } else {
    WriteFieldLines(out, unit.record.Fields());
  }
  return kExitOk;
}

}  // namespace kvl::cli
