#pragma once

#include <span>
#include <string>
#include <string_view>

#include "reading/DeviceReader.h"

namespace kvl {

// The names of the record's fields.
inline constexpr std::string_view kFieldKind = "kind";
inline constexpr std::string_view kFieldNetwork = "network";
inline constexpr std::string_view kFieldIp = "ip";
inline constexpr std::string_view kFieldMask = "mask";
inline constexpr std::string_view kFieldGateway = "gateway";
inline constexpr std::string_view kFieldSpokenIp = "spoken_ip";
inline constexpr std::string_view kFieldVolume = "volume";
inline constexpr std::string_view kFieldStreamType = "stream_type";
inline constexpr std::string_view kFieldStreamAddress = "stream_address";
inline constexpr std::string_view kFieldConnection = "connection";
inline constexpr std::string_view kFieldBandwidth = "bandwidth";

// The kinds of unit that have a field, as bits.
enum TKindBits : unsigned { kKindBitOk = 1, kKindBitCk = 2, kKindBitUnknown = 4, kKindBitsAll = 7 };

unsigned KindBit(TKvlType kind);

// How a field's value is checked.
enum class TFieldCheck {
  Choice,   // one of the field's choices
  Address,  // a dotted address, or nothing
  Mask,     // a dotted mask, or nothing
  Volume,   // a whole number from 0 to 100
};

struct TFieldChoice {
  std::string_view value;  // as the record, CSV, JSON and kvlctl write it
  std::string_view label;  // as the windows show it
};

// Everything the front ends know of one field of the settings record. Adding
// a field means a line here and its place in the page mapping
// (SettingsRecord's RecordFromControls and ControlsFromRecord).
struct TFieldSpec {
  std::string_view name;
  unsigned kinds;  // TKindBits
  TFieldCheck check;
  // For Choice: the values in the order of the configurator window's list.
  std::span<const TFieldChoice> choices;
  // "" is a value too: the window's list may show no choice.
  bool emptyAllowed;
  // What the field accepts, in the words of kvlctl's help and messages.
  std::string_view valuesText;
  // The same in the windows' Russian; values stay as a plan file writes them.
  std::string_view valuesTextRussian;
  // The field's name in the windows (the change dialog).
  std::string_view caption;
  // The fleet table's header of the field's column.
  std::string_view columnCaption;
  // The field whose column shows this one for the units that have it (the
  // CK's connection is its kind of stream); "" for a column of its own.
  std::string_view sharesColumnOf;
};

// Every field, in table order: the order of the record, of CSV and JSON.
std::span<const TFieldSpec> FieldTable();

// The field's line, or null for a name that is not a field.
const TFieldSpec* FindField(std::string_view name);

// Whether the value is one the field takes (its check, before any rule that
// ties fields together).
bool FieldTakes(const TFieldSpec& field, std::string_view value);

// The value as the windows show it: a choice's label, else the value itself.
std::string FieldValueLabel(std::string_view name, std::string_view value);

// The longest text a field's value shows as, for sizing a column.
std::string WidestFieldText(const TFieldSpec& field);

// The field's caption for the windows; the name itself for a name that is
// not a field.
std::string FieldCaption(std::string_view name);

}  // namespace kvl
