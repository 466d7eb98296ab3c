#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace kvl::bench {

// A settings page like the device's, with the value planted for each of the
// 55 parameters of a read.
struct TGeneratedPage {
  std::string text;
  std::map<std::string, std::string> expected;
};

// About 60 KB: some 250 input tags of mixed forms (quoted and unquoted values,
// radio groups with one button checked, hidden fields, buttons) and 12 select
// blocks with one option selected each, among tables, styles and help text.
TGeneratedPage RealisticSettingsPage();

// Pages built to make a scanner slow; each about `size` bytes.
std::string PageWithoutTagEnd(std::size_t size);          // no ">" anywhere
std::string UnclosedSelectPage(std::size_t size);         // "<select" never closed
std::string UnselectedSelectBlockPage(std::size_t size);  // one block, no option selected
std::string LongInputTagPage(std::size_t size);           // one input tag of that size

}  // namespace kvl::bench
