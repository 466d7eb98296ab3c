/*
 * Judges the fields a user wants to set and words the refusal in Russian or English. A checking
 * function returns an empty text when its rule holds, else a message that opens with a field's
 * name, and the first such message ends the check. CheckGivenTogether needs nothing but the given
 * fields, UndeliverableRule weighs them against the unit's record and the merged one, and
 * GivenNotShown compares them with the record expected after writing. The first two share some of
 * the small rules. DhcpRule and NotOfKindRule test nothing: their caller has already found the
 * breach.
 */
#include "GivenFields.h"

#include <algorithm>
#include <map>
#include <optional>

#include "address/Ipv4Address.h"
#include "common/TextEscape.h"

namespace kvl {

namespace {

bool IsMulticastAddress(const std::string& value) {
  // The dotted form is settled first, so IsMulticastIp is asked only about a real address.
  return IsIpAddress(value) && IsMulticastIp(value);
}

bool IsAddressField(std::string_view name) {
  return name == kFieldIp || name == kFieldMask || name == kFieldGateway ||
         name == kFieldStreamAddress;
}

// A stream address given with a choice that posts no address of its own: the
// unit would show 0.0.0.0 (unicast) or nothing (connection request).
std::string DroppedStreamAddressRule(std::string_view choiceField, std::string_view choice,
                                     const std::string& address, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  if (choiceField == kFieldStreamType && choice == "unicast" && AddressValue(address) != 0u) {
    return std::string(kFieldStreamAddress) +
           (ru ? ": при stream_type unicast адрес не задают (блок покажет 0.0.0.0), а задан "
               : ": stream_type unicast takes no address (the unit shows 0.0.0.0), not ") +
           Quoted(address);
  }
  if (choiceField == kFieldConnection && choice == "request" && !address.empty()) {
    return std::string(kFieldStreamAddress) +
           (ru ? ": при connection request адрес не задают (блок его не покажет), а задан "
               : ": connection request takes no address (the unit shows none), not ") +
           Quoted(address);
  }
  return {};
}

// The given fields by name, a later one of the same name winning.
std::map<std::string, std::string, std::less<>> LastGiven(
    const std::vector<TSettingsField>& given) {
  // The map is sorted by name, so when several fields break a rule, the one reported depends on
  // their names and not on the order given.
  std::map<std::string, std::string, std::less<>> values;
  for (const TSettingsField& field : given) values[field.name] = field.value;
  return values;
}

}  // namespace

std::string HostIpRule(const std::string& ip, TLanguage language) {
  if (IsHostIpAddress(ip)) return {};
  if (language == TLanguage::Russian)
    return std::string(kFieldIp) + ": ожидается адрес узла (адрес ниже 224.0.0.0), а не " +
           Quoted(ip);
  return std::string(kFieldIp) + ": wants a host address (a dotted address below 224.0.0.0), " +
         "not " + Quoted(ip);
}

std::string MaskRule(const std::string& mask, TLanguage language) {
  if (IsNetMask(mask)) return {};
  if (language == TLanguage::Russian)
    return std::string(kFieldMask) + ": ожидается верная маска вида 255.255.255.0, а не " +
           Quoted(mask);
  return std::string(kFieldMask) + ": wants a valid mask such as 255.255.255.0, not " +
         Quoted(mask);
}

std::string GatewayRule(const std::string& ip, const std::string& mask, const std::string& gateway,
                        TLanguage language) {
  if (gateway.empty() || IsSameNetwork(ip, mask, gateway)) return {};
  if (language == TLanguage::Russian)
    return std::string(kFieldGateway) + ": ожидается пустое значение или адрес в сети ip " +
           Quoted(ip) + " с mask " + Quoted(mask) + ", а не " + Quoted(gateway);
  return std::string(kFieldGateway) + ": wants nothing or an address in the network of ip " +
         Quoted(ip) + " and mask " + Quoted(mask) + ", not " + Quoted(gateway);
}

std::string DhcpRule(std::string_view name, TLanguage language) {
  if (language == TLanguage::Russian)
    return std::string(name) + ": при network dhcp должно быть пустым; для статического " +
           "адреса задайте network=static";
  return std::string(name) + ": must be empty while network is dhcp; give network=static " +
         "to set a static address";
}

std::string NotOfKindRule(std::string_view name, TKvlType kind, TLanguage language) {
  if (language == TLanguage::Russian)
    return std::string(name) + ": у блока типа " + Quoted(KindFieldValue(kind)) +
           " нет такого поля; его поля: " + SettingsFieldListText(kind);
  return std::string(name) + ": a unit of kind " + Quoted(KindFieldValue(kind)) +
         " has no such field; its fields are " + SettingsFieldListText(kind);
}

std::string StreamAddressRule(std::string_view choiceField, std::string_view choice,
                              const std::string& address, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  // "for stream_type multicast, not \"x\"".
  const std::string forChoice = (ru ? " при " : " for ") + std::string(choiceField) + " " +
                                std::string(choice) + (ru ? ", а не " : ", not ") + Quoted(address);
  const bool multicast = choice == "multicast" || choice == "multicast+request";
  // The word request occurs in both fields: as a stream_type it needs a host address, as a
  // connection it takes none, hence the test of the field.
  const bool host = choice == "request" && choiceField == kFieldStreamType;
  const bool unicastHost = choice == "unicast+request";
  if (multicast && !IsMulticastAddress(address)) {
    return std::string(kFieldStreamAddress) +
           (ru ? ": ожидается многоадресный адрес (от 224.0.1.0 до 239.255.255.255)"
               : ": wants a multicast address (224.0.1.0 to 239.255.255.255)") +
           forChoice;
  }
  if ((host || unicastHost) && !IsHostIpAddress(address)) {
    return std::string(kFieldStreamAddress) +
           (ru ? ": ожидается адрес узла (адрес ниже 224.0.0.0)"
               : ": wants a host address (a dotted address below 224.0.0.0)") +
           forChoice;
  }
  return {};
}

std::string ReachableIpRule(const std::string& ip, const std::string& mask, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  const std::optional<std::uint32_t> address = AddressValue(ip);
  if (!address) return {};
  if (*address == 0) {
    return std::string(kFieldIp) +
           (ru ? ": 0.0.0.0 не статический адрес; адрес от DHCP даёт network=dhcp "
                 "(только у блока ОК)"
               : ": 0.0.0.0 is no static address; ask for an address from DHCP with "
                 "network=dhcp (an OK unit only)");
  }
  const std::optional<std::uint32_t> bits = AddressValue(mask);
  // Past kLongestPrefixWithBroadcast the network and broadcast tests are skipped, so every address
  // of so small a network is accepted.
  if (!bits || !IsNetMask(mask) || PrefixLength(*bits) > kLongestPrefixWithBroadcast) return {};
  const bool network = (*address & ~*bits) == 0;
  const bool broadcast = (*address | *bits) == 0xFFFFFFFFu;
  if (!network && !broadcast) return {};
  if (ru)
    return std::string(kFieldIp) + ": " + AddressText(*address) + " - " +
           (broadcast ? "широковещательный адрес" : "адрес сети") + " при маске " + mask +
           ", по нему блок недоступен";
  return std::string(kFieldIp) + ": " + AddressText(*address) + " is the " +
         (broadcast ? "broadcast" : "network") + " address of mask " + mask +
         ", where no unit can be reached";
}

std::string CheckGivenTogether(const std::vector<TSettingsField>& given, TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  const auto values = LastGiven(given);
  // This tells a field given as empty from one not given; the value lambda below returns an empty
  // text for both.
  const auto has = [&values](std::string_view name) { return values.count(name) > 0; };
  const auto value = [&values](std::string_view name) {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  };

  if (has(kFieldKind)) {
    const TKvlType kind = KindFromFieldValue(value(kFieldKind)).value_or(kvlUnknown);
    for (const auto& [name, text] : values) {
      if (FieldBelongsToKind(name, kind)) continue;
      return NotOfKindRule(name, kind, language);
    }
  }
  // Catches a mix that no kind can satisfy, even when kind itself is not given. With volume and
  // bandwidth, okOnly becomes volume and ckOnly becomes bandwidth; a field both kinds have, such
  // as ip, sets neither.
  std::string okOnly, ckOnly;
  for (const auto& [name, text] : values) {
    const bool ok = FieldBelongsToKind(name, kvlOK);
    const bool ck = FieldBelongsToKind(name, kvlCK);
    if (ok && !ck && okOnly.empty()) okOnly = name;
    if (ck && !ok && ckOnly.empty()) ckOnly = name;
  }
  if (!okOnly.empty() && !ckOnly.empty()) {
    if (ru)
      return okOnly + " и " + ckOnly + ": обоих полей нет ни у одного блока (" + okOnly +
             " есть у типа ok, " + ckOnly + " у типа ck)";
    return okOnly + " and " + ckOnly + ": no unit has both (" + okOnly + " is a field of kind " +
           "ok, " + ckOnly + " of kind ck)";
  }

  const std::string ip = value(kFieldIp);
  const std::string mask = value(kFieldMask);
  const std::string gateway = value(kFieldGateway);
  if (value(kFieldNetwork) == "dhcp") {
    for (std::string_view name : {kFieldIp, kFieldMask, kFieldGateway}) {
      if (!value(name).empty()) return DhcpRule(name, language);
    }
  }
  if (!ip.empty()) {
    if (std::string rule = HostIpRule(ip, language); !rule.empty()) return rule;
  }
  if (!mask.empty()) {
    if (std::string rule = MaskRule(mask, language); !rule.empty()) return rule;
  }
  // Comes after HostIpRule and MaskRule, so a malformed ip or mask is reported as such;
  // ReachableIpRule would let it through.
  if (!ip.empty()) {
    if (std::string rule = ReachableIpRule(ip, mask, language); !rule.empty()) return rule;
  }
  // A gateway can be placed only when ip and mask are both given; otherwise the rest would have to
  // come from the unit's record, which this function does not have.
  if (!ip.empty() && !mask.empty()) {
    if (std::string rule = GatewayRule(ip, mask, gateway, language); !rule.empty()) return rule;
  }

  if (has(kFieldStreamAddress)) {
    const std::string address = value(kFieldStreamAddress);
    for (std::string_view choiceField : {kFieldStreamType, kFieldConnection}) {
      // An empty choice settles nothing about the address yet: that takes the unit's record, which
      // UndeliverableRule has.
      if (!has(choiceField) || value(choiceField).empty()) continue;
      const std::string choice = value(choiceField);
      // The two rules act on different choices, so at most one of them objects to a given pair.
      if (std::string rule = DroppedStreamAddressRule(choiceField, choice, address, language);
          !rule.empty())
        return rule;
      if (std::string rule = StreamAddressRule(choiceField, choice, address, language);
          !rule.empty())
        return rule;
    }
  }
  return {};
}

// Here merged tells what the unit is meant to hold and unit what it holds now. The names in given
// limit the complaints to what the user touched, so an oddity already in the unit's record does
// not block an unrelated change.
std::string UndeliverableRule(TKvlType kind, const TSettingsRecord& unit,
                              const TSettingsRecord& merged, const TGivenNames& given,
                              TLanguage language) {
  const bool ru = language == TLanguage::Russian;
  const auto isGiven = [&given](std::string_view name) { return given.count(name) > 0; };
  for (std::string_view name : {kFieldStreamType, kFieldConnection, kFieldBandwidth}) {
    // Refused only when an empty value would replace a real one; if the unit has none either,
    // nothing is lost.
    if (!isGiven(name) || !merged.Value(name).empty() || unit.Value(name).empty()) continue;
    if (ru)
      return std::string(name) + ": пустое значение не записать, у блока осталось бы " +
             Quoted(unit.Value(name)) + "; задайте одно из значений";
    return std::string(name) + ": an empty choice cannot be posted, and the unit would keep " +
           Quoted(unit.Value(name)) + "; give one of the values";
  }

  // Any kind but kvlOK is judged by its connection.
  const std::string_view choiceField = kind == kvlOK ? kFieldStreamType : kFieldConnection;
  if (isGiven(kFieldStreamAddress)) {
    const std::string address = merged.Value(kFieldStreamAddress);
    const std::string choice = merged.Value(choiceField);
    if (std::string rule = DroppedStreamAddressRule(choiceField, choice, address, language);
        !rule.empty())
      return rule;
    // Giving back the address the unit already has changes nothing, so it passes; a different one
    // needs a choice to be posted with.
    if (choice.empty() && address != unit.Value(kFieldStreamAddress)) {
      const std::string field(choiceField);
      if (ru)
        return std::string(kFieldStreamAddress) + ": не записать, пока " + field +
               " пусто; задайте и " + field;
      return std::string(kFieldStreamAddress) + ": cannot be posted while " + field +
             " is empty; give " + field + " too";
    }
  }

  // A CK unit has no network field, so it counts as static. An OK unit on DHCP, or a unit of
  // unknown kind, has no static address to judge.
  const bool isStatic = kind == kvlCK || (kind == kvlOK && merged.Value(kFieldNetwork) == "static");
  if (!isStatic) return {};
  const std::string ip = merged.Value(kFieldIp);
  const std::string mask = merged.Value(kFieldMask);
  const std::string gateway = merged.Value(kFieldGateway);
  // A given network counts too: going from dhcp to static brings the merged ip and mask into force
  // though neither was given.
  if (isGiven(kFieldIp) || isGiven(kFieldMask) || isGiven(kFieldNetwork)) {
    if (std::string rule = ReachableIpRule(ip, mask, language); !rule.empty()) return rule;
  }
  if ((isGiven(kFieldIp) || isGiven(kFieldMask)) && !isGiven(kFieldGateway) &&
      !GatewayRule(ip, mask, gateway).empty()) {
    if (ru)
      return std::string(kFieldGateway) + ": шлюз блока " + Quoted(gateway) + " вне сети ip " +
             Quoted(ip) + " с mask " + Quoted(mask) +
             "; задайте шлюз в этой сети или gateway= без шлюза";
    return std::string(kFieldGateway) + ": the unit's gateway " + Quoted(gateway) +
           " lies outside the network of ip " + Quoted(ip) + " and mask " + Quoted(mask) +
           "; give a gateway in it, or gateway= for none";
  }
  return {};
}

std::string GivenNotShown(const TSettingsRecord& expected, const std::vector<TSettingsField>& given,
                          TLanguage language) {
  for (const auto& [name, asked] : LastGiven(given)) {
    if (name == kFieldKind) continue;
    const std::string shown = expected.Value(name);
    if (shown == asked) continue;
    // Another spelling of the same address counts as shown. The shown text must be readable first:
    // two AddressValue results without a value compare equal, which would let differing unreadable
    // texts pass.
    if (IsAddressField(name) && !shown.empty() && AddressValue(shown) &&
        AddressValue(shown) == AddressValue(asked)) {
      continue;
    }
    if (language == TLanguage::Russian)
      return name + ": после записи блок показал бы " + Quoted(shown) + ", а не заданное " +
             Quoted(asked);
    return name + ": the unit would show " + Quoted(shown) + " after this apply, not the given " +
           Quoted(asked);
  }
  return {};
}

}  // namespace kvl
