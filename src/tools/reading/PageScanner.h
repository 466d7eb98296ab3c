#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvl {

// The value of the first input element named `name` whose tag the scanner
// understands; empty when there is none.
void GetInputValue(const std::string& name, const std::string& page, std::string& value);
// The selected option of the last select block named `name` that has one;
// empty when there is none. `name` must consist of word characters.
void GetSelectValue(const std::string& name, const std::string& page, std::string& value);

// A page scanned once: its input tags and select blocks in page order, so that
// many look-ups cost one pass. Answers exactly as the two routines above.
// The page text must outlive the object.
class TScannedPage {
 public:
  explicit TScannedPage(std::string_view page);

  std::string InputValue(std::string_view name) const;
  std::string SelectValue(std::string_view name) const;

 private:
  // One input tag. A tag whose text offers several candidate names is read
  // once here; one with a single candidate is read when that name is asked for.
  struct TInputTag {
    std::string_view Text;
    bool Read = false;
    bool Matched = false;
    std::string_view Name;
    std::string_view Value;
  };
  // A select block that has a selected option (the others never change a
  // result), with what its name test needs.
  struct TSelectBlock {
    std::string_view Text;
    std::string_view Selected;
    // The word runs that follow the reachable "name=" and "name=\"".
    std::vector<std::string_view> NameRuns;

    bool PassesNameTest(std::string_view name) const;
  };

  std::vector<TInputTag> FInputs;
  // (candidate name, index into FInputs), sorted: the tags, in page order,
  // whose reading can give that name at all.
  std::vector<std::pair<std::string_view, std::size_t>> FInputCandidates;
  std::vector<TSelectBlock> FSelects;
};

}  // namespace kvl
