/*
 * Turns journal entries into plan rows that post the old values back. An entry passes the journal
 * checks of UndoRefusal, then FieldsOfBefore collects what to post and UndoneChangeOf what the
 * unit must still hold; the first objection becomes a problem and the entry gets no row. Refusals
 * travel as returned text, while a journal that cannot be read is told through `error` and ends
 * the whole build. Rows and `undoes` are keyed by the address after the change, and each row has
 * its entry in `undoes`.
 */
#include "UndoPlan.h"

#include <algorithm>
#include <set>

#include "settings/FieldTable.h"
#include "settings/RecordCheck.h"

namespace kvl {

namespace {

// The fields that put back the record before the change: its kind (a unit
// of another kind now at the address is refused) and each field the change
// changed, with the value before it. "" or why they cannot be posted.
std::string FieldsOfBefore(const TJournalEntry& entry, TLanguage language,
                           std::vector<TSettingsField>& fields) {
  const bool ru = language == TLanguage::Russian;
  const std::string id = std::to_string(entry.id);
  if (IsPasswordChange(entry)) {
    return ru ? "изменение " + id +
                    " сменило пароль, а журнал паролей не хранит: задайте другой сменой пароля"
              : "change " + id +
                    " changed the password, which the journal does not keep: kvlctl password "
                    "sets another";
  }
  if (!entry.before) {
    return ru ? "в журнале нет записи блока до изменения " + id
              : "the journal holds no record before change " + id;
  }
  // Walks the record, not the list of changes, so the values posted are those held before. For a
  // change of the ip from A to B this yields the kind and ip=A, and leaves the other fields out.
  for (const TSettingsField& field : entry.before->Fields()) {
    const bool changed =
        std::any_of(entry.changes.begin(), entry.changes.end(),
                    [&](const TFieldChange& change) { return change.field == field.name; });
    if (field.name != kFieldKind && !changed) continue;
    // One value that fails the check refuses the whole entry, so a change is not put back in part;
    // the fields gathered so far are dropped with the caller's row.
    if (std::string error = CheckFieldValue(field.name, field.value); !error.empty()) {
      return (ru ? "запись до изменения " + id + " не может быть отправлена: "
                 : "the record before change " + id + " cannot be posted: ") +
             error;
    }
    fields.push_back(field);
  }
  return {};
}

// What the unit must hold for the undo of the change. "" or why it is not
// known.
std::string UndoneChangeOf(const TJournalEntry& entry, TLanguage language, TUndoneChange& undone) {
  undone.id = entry.id;
  const std::optional<TSettingsRecord>& left = entry.after ? entry.after : entry.wanted;
  if (!left) {
    return language == TLanguage::Russian
               ? "в журнале нет записи блока после изменения " + std::to_string(entry.id)
               : "the journal holds no record of the unit after change " + std::to_string(entry.id);
  }
  undone.left = *left;
  const auto moves = [](const TFieldChange& change) {
    return change.field == kFieldIp || change.field == kFieldNetwork;
  };
  // The address test catches a move seen at read-back; the field test also catches an ip or
  // network change for which no new address was recorded.
  undone.wholeRecord = AddressAfter(entry) != entry.device ||
                       std::any_of(entry.changes.begin(), entry.changes.end(), moves);
  if (undone.wholeRecord) {
    undone.fields = SettingsFieldNames();
    return {};
  }
  undone.fields = {kFieldKind};
  for (const TFieldChange& change : entry.changes) {
    // The name stored is the field table's own, not a view into the entry, and a changed field
    // that the table does not know is left out of the comparison.
    if (const TFieldSpec* field = FindField(change.field); field != nullptr)
      undone.fields.push_back(field->name);
  }
  return {};
}

}  // namespace

std::string AddressAfter(const TJournalEntry& entry) {
  return entry.deviceAfter.empty() ? entry.device : entry.deviceAfter;
}

// An empty return means either no refusal or a failed journal read, so the caller must look at
// `error` before trusting it. Nothing here clears `error`: it has to be empty on entry.
std::string UndoRefusal(TChangeJournal& journal, const TJournalEntry& entry, TLanguage language,
                        std::string& error) {
  const bool ru = language == TLanguage::Russian;
  const std::string id = std::to_string(entry.id);
  if (entry.status == kPendingStatus) {
    return ru ? "изменение " + id + ": исход неизвестен (блок может хранить любую из записей)"
              : "change " + id + ": its outcome is unknown (the unit may hold either record)";
  }
  // These are the statuses after which the unit may hold the new values; with any other there is
  // no change to reverse.
  if (entry.status != "verified" && entry.status != "unverified" && entry.status != "mismatch") {
    return ru ? "изменение " + id + " " + entry.status + ": возвращать нечего"
              : "change " + id + " " + entry.status + ": there is nothing to put back";
  }
  bool undone = false;
  if (!journal.IsUndone(entry.id, undone, error)) return {};
  if (undone) {
    return ru ? "изменение " + id + " уже отменено" : "change " + id + " is undone already";
  }
  std::vector<TJournalEntry> later;
  if (!journal.Later(entry.id, AddressAfter(entry), later, error)) return {};
  for (const TJournalEntry& next : later) {
    // Say change 7 puts back 6, and 5 is to be undone: 7 is skipped here because 6 > 5, and 6 is
    // skipped below as undone, so 5 may go. Had 7 put back change 3, it would count as a later
    // change and block 5.
    if (next.undoes > entry.id) continue;  // puts back a change after this one
    // A password change posted the settings as they were.
    if (IsPasswordChange(next)) continue;
    if (!journal.IsUndone(next.id, undone, error)) return {};
    if (undone) continue;
    const std::string nextId = std::to_string(next.id);
    return ru ? "изменение " + nextId + " после изменения " + id + " затронуло блок " +
                    AddressAfter(entry) + ": сначала отмените его"
              : "change " + nextId + " touched the unit at " + AddressAfter(entry) +
                    " after change " + id + ": undo it first";
  }
  return {};
}

// Returns true even when entries were refused: the caller must check Ok() before posting. False is
// kept for a journal that cannot be read, and then `undo` is incomplete.
bool BuildUndoPlan(TChangeJournal& journal, const std::vector<TJournalEntry>& entries, bool force,
                   TLanguage language, TUndoPlan& undo, std::string& error) {
  const bool ru = language == TLanguage::Russian;
  undo = {};
  error.clear();
  std::set<std::int64_t> seen;
  for (const TJournalEntry& entry : entries) {
    if (!seen.insert(entry.id).second) continue;
    const std::string device = AddressAfter(entry);
    if (!force) {
      const std::string refusal = UndoRefusal(journal, entry, language, error);
      if (!error.empty()) return false;
      if (!refusal.empty()) {
        undo.problems.push_back({entry.id, device, refusal});
        continue;
      }
    }
    // Numbered by the rows accepted so far, so refused entries leave no gaps: if the second of
    // three entries is refused, the third becomes row 2.
    TPlanRow row{undo.plan.rows.size() + 1, device, {}};
    // Applies under `force` too, since without usable old values there is nothing to post.
    if (std::string fieldsError = FieldsOfBefore(entry, language, row.fields);
        !fieldsError.empty()) {
      undo.problems.push_back({entry.id, device, fieldsError});
      continue;
    }
    TUndoneChange undone;
    // Under `force` an unknown state passes with an empty field list, which makes the later
    // comparison of the unit find no difference.
    if (std::string unknown = UndoneChangeOf(entry, language, undone); !unknown.empty() && !force) {
      undo.problems.push_back({entry.id, device, unknown});
      continue;
    }
    // Two changes at one address would compete for the same unit, so the second becomes a problem.
    // The first keeps its row, but the plan is no longer Ok.
    if (const auto [it, added] = undo.undoes.emplace(device, std::move(undone)); !added) {
      const std::string ids =
          std::to_string(it->second.id) + (ru ? " и " : " and ") + std::to_string(entry.id);
      undo.problems.push_back({entry.id, device,
                               ru ? "изменения " + ids + " относятся к одному блоку " + device +
                                        ": отменяйте их по одному, начиная с последнего"
                                  : "changes " + ids + " are of the same unit at " + device +
                                        ": undo them one at a time, newest first"});
      continue;
    }
    undo.plan.rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace kvl
