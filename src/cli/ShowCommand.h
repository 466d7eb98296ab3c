#pragma once

#include "DeviceArguments.h"
#include "Subcommand.h"

namespace kvl::cli {

// `kvlctl show`: reads the device as `read` does and prints its settings
// record, the fields the window shows.
class TShowCommand : public TSubcommand {
 public:
  std::string Name() const override { return "show"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

 private:
  TDeviceArguments FArgs;
  TDeviceArgumentsBinding FBinding;
};

}  // namespace kvl::cli
