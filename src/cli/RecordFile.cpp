#include "RecordFile.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace kvl::cli {

std::string ReadRecordFile(const std::string& path, std::vector<TSettingsField>& fields) {
  const std::string named = "record file \"" + path + "\"";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error) return "cannot read the " + named + ": " + error.message();
  // Anything but a plain file (a directory, a FIFO, a device) could block or
  // never end.
  if (!std::filesystem::is_regular_file(status)) return "the " + named + " is not a plain file";
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return "cannot read the " + named + ": " + error.message();
  if (size > kMaxRecordFileBytes) {
    return "the " + named + " is larger than " + std::to_string(kMaxRecordFileBytes / 1024) +
           " KiB";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the " + named + ": " + std::strerror(errno);
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxRecordFileBytes) return "the " + named + " grew while it was read";
  }
  if (in.bad()) return "cannot read the " + named;

  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(text, nullptr, false);
  if (json.is_discarded()) return "the " + named + " is not valid JSON";
  if (!json.is_object()) return "the " + named + " holds no JSON object";
  std::vector<TSettingsField> read;
  for (const auto& [name, value] : json.items()) {
    if (!value.is_string()) {
      return "the " + named + " gives " + name + " a value that is not a string";
    }
    read.push_back({name, value.get<std::string>()});
  }
  fields = std::move(read);
  return {};
}

}  // namespace kvl::cli
