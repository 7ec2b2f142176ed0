// Whole-file operations on native paths, and the mapping of a program's code page 936 file names onto the
// UTF-8 file system.
//   std::filesystem::path out = ProgramDirectory() / PathFromText(u8"情话.txt"_text);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "qinghua/system/export.h"
#include "qinghua/text/result.h"
#include "qinghua/text/text.h"

namespace QH_SYSTEM_EXPORT qh {

// Returns the native (UTF-8) path for the code page 936 file name `name`.
std::filesystem::path PathFromText(const Text& name);
// Returns the path named by the UTF-8 text `utf8` (a path as the command line and messages write it).
std::filesystem::path PathFromUtf8(std::string_view utf8);
// Returns `path` as UTF-8 text, whatever the platform's native encoding of paths (UTF-16 on Windows).
std::string Utf8FromPath(const std::filesystem::path& path);

// Returns whether a file or directory of that name exists.
bool FileExists(const std::filesystem::path& path);
// Returns the whole content of the file; empty if the path is empty or the file can't be opened or read.
Bytes ReadWholeFile(const std::filesystem::path& path);
// Replaces the file's content by `content`; returns false for an empty path or a failure, in which case the
// former content is kept (the bytes go to a temporary file that is renamed over the target).
bool WriteWholeFile(const std::filesystem::path& path, const Bytes& content);
// Returns the directory of the running executable, or why the system cannot tell it.
Result<std::filesystem::path, std::error_code> FindProgramDirectory();
// Returns the directory of the running executable; the current directory when it cannot be found.
std::filesystem::path ProgramDirectory();

// What failed in a file operation: the step ("open", "inspect", "lock", "write to", "flush") and the system's
// reason.
struct FileError {
  const char* step;
  std::error_code reason;
  // A failed append whose bytes could not be cut back off again: the file may end inside them.
  bool cutBackFailed = false;
};

// Success, or the file operation's failure.
using FileStatus = Result<void, FileError>;

// Appends `content` to the file in place, creating it when missing; returns the failure, if any, after which
// a regular file has been cut back to its former length (or, where that failed too, says so).
FileStatus AppendToFile(const std::filesystem::path& path, std::string_view content);
// Flushes what was written to the file to the storage device; returns the failure, if any. A path that is no
// regular file, or that cannot be opened at all, has nothing to flush.
FileStatus SyncFile(const std::filesystem::path& path);

enum class FileLock { kNone, kExclusive };

#ifdef _WIN32
using NativeFile = void*;  // a HANDLE
#else
using NativeFile = int;  // a file descriptor
#endif

// A file held open for appending while the value lives, optionally under an exclusive lock (flock, or
// LockFileEx on a byte far beyond any content) that keeps a second holder out. Each append lands whole or, in
// a regular file, is cut back off again.
//   auto opened = AppendFile::Open(path, FileLock::kExclusive);
//   FileStatus appended = opened.ok() ? opened->Append("text") : FileStatus(opened.error());
class AppendFile {
 public:
  // Returns the file at `path` opened for appending (created when missing) or the failure. A lock that
  // someone else holds fails the step "lock" with EWOULDBLOCK (EAGAIN); a lock that cannot be taken for any
  // other reason (a file system without locks) leaves the file unlocked, which lockFailure() tells.
  static Result<AppendFile, FileError> Open(const std::filesystem::path& path, FileLock lock);
  // Returns the process's standard output as a file to append to: never locked, cut back or flushed.
  static AppendFile StandardOutput();

  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Returns the failure of appending `content`, if any, after which a regular file has its former length.
  FileStatus Append(std::string_view content);
  // Returns the failure of flushing what was appended to the storage device, if any.
  FileStatus Sync();
  // Returns why the file is not locked although a lock was asked for; nothing when it is locked or no lock
  // was asked for.
  const std::optional<FileError>& lockFailure() const { return lockFailure_; }

 private:
  AppendFile(NativeFile file, bool owned, bool regular) : file_(file), owned_(owned), regular_(regular) {}

  NativeFile file_;
  bool owned_ = false;    // closed with the value; standard output is not
  bool regular_ = false;  // a regular file, which can be cut back and flushed
  std::optional<FileError> lockFailure_;
};

}  // namespace qh
