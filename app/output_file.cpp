#include "qinghua/app/output_file.h"

#include <cerrno>

#include "qinghua/text/codepage.h"

namespace qh {
namespace {

AppendResult Reported(const FileError& error, const std::string& name) {
  return {.error = "cannot " + std::string(error.step) + " " + name + ": " + error.reason.message(),
          .fileMayEndInsideText = error.cutBackFailed};
}

AppendResult Reported(const FileStatus& status, const std::string& name) {
  return status.ok() ? AppendResult{} : Reported(status.error(), name);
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
  Result<AppendFile, FileError> opened = AppendFile::Open(path, FileLock::kExclusive);
  if (!opened.ok()) {
    if (opened.error().reason == std::errc::resource_unavailable_try_again) {
      return "another qinghua run is appending to " + Utf8FromPath(path);
    }
    return Reported(opened.error(), Utf8FromPath(path)).error;
  }
  return OutputFile(Utf8FromPath(path), *std::move(opened));
}

AppendResult OutputFile::Append(const Text& text) {
  return Reported(file_.Append(text.view()), name_);
}

std::string OutputFile::LockWarning() const {
  const std::optional<FileError>& failure = file_.lockFailure();
  if (!failure) return {};
  return Reported(*failure, name_).error +
         "; appending unlocked, so a second run could append at the same time";
}

AppendResult OutputFile::Sync() {
  return Reported(file_.Sync(), name_);
}

}  // namespace qh
