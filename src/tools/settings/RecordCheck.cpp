/*
 * Judges the values a user gives and merges them into the record read from a unit. CheckFieldValue
 * looks at one field alone, by the field table. MergeUserFields then needs the unit's record: it
 * refuses a differing kind first, next a field foreign to the kind, and only then lays the values
 * over a copy and runs BrokenRule and UndeliverableRule on the result. The first refusal ends the
 * merge, so one message comes back with its outcome.
 */
#include "RecordCheck.h"

#include <algorithm>
#include <set>

#include "GivenFields.h"
#include "address/Ipv4Address.h"
#include "common/TextChars.h"
#include "common/TextEscape.h"

namespace kvl {

namespace {

// "volume: wants an integer from 0 to 100, not \"abc\"".
std::string WantsText(std::string_view name, std::string_view value, TLanguage language) {
  if (language == TLanguage::Russian)
    return std::string(name) + ": ожидается " + FieldValuesText(name, language) + ", а не " +
           Quoted(value);
  return std::string(name) + ": wants " + FieldValuesText(name, language) + ", not " +
         Quoted(value);
}

// The callers pass the unit's record unchanged for a refusal by kind or field, and the merged one
// for a broken rule.
TMergeResult Refusal(TMergeOutcome outcome, std::string message, TSettingsRecord merged) {
  return {outcome, std::move(message), std::move(merged)};
}

// The first rule that the merged record breaks, among those that apply to
// what was given; "" when none.
std::string BrokenRule(TKvlType kind, const TSettingsRecord& r,
                       const std::set<std::string, std::less<>>& given, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  // Limits the rules to given fields, so an odd value that the unit already holds does not block
  // an unrelated edit.
  const auto isGiven = [&given](std::string_view name) { return given.count(name) > 0; };
  const std::string ip = r.Value(kFieldIp);
  const std::string mask = r.Value(kFieldMask);
  const std::string gateway = r.Value(kFieldGateway);

  // For other kinds this is false, so their addresses are judged as static ones.
  const bool dhcp = kind == kvlOK && r.Value(kFieldNetwork) == "dhcp";
  if (dhcp) {
    // A given address field may be empty under dhcp, and an address merely kept from the unit is
    // not refused here.
    for (std::string_view name : {kFieldIp, kFieldMask, kFieldGateway}) {
      if (isGiven(name) && !r.Value(name).empty()) return DhcpRule(name, language);
    }
  } else {
    // Giving network=static alone brings the kept ip and mask under the check. A unit on dhcp is
    // read with both empty, so it needs them given in the same merge.
    if (kind == kvlOK && isGiven(kFieldNetwork) && (!IsHostIpAddress(ip) || !IsNetMask(mask))) {
      return std::string(kFieldNetwork) +
             (ru ? ": для static нужны адрес узла в ip и верная маска в mask, а не ip "
                 : ": static needs a host address in ip and a valid mask in mask, not ip ") +
             Quoted(ip) + (ru ? " и mask " : " and mask ") + Quoted(mask);
    }
    if (isGiven(kFieldIp) && !HostIpRule(ip).empty()) return HostIpRule(ip, language);
    if (isGiven(kFieldMask) && !MaskRule(mask).empty()) return MaskRule(mask, language);
    // The gateway is tested against the merged ip and mask, so one given along with a new ip is
    // judged in the new network.
    if (isGiven(kFieldGateway) && !GatewayRule(ip, mask, gateway).empty())
      return GatewayRule(ip, mask, gateway, language);
  }

  if (kind == kvlOK && isGiven(kFieldVolume) &&
      !FieldTakes(*FindField(kFieldVolume), r.Value(kFieldVolume))) {
    return WantsText(kFieldVolume, r.Value(kFieldVolume), language);
  }

  // Either half of the pair triggers the check, since a new choice can make a kept address wrong.
  const std::string_view choiceField = kind == kvlOK ? kFieldStreamType : kFieldConnection;
  if (isGiven(kFieldStreamAddress) || isGiven(choiceField)) {
    return StreamAddressRule(choiceField, r.Value(choiceField), r.Value(kFieldStreamAddress),
                             language);
  }
  return {};
}

}  // namespace

std::string FieldValuesText(std::string_view name, TLanguage language) {
  const TFieldSpec* field = FindField(name);
  if (field == nullptr) return {};
  return std::string(language == TLanguage::Russian ? field->valuesTextRussian : field->valuesText);
}

std::string CheckFieldValue(std::string_view name, std::string_view value, TLanguage language) {
  const TFieldSpec* field = FindField(name);
  // The list names the fields of all kinds, as no unit is known at this point.
  if (field == nullptr) {
    std::string list;
    for (std::string_view known : SettingsFieldNames()) {
      if (!list.empty()) list += ", ";
      list += known;
    }
    return language == TLanguage::Russian
               ? "неизвестное поле " + Quoted(name) + "; поля: " + list
               : "unknown field " + Quoted(name) + ": the fields are " + list;
  }
  if (FieldTakes(*field, value)) return {};
  return WantsText(name, value, language);
}

TMergeResult MergeUserFields(const TSettingsRecord& unit, const std::vector<TSettingsField>& given,
                             TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  const TKvlType kind = KindFromFieldValue(unit.Value(kFieldKind)).value_or(kvlUnknown);
  TSettingsRecord merged = unit;
  std::set<std::string, std::less<>> givenNames;
  // A separate pass, so that a differing kind is reported even when a field foreign to the unit
  // stands before it in the list.
  for (const TSettingsField& field : given) {
    if (field.name == kFieldKind && field.value != unit.Value(kFieldKind)) {
      return Refusal(TMergeOutcome::KindDiffers,
                     std::string(kFieldKind) +
                         (ru ? ": запись для блока типа " : ": the record is for a unit of kind ") +
                         Quoted(field.value) + (ru ? ", а этот блок " : ", this unit is ") +
                         Quoted(unit.Value(kFieldKind)),
                     unit);
    }
  }
  for (const TSettingsField& field : given) {
    if (field.name == kFieldKind) continue;
    if (!FieldBelongsToKind(field.name, kind)) {
      return Refusal(TMergeOutcome::NotOfKind, NotOfKindRule(field.name, kind, language), unit);
    }
    // The rules wait until all the values are in, so network, ip and mask may be given in any
    // order.
    merged.Set(field.name, field.value);
    givenNames.insert(field.name);
  }
  std::string broken = BrokenRule(kind, merged, givenNames, language);
  if (broken.empty()) broken = UndeliverableRule(kind, unit, merged, givenNames, language);
  if (!broken.empty()) return Refusal(TMergeOutcome::RuleBroken, std::move(broken), merged);
  return {TMergeOutcome::Accepted, {}, std::move(merged)};
}

}  // namespace kvl
