#pragma once

#include <string>

#include "Subcommand.h"

namespace kvl::cli {

// `kvlctl report`: the handover report of a scanned site as one HTML file.
class TReportCommand : public TSubcommand {
 public:
  std::string Name() const override { return "report"; }
  std::string Synopsis() const override;
  std::string Help() const override;
  void DefineOptions(CLI::App& app) override;
  TUsageError Validate() override;
  int Run(std::ostream& out, std::ostream& err) override;

 private:
  std::string FFrom;
  std::string FOutput;
};

}  // namespace kvl::cli
