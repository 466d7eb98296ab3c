// The page scanned once must answer as the single look-ups do, for any page
// and any name. Input: the wanted name, a line feed, then the page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reading/PageScanner.h"

namespace {

void RequireSame(const char* routine, const std::string& name, const std::string& single,
                 const std::string& scanned) {
  if (single == scanned) return;
  std::fprintf(stderr, "%s(\"%s\"): single look-up \"%s\", scanned page \"%s\"\n", routine,
               name.c_str(), single.c_str(), scanned.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string name(cut == std::string_view::npos ? std::string_view() : input.substr(0, cut));
  const std::string page(cut == std::string_view::npos ? input : input.substr(cut + 1));

  const kvl::TScannedPage scanned(page, {name}, {name});
  std::string single;
  kvl::GetInputValue(name, page, single);
  RequireSame("GetInputValue", name, single, std::string(scanned.InputValue(name)));
  kvl::GetSelectValue(name, page, single);
  RequireSame("GetSelectValue", name, single, std::string(scanned.SelectValue(name)));
  return 0;
}
