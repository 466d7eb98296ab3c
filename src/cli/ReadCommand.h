#pragma once

#include "DeviceArguments.h"
#include "Subcommand.h"

namespace kvl::cli {

// `kvlctl read`: reads the device as the window's connect does and prints the
// parameter list, or the one message of the failed read.
class TReadCommand : public TSubcommand {
 public:
  std::string Name() const override { return "read"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

  const TDeviceArguments& Arguments() const { return FArgs; }

 private:
  TDeviceArguments FArgs;
  TDeviceArgumentsBinding FBinding;
};

}  // namespace kvl::cli
