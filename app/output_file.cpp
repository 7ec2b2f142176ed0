#include "qinghua/app/output_file.h"

#include <cerrno>

#include "qinghua/text/codepage.h"

namespace qh {
namespace {

AppendResult Reported(const std::optional<FileError>& error, const std::string& name) {
  if (!error) return {};
  return {"cannot " + std::string(error->step) + " " + name + ": " + error->reason.message()};
}

}  // namespace

std::filesystem::path DefaultOutputPath() {
  return ProgramDirectory() / PathFromText(u8"情话.txt"_text);
}

bool IsStandardOutput(const std::filesystem::path& path) {
  return path == "-";
}

std::variant<OutputFile, std::string> OutputFile::Open(const std::filesystem::path& path) {
  if (IsStandardOutput(path)) return OutputFile("standard output", AppendFile::StandardOutput());
  if (path.empty()) return std::string("cannot open an empty path");
  std::variant<AppendFile, FileError> opened = AppendFile::Open(path, FileLock::kExclusive);
  if (auto* error = std::get_if<FileError>(&opened)) {
    if (error->reason == std::errc::resource_unavailable_try_again) {
      return "another qinghua run is appending to " + path.string();
    }
    return Reported(*error, path.string()).error;
  }
  return OutputFile(path.string(), std::get<AppendFile>(std::move(opened)));
}

AppendResult OutputFile::Append(const Text& text) {
  return Reported(file_.Append(text.view()), name_);
}

AppendResult OutputFile::Sync() {
  return Reported(file_.Sync(), name_);
}

}  // namespace qh
