#pragma once

#include <nlohmann/json.hpp>

#include <ostream>
#include <string_view>
#include <vector>

#include "common/ParamList.h"
#include "settings/SettingsRecord.h"

namespace kvl::cli {

// Writes the bytes as EscapeText does, a slice at a time, so that a value of
// many megabytes is never held escaped as a whole.
void WriteEscaped(std::ostream& out, std::string_view bytes);

// The lines of the list, each "NAME=VALUE" with the value escaped, ended by LF.
void WriteParamLines(std::ostream& out, const ParamList& params);
// One JSON object, a key per line in list order, every value a string.
void WriteParamJson(std::ostream& out, const ParamList& params);

// The fields, each "NAME=VALUE" with the value escaped, ended by LF.
void WriteFieldLines(std::ostream& out, const std::vector<TSettingsField>& fields);

// A JSON string of device bytes: valid UTF-8 is kept, every other byte stands
// for the character of its code.
nlohmann::ordered_json JsonText(std::string_view bytes);
// The record as one JSON object, keys in table order.
nlohmann::ordered_json RecordJson(const TSettingsRecord& record);

// Writes the value indented by two, streamed to `out`, and a line end.
void WriteJson(std::ostream& out, const nlohmann::ordered_json& value);

}  // namespace kvl::cli
