/*
 * Reads one unit over HTTP: it fetches the settings page with each candidate password in turn,
 * then the status page, and turns the two into a parameter list. ReadingList decides which names
 * are looked up, whether as input or select elements, and in what order they are stored. The
 * status page only yields the kind, kept as text under "KVLTYPE", which KvlTypeFromParams later
 * turns into the enum. The caller's list is replaced only after both pages were fetched and
 * scanned.
 */
#include "DeviceReader.h"

#include <stdexcept>

#include <new>
#include <string_view>
#include <utility>

#include "PageScanner.h"

namespace kvl {

const std::vector<TReadingEntry>& ReadingList() {
  using S = TParamSource;
  // Built on the first call and kept for the whole run, so the reference returned and the name
  // pointers in it stay valid.
  static const std::vector<TReadingEntry> list = {
      {"B277b7", S::Input}, {"B0", S::Input},    {"B1", S::Input},    {"B2", S::Input},
      {"B3", S::Input},     {"N8B0", S::Input},  {"N8B1", S::Input},  {"N8B2", S::Input},
      {"N8B3", S::Input},   {"B4", S::Input},    {"B5", S::Input},    {"B6", S::Input},
      {"B7", S::Input},     {"S700", S::Input},  {"S800", S::Input},  {"S900", S::Input},
      {"B244", S::Input},   {"B486", S::Select}, {"B505", S::Select}, {"B527", S::Select},
      {"S944", S::Input},   {"W511", S::Input},  {"B528", S::Select}, {"S1042", S::Input},
      {"W513", S::Input},   {"B529", S::Select}, {"S1140", S::Input}, {"W515", S::Input},
      {"B530", S::Select},  {"S1238", S::Input}, {"W517", S::Input},  {"B531", S::Select},
      {"B469", S::Input},   {"B470", S::Input},  {"B471", S::Input},  {"B472", S::Input},
      {"W519", S::Input},   {"B532", S::Select}, {"B473", S::Input},  {"B474", S::Input},
      {"B475", S::Input},   {"B476", S::Input},  {"W521", S::Input},  {"B533", S::Select},
      {"B477", S::Input},   {"B478", S::Input},  {"B479", S::Input},  {"B480", S::Input},
      {"W523", S::Input},   {"B534", S::Select}, {"B481", S::Input},  {"B482", S::Input},
      {"B483", S::Input},   {"B484", S::Input},  {"W525", S::Input},
  };
  return list;
}

namespace {

// The kind and the 55 values of a fetched settings page; false when a value
// is too long to be a real unit's.
bool ParamsFromPages(std::string& settingsPage, std::string& statusPage, ParamList& params) {
  std::string kind;
  DetectKvlType(statusPage, kind);
  // Only the settings page is needed from here on.
  std::string().swap(statusPage);
  // Stored ahead of the parameters, under the name that KvlTypeFromParams looks up.
  params.SetValue("KVLTYPE", kind);

  std::vector<std::string_view> inputNames;
  std::vector<std::string_view> selectNames;
  for (const TReadingEntry& entry : ReadingList()) {
    (entry.source == TParamSource::Input ? inputNames : selectNames).push_back(entry.name);
  }
  // The page object keeps views into settingsPage, so that string must stay unchanged until the
  // loop below has copied the values out.
  const TScannedPage page(settingsPage, inputNames, selectNames);
  for (const TReadingEntry& entry : ReadingList()) {
    const std::string_view value = entry.source == TParamSource::Input
                                       ? page.InputValue(entry.name)
                                       : page.SelectValue(entry.name);
    // A value of 4096 bytes still passes and one of 4097 ends the read. A name the page lacks
    // gives an empty value, which is stored like any other.
    if (value.size() > kMaxParamValueBytes) return false;
    params.SetValue(entry.name, value);
  }
  return true;
}

}  // namespace

bool ReadDeviceSettings(const std::string& address, const std::vector<std::string>& passwords,
                        ParamList& params, const TMessageReporter& report,
                        const TExchangeOptions& options, TExchangeOutcome* outcome,
                        std::string* acceptedPassword) {
  TExchangeOutcome settingsOutcome;
  // Starts as Answered so that a failed settings page, after which no status page is fetched, is
  // not taken for a failure of the status page below.
  TExchangeOutcome statusOutcome{TOutcomeKind::Answered, 0};
  bool usable = false;
  ParamList read;
  std::string accepted;
  try {
    int port = 0;
    std::string settingsPage;
    // The next candidate only after a refusal: any other failure says
    // nothing about the password.
    std::size_t tried = 0;
    if (passwords.empty()) throw std::invalid_argument("no password to try");
    do {
      // Cleared for each candidate, so the test after the loop sees only the port of the last
      // attempt.
      port = 0;
      FetchDevicePage(address, passwords[tried], kSettingsPage, settingsPage, port, options,
                      &settingsOutcome);
    } while (settingsOutcome.kind == TOutcomeKind::PasswordRefused && ++tried < passwords.size());
    std::string statusPage;
    // The status page comes from the port that served the settings page.
    if (port != 0) {
      FetchDevicePage(address, passwords[tried], kStatusPage, statusPage, port, options,
                      &statusOutcome);
      if (acceptedPassword != nullptr) accepted = passwords[tried];
    }
    // The order matters: the pages are scanned only when both were answered, and the scan fills
    // the local list, so a half-filled one never reaches the caller.
    usable = settingsOutcome.kind == TOutcomeKind::Answered &&
             statusOutcome.kind == TOutcomeKind::Answered &&
             ParamsFromPages(settingsPage, statusPage, read);
  } catch (const std::invalid_argument&) {
    settingsOutcome = {TOutcomeKind::LocalError, 0};
    usable = false;
  } catch (const std::bad_alloc&) {
    // Out of memory while scanning: the pages are released by now, so the
    // message below has room, and the read fails like any unusable page.
    settingsOutcome = {TOutcomeKind::LocalError, 0};
    usable = false;
  }
  TExchangeOutcome ended = settingsOutcome;
  if (statusOutcome.kind != TOutcomeKind::Answered) {
    // A cancel stays a cancel; any other failure of the status page leaves
    // the kind unknown.
    ended = statusOutcome.kind == TOutcomeKind::Cancelled
                ? statusOutcome
                : TExchangeOutcome{TOutcomeKind::NoStatusPage, statusOutcome.status};
  } else if (!usable && ended.kind == TOutcomeKind::Answered) {
    // Both pages came, but the scan refused a value, so the answer as such is not the error to
    // show.
    ended = {TOutcomeKind::NotASettingsPage, 0};
  }
  // Set before the report and on success too, so the caller gets the outcome on either path.
  if (outcome != nullptr) *outcome = ended;
  if (!usable) {
    report(DeviceMessage(ended));
    return false;
  }
  params = std::move(read);
  if (acceptedPassword != nullptr) *acceptedPassword = std::move(accepted);
  return true;
}

// The tests run in order and a later hit overrides an earlier one: a page with both "ID 43" and
// "ID 14" gives "KVLOK". With no marker the kind stays "KVLUNK".
void DetectKvlType(const std::string& statusPage, std::string& kind) {
  kind = "KVLUNK";
  if (statusPage.find("ID 43") != std::string::npos) kind = "KVLCK";
  if (statusPage.find("ID 14") != std::string::npos) kind = "KVLOK";
  if (statusPage.find("ID 20") != std::string::npos) kind = "KVLOK";
}

// Any text other than the two known names, "KVLUNK" included, gives kvlUnknown.
TKvlType KvlTypeFromParams(const ParamList& params) {
  TKvlType result = kvlUnknown;
  const std::string kind = params.GetValue("KVLTYPE");
  if (kind == "KVLCK") result = kvlCK;
  if (kind == "KVLOK") result = kvlOK;
  return result;
}

}  // namespace kvl
