/*
 * Reads the change journal and prints the matching entries, as a table or as a JSON array.
 * Validate turns the raw option texts into FQuery while the parser's options still exist; Run then
 * uses only that query, the journal path and FJson. Run hands the journal a visitor that collects
 * one entry at a time, and the output is written after the last one, so a read that fails midway
 * prints nothing but the error.
 */
#include "HistoryCommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>

#include "ApplyCommand.h"
#include "ExitCodes.h"
#include "ParamOutput.h"
#include "TextTable.h"
#include "address/Ipv4Address.h"
#include "common/TextChars.h"
#include "common/TextEscape.h"

namespace kvl::cli {

namespace {

// More would not fit any terminal or file a person reads; scripts page with
// --since.
constexpr std::size_t kMaxLimit = 100'000'000;

// An absent record becomes null rather than a missing key, so scripts find before, wanted and
// after in every object.
nlohmann::ordered_json RecordOrNull(const std::optional<TSettingsRecord>& record) {
  return record ? RecordJson(*record) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// For people reading the table; JournalEntryJson writes the stored status instead, so scripts see
// the journal's own word.
std::string ShownStatus(const std::string& status) {
  return status == kPendingStatus ? "outcome unknown" : status;
}

// The ordered type keeps the keys in the order they are set here, which is the order of the
// output. An empty batch or device_after and an undoes of 0 mean "none" and become null.
nlohmann::ordered_json JournalEntryJson(const TJournalEntry& entry) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["id"] = entry.id;
  json["time"] = entry.time;
  json["program"] = JsonText(entry.program);
  json["batch"] = entry.batch.empty() ? nlohmann::ordered_json(nullptr) : JsonText(entry.batch);
  json["device"] = JsonText(entry.device);
  json["device_after"] =
      entry.deviceAfter.empty() ? nlohmann::ordered_json(nullptr) : JsonText(entry.deviceAfter);
  json["kind"] = JsonText(entry.kind);
  json["status"] = JsonText(entry.status);
  json["reason"] = JsonText(entry.reason);
  json["changes"] = ChangesJson(entry.changes);
  json["before"] = RecordOrNull(entry.before);
  json["wanted"] = RecordOrNull(entry.wanted);
  json["after"] = RecordOrNull(entry.after);
  json["undoes"] =
      entry.undoes == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(entry.undoes);
  return json;
}

std::string THistoryCommand::Synopsis() const {
  return "history [DEVICE...] [--batch ID] [--since TIME] [--limit N] [--json]\n"
         "             [--journal FILE]";
}

std::string THistoryCommand::Help() const {
  return "  history [DEVICE...] the changes of the journal, newest first, one line each:\n"
         "                      id, time (UTC), program, batch, device (OLD -> NEW when\n"
         "                      the change moved it), status (\"outcome unknown\" when the\n"
         "                      program ended before the unit was read back) and the\n"
         "                      changed fields. With DEVICE, that unit's changes, followed\n"
         "                      across its renumberings\n"
         "  --batch ID          the changes of one plan or bulk change\n"
         "  --since TIME        changes at or after a UTC time: 2026-12-17,\n"
         "                      2026-12-17T13:25 or 2026-12-17T13:25:01\n"
         "  --limit N           the newest N changes only\n"
         "  --json              print a JSON array of objects: id, time, program, batch,\n"
         "                      device, device_after, kind, status (pending for an\n"
         "                      outcome unknown), reason, changes (field, from, to),\n"
         "                      before, wanted, after (records), undoes\n" +
         JournalOptionsHelp(false);
}

void THistoryCommand::DefineOptions(CLI::App& app) {
  app.add_option("DEVICE", FDevices);
  // FBatch and FSince are kept because Validate asks them whether the option was given; the bound
  // text alone cannot tell "--batch ''" from no --batch.
  FBatch = app.add_option("--batch", FBatchText)
               ->type_name("an ID")
               ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  FSince = app.add_option("--since", FSinceText)
               ->type_name("a TIME")
               ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Zero is refused here, so in Validate FLimit is 0 exactly when --limit was not given.
  AddCountOption(app, "--limit", 1, kMaxLimit, FLimit);
  AddFlagOption(app, "--json", FJson);
  FJournal.Define(app);
}

TUsageError THistoryCommand::Validate() {
  if (TUsageError error = FJournal.Validate(); !error.message.empty()) return error;
  if (FJournal.Disabled()) return {"history reads the journal: --no-journal does not go with it"};
  FQuery = TJournalQuery{};
  for (const std::string& device : FDevices) {
    // The test comes first because the line after it dereferences the result of AddressValue.
    // Converting to a number and back gives each device one spelling.
    if (!IsHostIpAddress(device)) return {"device \"" + device + "\" is no host address", false};
    FQuery.devices.push_back(AddressText(*AddressValue(device)));
  }
  if (FBatch->count() > 0) {
    if (FBatchText.empty()) return {"--batch needs an ID"};
    FQuery.batch = FBatchText;
  }
  if (FSince->count() > 0) {
    const std::optional<std::string> since = JournalTimeOf(FSinceText);
    if (!since) {
      return {"--since wants a UTC time such as 2026-12-17 or 2026-12-17T13:25, not \"" +
                  FSinceText + "\"",
              false};
    }
    FQuery.since = *since;
  }
  FQuery.limit = FLimit;
  // JSON prints the records before, wanted and after; the table does not, so the query asks for
  // them only with --json.
  FQuery.records = FJson;
  return {};
}

int THistoryCommand::Run(std::ostream& out, std::ostream& err) {
  std::unique_ptr<TChangeJournal> journal;
  std::string error;
  // A journal file that does not exist yet is an empty history, not an error: `journal` stays
  // null, the output is [] with --json and nothing otherwise, and the status is 0.
  if (std::filesystem::exists(FJournal.Path())) {
    journal = TChangeJournal::Open(FJournal.Path(), TJournalAccess::Read, error);
    if (!journal) {
      err << "kvlctl: " << EscapeText(error) << "\n";
      return kExitDeviceFailure;
    }
  }
  // Each entry goes into the output as it is read: a journal of any size is
  // never held whole.
  std::function<bool(const TJournalEntry&)> visit;
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  // Seven columns: the headings and each entry must add exactly seven cells, in the same order.
  TTextTable table(7);
  std::size_t rows = 0;
  std::string device;
  std::string changes;
  if (FJson) {
    visit = [&array](const TJournalEntry& entry) {
      array.push_back(JournalEntryJson(entry));
      return true;
    };
  } else {
    for (const char* heading : {"id", "time", "program", "batch", "device", "status", "changes"}) {
      table.Add(heading);
    }
    visit = [&](const TJournalEntry& entry) {
      ++rows;
      char id[24];
      // to_chars writes no terminating zero, so the length comes from the returned pointer; 24
      // characters hold any 64-bit number, which takes at most 20.
      table.Add(std::string_view(id, std::to_chars(id, id + sizeof id, entry.id).ptr - id));
      table.Add(entry.time);
      table.Add(entry.program);
      table.Add(entry.batch);
      device.clear();
      AppendDeviceText(device, entry);
      table.Add(device);
      table.Add(ShownStatus(entry.status));
      changes.clear();
      AppendChangeLines(changes, entry.changes);
      table.Add(changes);
      return true;
    };
  }
  if (journal && !journal->Each(FQuery, visit, error)) {
    err << "kvlctl: " << EscapeText(error) << "\n";
    return kExitDeviceFailure;
  }
  if (FJson) {
    WriteJson(out, array);
  } else if (rows > 0) {
    table.Write(out);
  }
  return kExitOk;
}

}  // namespace kvl::cli
