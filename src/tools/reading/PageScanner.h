#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvl {

// The value of the first input element named `name` whose tag the scanner
// understands; empty when there is none.
void GetInputValue(const std::string& name, const std::string& page, std::string& value);
// The selected option of the last select block named `name` that has one;
// empty when there is none. `name` must consist of word characters.
void GetSelectValue(const std::string& name, const std::string& page, std::string& value);

// A page scanned once for the names given: one pass over its input tags and
// one over its select blocks, keeping nothing of the page but the answers,
// which point into it. So memory stays bounded whatever the page holds (a
// million tags, one huge block), and many look-ups cost one pass. Answers
// exactly as the two routines above. The page text must outlive the object.
class TScannedPage {
 public:
  TScannedPage(std::string_view page, const std::vector<std::string_view>& inputNames,
               const std::vector<std::string_view>& selectNames);
  ~TScannedPage();
  TScannedPage(const TScannedPage&) = delete;
  TScannedPage& operator=(const TScannedPage&) = delete;

  // The answer for a name given to the constructor; empty for any other.
  std::string_view InputValue(std::string_view name) const;
  std::string_view SelectValue(std::string_view name) const;

 private:
  struct TAnswer;

  void ScanInputs(std::string_view page);
  void ScanSelects(std::string_view page);

  std::vector<TAnswer> FInputs;
  std::vector<TAnswer> FSelects;
};

}  // namespace kvl
