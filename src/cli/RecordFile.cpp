/*
 * Loads one flat JSON object from a file of limited size and returns any failure as text. The
 * file's kind and size are tested before it is opened, then it is read under the same limit and
 * parsed. The caller's fields are assigned only at the very end, so a failed read leaves them as
 * they were.
 */
#include "RecordFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/FlatJson.h"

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
  // read() fails on a last block shorter than the buffer, but gcount() still tells its bytes: a
  // 5000-byte file gives 4096, then 904, then 0, which ends the loop.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    // The size taken earlier may be out of date by now; this keeps a file that is still being
    // written from filling memory.
    if (text.size() > kMaxRecordFileBytes) return "the " + named + " grew while it was read";
  }
  if (in.bad()) return "cannot read the " + named;

  std::vector<TSettingsField> read;
  std::string problem;
  const auto onObject = [&](TFlatJsonObject&& object) {
    // Only the first problem is kept for the message. Members are collected all the same, and
    // dropped below if there was a problem.
    for (const TFlatJsonProblem& p : object.problems) {
      if (!problem.empty()) break;
      // A key given twice would leave it to the reader which value counts.
      problem = p.kind == TFlatJsonProblem::TKind::RepeatedKey
                    ? "the " + named + " gives " + p.key + " twice"
                    : "the " + named + " gives " + p.key + " a value that is not a string";
    }
    for (auto& [name, value] : object.members) read.push_back({name, std::move(value)});
  };
  // A syntax or shape error is reported ahead of a problem the callback noted.
  switch (ReadFlatJson(text, TFlatJsonShape::Object, onObject).status) {
    case TFlatJsonEnd::TStatus::Read:
      break;
    case TFlatJsonEnd::TStatus::NotJson:
      return "the " + named + " is not valid JSON";
    case TFlatJsonEnd::TStatus::OtherShape:
      return "the " + named + " holds no JSON object";
  }
  if (!problem.empty()) return problem;
  fields = std::move(read);
  return {};
}

}  // namespace kvl::cli
