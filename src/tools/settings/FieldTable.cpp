/*
 * Holds the constant table that describes the record's fields and answers questions from it: which
 * values a field takes, how they are labelled and how wide they get. A row comes from FindField or
 * FieldTable and goes to FieldTakes or WidestFieldText, which branch on its check. FieldValueLabel
 * and FieldCaption take a bare name, look it up themselves and fall back to the raw text. Nothing
 * here compares two fields, so a value may pass and still clash with another field.
 */
#include "FieldTable.h"

#include <algorithm>
#include <array>

#include "address/Ipv4Address.h"
#include "common/TextChars.h"

namespace kvl {

namespace {

constexpr std::array<TFieldChoice, 3> kKinds = {{{"ok", "ОК"}, {"ck", "ЦК"}, {"unknown", "?"}}};
constexpr std::array<TFieldChoice, 2> kNetworks = {{{"dhcp", "DHCP"}, {"static", "статический"}}};
constexpr std::array<TFieldChoice, 2> kYesNo = {{{"yes", "да"}, {"no", "нет"}}};
constexpr std::array<TFieldChoice, 3> kStreamTypes = {
    {{"unicast", "Одноадресный"}, {"multicast", "Многоадресный"}, {"request", "Запрос"}}};
constexpr std::array<TFieldChoice, 3> kConnections = {
    {{"request", "Запрос"},
     {"unicast+request", "Одноадресный+Запрос"},
     {"multicast+request", "Многоадресный+Запрос"}}};
constexpr std::array<TFieldChoice, 7> kBandwidths = {{{"64", "64 кбит/с"},
                                                      {"96", "96 кбит/с"},
                                                      {"128", "128 кбит/с"},
                                                      {"160", "160 кбит/с"},
                                                      {"192", "192 кбит/с"},
                                                      {"256", "256 кбит/с"},
                                                      {"320", "320 кбит/с"}}};

constexpr std::string_view kAddressValues = "a dotted address such as 192.168.1.10, or nothing";
constexpr std::string_view kAddressValuesRussian = "адрес вида 192.168.1.10 или пустое значение";

using C = TFieldCheck;
constexpr unsigned kOk = kKindBitOk;
constexpr unsigned kCk = kKindBitCk;

// The size is fixed, so a further row does not compile until the 11 is raised. stream_type belongs
// to OK units and connection to CK units, so the two can share a column without meeting on one
// unit; their captions differ while their column captions are the same.
const std::array<TFieldSpec, 11> kFields = {{
    {kFieldKind, kKindBitsAll, C::Choice, kKinds, false, "ok, ck or unknown", "ok, ck или unknown",
     "Тип", "Тип", ""},
    {kFieldNetwork, kOk, C::Choice, kNetworks, false, "dhcp or static", "dhcp или static", "Сеть",
     "Сеть", ""},
    {kFieldIp,
     kOk | kCk,
     C::Address,
     {},
     true,
     kAddressValues,
     kAddressValuesRussian,
     "IP-адрес",
     "IP-адрес",
     ""},
    {kFieldMask,
     kOk | kCk,
     C::Mask,
     {},
     true,
     "a dotted mask such as 255.255.255.0, or nothing",
     "маска вида 255.255.255.0 или пустое значение",
     "Маска",
     "Маска",
     ""},
    {kFieldGateway,
     kOk | kCk,
     C::Address,
     {},
     true,
     kAddressValues,
     kAddressValuesRussian,
     "Шлюз",
     "Шлюз",
     ""},
    {kFieldSpokenIp, kOk, C::Choice, kYesNo, false, "yes or no", "yes или no", "Произносить IP",
     "Произносить IP", ""},
    {kFieldVolume,
     kOk,
     C::Volume,
     {},
     false,
     "an integer from 0 to 100",
     "целое число от 0 до 100",
     "Громкость",
     "Громкость",
     ""},
    {kFieldStreamType, kOk, C::Choice, kStreamTypes, true, "unicast, multicast, request or nothing",
     "unicast, multicast, request или пустое значение", "Тип потока (ОК)", "Тип потока", ""},
    {kFieldStreamAddress,
     kOk | kCk,
     C::Address,
     {},
     true,
     kAddressValues,
     kAddressValuesRussian,
     "Адрес потока",
     "Адрес потока",
     ""},
    {kFieldConnection, kCk, C::Choice, kConnections, true,
     "request, unicast+request, multicast+request or nothing",
     "request, unicast+request, multicast+request или пустое значение", "Тип потока (ЦК)",
     "Тип потока", kFieldStreamType},
    {kFieldBandwidth, kCk, C::Choice, kBandwidths, true,
     "64, 96, 128, 160, 192, 256 or 320 (kbit/s), or nothing",
     "64, 96, 128, 160, 192, 256 или 320 (кбит/с), или пустое значение", "Полоса", "Полоса", ""},
}};

// A whole decimal number from 0 to 100, written without sign or leading zero.
bool IsVolume(std::string_view value) {
  // An empty value has to stop here: all_of holds for no characters, and stoi would then throw.
  // The cap of three characters keeps stoi within range, so "1000" is refused by its length and
  // "101" by the comparison below.
  if (value.empty() || value.size() > 3) return false;
  if (!std::all_of(value.begin(), value.end(), IsAsciiDigit)) return false;
  // A lone "0" passes and "05" does not, so a volume has a single spelling.
  if (value.size() > 1 && value[0] == '0') return false;
  return std::stoi(std::string(value)) <= 100;
}

// Characters, not bytes: the labels are Cyrillic.
std::size_t CharCount(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, which leaves one count per
    // character: "да" is four bytes and counts as 2.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

unsigned KindBit(TKvlType kind) {
  switch (kind) {
    case kvlOK:
      return kKindBitOk;
    case kvlCK:
      return kKindBitCk;
    default:
      return kKindBitUnknown;
  }
}

std::span<const TFieldSpec> FieldTable() {
  return kFields;
}

// The pointer leads into the static table, so it stays valid and the caller must not free it.
const TFieldSpec* FindField(std::string_view name) {
  for (const TFieldSpec& field : kFields)
    if (field.name == name) return &field;
  return nullptr;
}

bool FieldTakes(const TFieldSpec& field, std::string_view value) {
  // An empty value the field does not allow goes on to the check, where no choice matches it and
  // IsVolume refuses it.
  if (value.empty() && field.emptyAllowed) return true;
  switch (field.check) {
    case TFieldCheck::Choice:
      return std::any_of(field.choices.begin(), field.choices.end(),
                         [value](const TFieldChoice& choice) { return choice.value == value; });
    case TFieldCheck::Address:
    case TFieldCheck::Mask:
      // A mask is tested here only as a dotted address; whether it is a valid mask is for MaskRule
      // to say.
      return IsIpAddress(std::string(value));
    case TFieldCheck::Volume:
      return IsVolume(value);
  }
  return false;
}

std::string FieldValueLabel(std::string_view name, std::string_view value) {
  if (const TFieldSpec* field = FindField(name)) {
    for (const TFieldChoice& choice : field->choices)
      if (choice.value == value) return std::string(choice.label);
  }
  return std::string(value);
}

std::string WidestFieldText(const TFieldSpec& field) {
  switch (field.check) {
    case TFieldCheck::Choice: {
      std::string_view widest;
      // Only a longer label replaces the current one, so the first of equals stays. For bandwidth,
      // "64 кбит/с" has 9 characters and "128 кбит/с" has 10, so the latter is returned.
      for (const TFieldChoice& choice : field.choices)
        if (CharCount(choice.label) > CharCount(widest)) widest = choice.label;
      return std::string(widest);
    }
    case TFieldCheck::Address:
    case TFieldCheck::Mask:
      return "255.255.255.255";
    case TFieldCheck::Volume:
      return "100";
  }
  return {};
}

std::string FieldCaption(std::string_view name) {
  const TFieldSpec* field = FindField(name);
  return std::string(field != nullptr ? field->caption : name);
}

}  // namespace kvl
