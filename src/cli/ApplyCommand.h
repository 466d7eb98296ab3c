#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "DeviceArguments.h"
#include "JournalArguments.h"
#include "KvlctlCommandLine.h"
#include "PlanRun.h"
#include "Subcommand.h"
#include "apply/ApplyVerify.h"

namespace CLI {
class Option;
}

namespace kvl::cli {

inline constexpr std::chrono::milliseconds kDefaultVerifyWait{60'000};
inline constexpr std::chrono::milliseconds kMaxVerifyWait{3'600'000};

// `kvlctl apply`: writes fields of the settings record to the device and
// reads it back to see that it took them.
class TApplyCommand : public TSubcommand {
 public:
  std::string Name() const override { return "apply"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

  // The fields given, file first, then --set in order.
  const std::vector<TSettingsField>& Fields() const { return FFields; }
  const TApplyOptions& Options() const { return FOptions; }
  const TPlanRunOptions& PlanRun() const { return FPlanRun; }

 private:
  TDeviceArguments FArgs;
  TDeviceArgumentsBinding FBinding;
  std::vector<std::string> FSets;
  std::string FFromPath;
  bool FNoVerify = false;
  CLI::Option* FFrom = nullptr;
  CLI::Option* FPlan = nullptr;
  // The parser and its options are gone once Run is called: Validate keeps
  // what Run needs of them.
  bool FPlanGiven = false;
  CLI::Option* FJobs = nullptr;
  TPlanRunOptions FPlanRun;
  std::vector<TSettingsField> FFields;
  TApplyOptions FOptions;
  TJournalArguments FJournal;
};

// The object of one unit that apply --json prints.
nlohmann::ordered_json ApplyResultJson(const TApplyResult& result);

// The changes of an apply as "changes": [{"field", "from", "to"}].
nlohmann::ordered_json ChangesJson(const std::vector<TFieldChange>& changes);

// The exit status of an apply that ended so.
int ApplyExitStatus(TApplyOutcome outcome);

}  // namespace kvl::cli
