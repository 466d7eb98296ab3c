/*
 * Turns the command line of apply into a change of one unit or a plan for many, and the result
 * into lines or JSON and an exit status. The parser fills the members bound in DefineOptions;
 * Validate then checks how the options go together and builds the field list or completes the
 * plan's options. Run relies on what Validate stored, so the order is define, parse, validate,
 * run. One unit goes through TChangeRun and is reported here, while a plan is handed to RunPlan,
 * whose return value becomes the exit status.
 */
#include "ApplyCommand.h"

#include <CLI/CLI.hpp>

#include "ExitCodes.h"
#include "FleetArguments.h"
#include "ParamOutput.h"
#include "RecordFile.h"
#include "address/Ipv4Address.h"
#include "apply/ApplyText.h"
#include "change/ChangeRun.h"
#include "common/TextEscape.h"
#include "settings/GivenFields.h"
#include "settings/RecordCheck.h"

namespace kvl::cli {

// Keeps the order of the changes. Starting from an array makes an empty list come out as [] and
// not as null. A null value marks a withheld password, which a reader can tell from an empty text.
nlohmann::ordered_json ChangesJson(const std::vector<TFieldChange>& changes) {
  nlohmann::ordered_json json = nlohmann::ordered_json::array();
  for (const TFieldChange& change : changes) {
    // A password change keeps neither value.
    if (IsPasswordChangeMark(change)) {
      json.push_back({{"field", JsonText(change.field)}, {"from", nullptr}, {"to", nullptr}});
      continue;
    }
    json.push_back({{"field", JsonText(change.field)},
                    {"from", JsonText(change.from)},
                    {"to", JsonText(change.to)}});
  }
  return json;
}

// The ordered JSON type writes the keys in the order they are added here. Every key but "posted"
// is present whatever the outcome, so a reader need not test for them.
nlohmann::ordered_json ApplyResultJson(const TApplyResult& result) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["device"] = JsonText(result.device);
  json["status"] = std::string(ApplyStatusName(result.Status()));
  json["reason"] = JsonText(result.reason);
  json["changes"] = ChangesJson(result.changes);
  nlohmann::ordered_json mismatches = nlohmann::ordered_json::array();
  for (const TFieldMismatch& m : result.mismatches) {
    mismatches.push_back(
        {{"name", JsonText(m.name)}, {"wanted", JsonText(m.wanted)}, {"got", JsonText(m.got)}});
  }
  json["mismatches"] = std::move(mismatches);
  // Null when the result holds no record; the key stays.
  json["settings"] = result.settings ? RecordJson(*result.settings) : nullptr;
  // Only a dry run has this key, and it is written even when the list of lines is empty.
  if (result.outcome == TApplyOutcome::DryRun) {
    nlohmann::ordered_json posted = nlohmann::ordered_json::array();
    for (const TSettingsField& line : result.postedLines) {
      posted.push_back({{"name", JsonText(line.name)}, {"value", JsonText(line.value)}});
    }
    json["posted"] = std::move(posted);
  }
  return json;
}

namespace {

// The result, and what differs, go to standard output; an error that kept the
// settings from the unit goes to standard error, naming the unit.
void WriteResultLines(const TApplyResult& result, std::ostream& out, std::ostream& err) {
  // Written for every outcome before the switch, so standard output can hold change lines although
  // the error itself goes to standard error.
  for (const TFieldChange& change : result.changes) out << EscapeText(ChangeLine(change)) << "\n";
  switch (result.outcome) {
    case TApplyOutcome::DryRun:
      WriteFieldLines(out, result.postedLines);
      return;
    case TApplyOutcome::Verified:
    case TApplyOutcome::NotVerified:
    case TApplyOutcome::NotVerifiedDhcp:
    case TApplyOutcome::NotVerifiedOutOfReach:
    case TApplyOutcome::NoAnswer:
      out << EscapeText(result.reason) << "\n";
      return;
    // Prints the bare status name; the reason is not shown in this form.
    case TApplyOutcome::Unchanged:
      out << ApplyStatusName(result.Status()) << "\n";
      return;
    case TApplyOutcome::Mismatch:
      out << EscapeText(result.reason) << "\n";
      for (const TFieldMismatch& m : result.mismatches) {
        out << EscapeText(MismatchText(m, TLanguage::English)) << "\n";
      }
      return;
    // Refusals and failures, and any outcome not named above, are reported as errors of the
    // device.
    default:
      WriteDeviceError(err, result.device, result.reason);
      return;
  }
}

}  // namespace

// Scripts depend on this grouping. An apply that was left unverified counts as success, while a
// unit that gave no answer or shows other values gets a status of its own.
int ApplyExitStatus(TApplyOutcome outcome) {
  switch (outcome) {
    case TApplyOutcome::Verified:
    case TApplyOutcome::DryRun:
    case TApplyOutcome::NotVerified:
    case TApplyOutcome::NotVerifiedDhcp:
    case TApplyOutcome::NotVerifiedOutOfReach:
    case TApplyOutcome::Unchanged:
      return kExitOk;
    case TApplyOutcome::NoAnswer:
    case TApplyOutcome::Mismatch:
      return kExitNotVerified;
    // Refusals share the status of a usage error, which the help text gives as exit 2 for a
    // refused ip.
    case TApplyOutcome::KindDiffers:
    case TApplyOutcome::NotOfKind:
    case TApplyOutcome::RuleBroken:
    case TApplyOutcome::AddressRefused:
    case TApplyOutcome::StateChanged:
      return kExitUsage;
    // An outcome added later counts as a device failure until it is listed above.
    default:
      return kExitDeviceFailure;
  }
}

// Written by hand: an option added in DefineOptions has to be added here and in Help too.
std::string TApplyCommand::Synopsis() const {
  return "apply ADDRESS [--set NAME=VALUE]... [--from FILE] [--dry-run] [--force]\n"
         "             [--no-verify] [--verify-wait SECONDS] [--json] [--timeout SECONDS]\n"
         "             [--max-time SECONDS] [--journal FILE | --no-journal]\n"
         "       kvlctl apply --plan FILE [--jobs N] [--dry-run] [--force] [--no-verify]\n"
         "             [--verify-wait SECONDS] [--json] [--timeout SECONDS]\n"
         "             [--max-time SECONDS] [--journal FILE | --no-journal]";
}

// The field list is built from SettingsFieldNames, so a new field shows up by itself. The rest is
// fixed text: the defaults of 16 jobs and 60 seconds and the limit of 3600 are typed in, and must
// follow the constants DefineOptions uses.
std::string TApplyCommand::Help() const {
  std::string fields;
  for (std::string_view name : SettingsFieldNames()) {
    // Left out because Validate refuses to set it.
    if (name == kFieldKind) continue;
    std::string line = "                        " + std::string(name);
    // Pads to column 40 but always leaves at least one space: a line of 30 characters grows to 40,
    // one of 45 to 46.
    line.resize(std::max<std::size_t>(line.size() + 1, 40), ' ');
    fields += line + FieldValuesText(name) + "\n";
  }
  return "  apply ADDRESS       read the device, put the given fields over its settings\n"
         "                      record (fields not given keep the device's values), check\n"
         "                      them, post the settings as the window's Apply does, then\n"
         "                      read the device back (at its new ip when that changed) and\n"
         "                      compare with the values asked for; prints a line per\n"
         "                      changed field (NAME: OLD -> NEW), then \"verified\", or the\n"
         "                      result and one line per field that differs (NAME: wanted\n"
         "                      X, unit has Y) on standard output. A value the unit could\n"
         "                      not show as given is refused before the post. A unit that\n"
         "                      already holds every value is not posted to (a post\n"
         "                      restarts it): \"unchanged\", exit 0. Each post is recorded\n"
         "                      in the journal (see history and undo). A new ip is refused\n"
         "                      (exit 2, nothing posted) when a device answers there, or\n"
         "                      when the unit is on one of this computer's networks and\n"
         "                      the new ip on none of them\n"
         "  --set NAME=VALUE    a field to change; may be repeated; the fields and values:\n" +
         fields +
         "  --from FILE         the fields of a record file as show --json writes it\n"
         "                      (backup: show --json ADDRESS > unit.json; restore: apply\n"
         "                      ADDRESS --from unit.json); --set fields go over it\n"
         "  --plan FILE         instead of one ADDRESS, apply every row of a plan: CSV or\n"
         "                      JSON as scan --csv or scan --json writes it; each row names\n"
         "                      a device, an empty cell keeps the unit's value, kind is\n"
         "                      checked, status and reason are ignored. The whole plan is\n"
         "                      checked first (unknown columns, values, rules among a\n"
         "                      row's fields, a device named twice, the same static ip\n"
         "                      twice, a new ip that is another row's device, in use, or\n"
         "                      off this computer's networks): the first 100 problems are\n"
         "                      listed with their rows and nothing is sent (exit 2). Prints\n"
         "                      a line per row (device, status, reason) and the totals;\n"
         "                      exits 0 when every row is verified, unverified or\n"
         "                      unchanged, 1 when any failed or was refused, else 3. The\n"
         "                      report names the batch id of the plan's changes (undo\n"
         "                      --batch ID)\n"
         "  --jobs N            with --plan: apply at most N units at once: 1 to " +
         std::to_string(kMaxJobs) +
         "\n"
         "                      (default 16)\n"
         "  --dry-run           print the form lines that would be posted, password values\n"
         "                      as ***, and send nothing (with --plan: DEVICE NAME=VALUE)\n"
         "  --force             post to a unit that already holds the values, and move a\n"
         "                      unit to an address in use or off this computer's networks\n"
         "                      (such a unit is posted to at its current address and not\n"
         "                      read back: unverified)\n"
         "  --no-verify         do not read the device back\n"
         "  --verify-wait SECONDS\n"
         "                      how long a device restarting after the post may take to\n"
         "                      answer again, read every 0.5 s: 0 to 3600 (default 60)\n" +
         DeviceOptionsHelp(
             "print one JSON object: device, status (verified, unverified,\n"
             "                      mismatch, failed, refused, unchanged), reason, changes\n"
             "                      (field, from, to), mismatches (name, wanted, got) and\n"
             "                      settings (the record read back)") +
         JournalOptionsHelp(true);
}

// Binds options to members, so this object must outlive the parse. The option pointers kept here
// let Validate ask how often an option was given, which the bound values cannot tell.
void TApplyCommand::DefineOptions(CLI::App& app) {
  FBinding.Define(app, FArgs);
  // A CLI11 option bound to a list takes several arguments by default; without this, the ADDRESS
  // after "--set NAME=VALUE" would be swallowed as another setting.
  app.add_option("--set", FSets)->type_name("NAME=VALUE")->allow_extra_args(false);
  // Taking the last value keeps the parser from rejecting a repeated --from itself; Validate sees
  // the count and answers with its own message. --plan works the same way.
  FFrom = app.add_option("--from", FFromPath)
              ->type_name("a FILE")
              ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  AddFlagOption(app, "--dry-run", FOptions.dryRun);
  AddFlagOption(app, "--no-verify", FNoVerify);
  // The default is stored before the option is bound, so it stands when --verify-wait is not
  // given.
  FOptions.verifyWait = kDefaultVerifyWait;
  AddSecondsOption(app, "--verify-wait", std::chrono::milliseconds(0), kMaxVerifyWait, "60",
                   FOptions.verifyWait);
  FPlan = app.add_option("--plan", FPlanRun.path)
              ->type_name("a FILE")
              ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  FPlanRun.jobs = kDefaultPlanJobs;
  FJobs = AddJobsOption(app, FPlanRun.jobs);
  AddFlagOption(app, "--force", FOptions.force);
  FJournal.Define(app);
}

// Returns the first problem found; an empty message means the options are accepted. Conflicts
// between options are settled before the record file is read, so a wrong command line is reported
// without touching the file.
TUsageError TApplyCommand::Validate() {
  const bool plan = FPlan->count() > 0;
  // Run chooses between plan and single unit by this flag alone.
  FPlanGiven = plan;
  if (FPlan->count() > 1) return {"--plan is given more than once: give one plan", false};
  if (FFrom->count() > 1) return {"--from is given more than once: give one record file", false};
  if (plan && FBinding.HasAddress()) return {"apply takes an ADDRESS or --plan FILE, not both"};
  if (plan && (FFrom->count() > 0 || !FSets.empty())) {
    return {"--set and --from do not go with --plan: the plan gives the fields"};
  }
  // Asks for the count because the number of jobs holds its default even when the option was not
  // given.
  if (!plan && FJobs->count() > 0) return {"--jobs goes with --plan only"};
  // Skipped for a plan, which has no ADDRESS to check.
  if (!plan) {
    if (TUsageError error = FBinding.Validate(Name()); !error.message.empty()) return error;
  }
  if (TUsageError journalError = FJournal.Validate(); !journalError.message.empty()) {
    return journalError;
  }
  // Set before the plan branch, since FPlanRun.apply takes a copy of FOptions there and would miss
  // anything stored later. The passwords are not in that copy: Run resolves them for a single unit
  // only.
  FOptions.exchange = FArgs.ExchangeOptions();
  FOptions.verify = !FNoVerify;

  if (plan) {
    FPlanRun.json = FArgs.json;
    FPlanRun.journal = FJournal;
    FPlanRun.apply = FOptions;
    return {};
  }

  // Starts empty, so nothing from an earlier call is left among the fields.
  FFields.clear();
  if (FFrom->count() > 0) {
    if (std::string error = ReadRecordFile(FFromPath, FFields); !error.empty()) {
      return {std::move(error), false};
    }
  }
  // Checked apart from the --set fields so that the message can name the file as the source. A
  // kind field is not turned away by name here, as it is for --set.
  for (const TSettingsField& field : FFields) {
    if (std::string error = CheckFieldValue(field.name, field.value); !error.empty()) {
      return {"in the record file: " + error, false};
    }
  }
  for (const std::string& set : FSets) {
    // Splits at the first equals sign, so a value may contain more of them: NAME=a=b gives the
    // value "a=b", and NAME= gives an empty value.
    const std::size_t equals = set.find('=');
    if (equals == std::string::npos) {
      return {"--set wants NAME=VALUE, not \"" + set + "\""};
    }
    TSettingsField field{set.substr(0, equals), set.substr(equals + 1)};
    // Comes before the value check, so even a valid kind is refused, and with this message.
    if (field.name == kFieldKind) {
      return {"kind: cannot be set, it is the kind of the unit", false};
    }
    if (std::string error = CheckFieldValue(field.name, field.value); !error.empty()) {
      return {std::move(error), false};
    }
    // Goes behind the fields of the file without removing one of the same name. The list may thus
    // hold a name twice, and --set overrides the file only as long as the later entry counts.
    FFields.push_back(std::move(field));
  }
  // What the fields break among themselves is refused before the unit is read.
  if (std::string error = CheckGivenTogether(FFields); !error.empty())
    return {std::move(error), false};
  return {};
}

// Needs a successful Validate first, which leaves the plan flag, the options and the fields ready.
int TApplyCommand::Run(std::ostream& out, std::ostream& err) {
  if (FPlanGiven) return RunPlan(FPlanRun, out, err);
  // Nothing is sent to a malformed address; the error names it as given and ends as a usage error.
  if (!IsHostIpAddress(FArgs.address)) {
    WriteDeviceError(err, FArgs.address, kBadAddressMessage);
    return kExitUsage;
  }
  std::optional<TDevicePasswords> passwords = ResolvePasswords(err);
  if (!passwords) return kExitUsage;
  // Must happen before FOptions is copied into the run's options below, or the run would start
  // without the passwords.
  FOptions.passwords = std::move(*passwords);
  TChangeRunOptions options;
  options.program = "kvlctl apply";
  options.journalPath = FJournal.ForChanges();
  options.apply = FOptions;
  TChangeRun run(std::move(options));
  // A list with a single entry, the address and its fields, so the one result is at the front.
  const TApplyRunResult ran = run.Apply({{FArgs.address, FFields}});
  // Has to be handled before front() is called, which needs a list that is not empty.
  if (ran.refusal == TRunRefusal::JournalUnusable) {
    WriteJournalUnusable(err, ran.journalError);
    return kExitDeviceFailure;
  }
  const TApplyResult& result = ran.units.front();
  // With --json a failure also goes to standard output, in status and reason, and nothing is
  // written to standard error at this point.
  if (FArgs.json) {
    WriteJson(out, ApplyResultJson(result));
  } else {
    WriteResultLines(result, out, err);
  }
  // The exit status depends on the outcome alone, so it is the same for lines and JSON.
  return ApplyExitStatus(result.outcome);
}

}  // namespace kvl::cli
