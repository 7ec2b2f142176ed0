// Whole-file operations on native paths, and the mapping of a program's code page 936 file names onto the
// UTF-8 file system.
//   std::filesystem::path out = ProgramDirectory() / PathFromText(u8"情话.txt"_text);
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <variant>

#include "qinghua/system/export.h"
#include "qinghua/text/text.h"

namespace QH_SYSTEM_EXPORT qh {

// Returns the native (UTF-8) path for the code page 936 file name `name`.
std::filesystem::path PathFromText(const Text& name);

// Returns whether a file or directory of that name exists.
bool FileExists(const std::filesystem::path& path);
// Returns the whole content of the file; empty if the path is empty or the file can't be opened or read.
Bytes ReadWholeFile(const std::filesystem::path& path);
// Replaces the file's content by `content`; returns false for an empty path or a failure, in which case the
// former content is kept (the bytes go to a temporary file that is renamed over the target).
bool WriteWholeFile(const std::filesystem::path& path, const Bytes& content);
// Returns the directory of the running executable.
std::filesystem::path ProgramDirectory();

// What failed in a file operation: the step ("open", "inspect", "lock", "write to", "flush") and the system's
// reason.
struct FileError {
  const char* step;
  std::error_code reason;
};

// Appends `content` to the file in place, creating it when missing; returns the failure, if any, after which
// a regular file has been cut back to its former length.
std::optional<FileError> AppendToFile(const std::filesystem::path& path, std::string_view content);
// Flushes what was written to the file to the storage device; returns the failure, if any. A path that is no
// regular file, or that cannot be opened at all, has nothing to flush.
std::optional<FileError> SyncFile(const std::filesystem::path& path);

enum class FileLock { kNone, kExclusive };

// A file held open for appending while the value lives, optionally under an exclusive advisory lock (flock)
// that keeps a second holder out. Each append lands whole or, in a regular file, is cut back off again.
//   auto opened = AppendFile::Open(path, FileLock::kExclusive);
//   if (auto* file = std::get_if<AppendFile>(&opened)) file->Append("text");
class AppendFile {
 public:
  // Returns the file at `path` opened for appending (created when missing) or the failure. A lock that
  // someone else holds fails the step "lock" with EWOULDBLOCK; a file system without locks is not locked.
  static std::variant<AppendFile, FileError> Open(const std::filesystem::path& path, FileLock lock);
  // Returns the process's standard output as a file to append to: never locked, cut back or flushed.
  static AppendFile StandardOutput();

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Returns the failure of appending `content`, if any, after which a regular file has its former length.
  std::optional<FileError> Append(std::string_view content);
  // Returns the failure of flushing what was appended to the storage device, if any.
  std::optional<FileError> Sync();

 private:
  AppendFile(int fd, bool owned, bool regular) : fd_(fd), owned_(owned), regular_(regular) {}

  int fd_ = -1;
  bool owned_ = false;    // closed with the value; standard output is not
  bool regular_ = false;  // a regular file, which can be cut back and flushed
};

}  // namespace qh
