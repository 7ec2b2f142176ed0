// Whole-file operations on Windows, over file handles and UTF-16 paths: append access for appends, a cut back
// with SetEndOfFile, FlushFileBuffers for the end-of-run flush, LockFileEx for the one-run-per-file lock and
// MoveFileExW for whole-file writes.
#include <windows.h>

#include <string>
#include <system_error>
#include <utility>

#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (valid()) ::CloseHandle(handle_);
  }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Gives up ownership of the handle and returns it.
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  // Closes now and returns whether the close succeeded.
  bool Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle OpenFile(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  return FileHandle(
      ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::error_code LastError() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

// Returns 0 once all of `data` is written, else the error of the write that failed.
DWORD WriteAll(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr)) return ::GetLastError();
    if (written == 0) return ERROR_DISK_FULL;
    data.remove_prefix(written);
  }
  return 0;
}

// Returns whether `file` is a file on disk (not a console, pipe or device) and, if so, its size.
bool IsDiskFile(HANDLE file, LARGE_INTEGER* size) {
  return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, size);
}

// Sets the end of the file `writable` (opened with write access) to `size`; returns whether it did.
bool CutBack(HANDLE writable, LARGE_INTEGER size) {
  return ::SetFilePointerEx(writable, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(writable);
}

bool CutBack(const std::filesystem::path& path, LARGE_INTEGER size) {
  const FileHandle file = OpenFile(path, GENERIC_WRITE, OPEN_EXISTING);
  return file.valid() && CutBack(file.get(), size);
}

// An append handle moves nothing but the end: cutting back and flushing go through a handle with write
// access to the same file, opened for the purpose.
FileHandle Writable(HANDLE file) {
  return FileHandle(::ReOpenFile(file, GENERIC_WRITE, kShareAll, 0));
}

std::error_code ErrorCode(DWORD error) {
  return std::error_code(static_cast<int>(error), std::system_category());
}

// Appends all of `content` to `file`, opened with append access; on failure a file on disk is cut back to
// the length it had before.
FileStatus AppendWhole(HANDLE file, std::string_view content) {
  LARGE_INTEGER before{};
  if (!::GetFileSizeEx(file, &before)) return FileError{"inspect", LastError()};
  if (const DWORD error = WriteAll(file, content); error != 0) {
    const FileHandle writable = Writable(file);
    return FileError{"write to", ErrorCode(error), !writable.valid() || !CutBack(writable.get(), before)};
  }
  return {};
}

// The lock is on one byte far beyond any content, so that it keeps a second run out without keeping anyone
// from reading or writing the file (locks on Windows bind reads and writes of the bytes they cover).
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

std::filesystem::path PathFromText(const Text& name) {
  return std::filesystem::path(Utf16FromText(name));
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

bool FileExists(const std::filesystem::path& path) {
  return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Bytes ReadWholeFile(const std::filesystem::path& path) {
  if (path.empty()) return {};
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, so it reads as empty.
  const FileHandle file = OpenFile(path, GENERIC_READ, OPEN_EXISTING);
  if (!file.valid()) return {};
  std::string content;
  LARGE_INTEGER size{};
  if (IsDiskFile(file.get(), &size)) content.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // the writing end of a pipe closed: its end
      return {};
    }
    if (n == 0) break;
    content.append(buffer, n);
  }
  return Bytes(std::move(content));
}

bool WriteWholeFile(const std::filesystem::path& path, const Bytes& content) {
  if (path.empty()) return false;
  // Writing through a symbolic link replaces the file it points to, not the link.
  std::filesystem::path target = path;
  DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    std::error_code ec;
    target = std::filesystem::canonical(path, ec);
    if (ec || target.empty()) return false;
    attributes = ::GetFileAttributesW(target.c_str());
  }

  // A file that could not be opened for writing (read-only, a directory, held without sharing) is left
  // alone, as a plain rewrite would fail to open it.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    if (!OpenFile(target, GENERIC_WRITE, OPEN_EXISTING).valid()) return false;
  }

  // The new content goes to a temporary file beside the target, reaches the disk, and only then replaces the
  // target in one move: a failed write leaves the former content whole.
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = L".";
  wchar_t temporary[MAX_PATH + 1] = {};
  if (::GetTempFileNameW(directory.c_str(), L"qh", 0, temporary) == 0) return false;
  FileHandle file = OpenFile(temporary, GENERIC_WRITE, TRUNCATE_EXISTING);
  const bool written = file.valid() && WriteAll(file.get(), content.view()) == 0 &&
                       ::FlushFileBuffers(file.get()) && file.Close();
  file.Close();
  if (!written ||
      !::MoveFileExW(temporary, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ::DeleteFileW(temporary);
    return false;
  }
  return true;
}

Result<std::filesystem::path, std::error_code> FindProgramDirectory() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return LastError();
    if (n < name.size()) {
      name.resize(n);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);  // truncated: try again with more room
  }
}

FileStatus AppendToFile(const std::filesystem::path& path, std::string_view content) {
  if (path.empty()) return FileError{"open", std::make_error_code(std::errc::no_such_file_or_directory)};
  // Append access alone: every write lands at the file's current end.
  FileHandle file = OpenFile(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
  if (!file.valid()) return FileError{"open", LastError()};
  LARGE_INTEGER before{};
  // Only a file on disk can be cut back; a pipe or a device simply takes the bytes.
  const bool onDisk = IsDiskFile(file.get(), &before);
  if (!onDisk && ::GetFileType(file.get()) == FILE_TYPE_DISK) return FileError{"inspect", LastError()};
  if (const DWORD error = WriteAll(file.get(), content); error != 0) {
    file.Close();
    return FileError{"write to", ErrorCode(error), onDisk && !CutBack(path, before)};
  }
  if (!file.Close()) {
    const std::error_code error = LastError();
    return FileError{"write to", error, onDisk && !CutBack(path, before)};
  }
  return {};
}

FileStatus SyncFile(const std::filesystem::path& path) {
  // FlushFileBuffers needs write access; a file that cannot be opened has nothing to flush.
  const FileHandle file = OpenFile(path, GENERIC_WRITE, OPEN_EXISTING);
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return {};
  if (!::FlushFileBuffers(file.get())) return FileError{"flush", LastError()};
  return {};
}

Result<AppendFile, FileError> AppendFile::Open(const std::filesystem::path& path, FileLock lock) {
  if (path.empty()) return FileError{"open", std::make_error_code(std::errc::no_such_file_or_directory)};
  // Append access alone puts every write at the file's current end; read access is what LockFileEx needs.
  FileHandle handle =
      OpenFile(path, FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
  if (!handle.valid()) return FileError{"open", LastError()};
  const DWORD type = ::GetFileType(handle.get());
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return FileError{"inspect", LastError()};
  std::optional<FileError> lockFailure;
  if (lock == FileLock::kExclusive) {
    OVERLAPPED where{};
    where.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
      const DWORD error = ::GetLastError();
      // As with flock, a file that cannot be locked at all (a file system without locks) is used unlocked,
      // and says so; only a lock someone else holds keeps the file out. A device has nothing to lock.
      if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
        return FileError{"lock", std::make_error_code(std::errc::resource_unavailable_try_again)};
      }
      if (type == FILE_TYPE_DISK) lockFailure = FileError{"lock", ErrorCode(error)};
    }
  }
  // The handle's lock goes when the handle is closed.
  AppendFile file(handle.Release(), /*owned=*/true, /*regular=*/type == FILE_TYPE_DISK);
  file.lockFailure_ = std::move(lockFailure);
  return file;
}

AppendFile AppendFile::StandardOutput() {
  return AppendFile(::GetStdHandle(STD_OUTPUT_HANDLE), /*owned=*/false, /*regular=*/false);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : file_(std::exchange(other.file_, INVALID_HANDLE_VALUE)),
      owned_(other.owned_),
      regular_(other.regular_),
      lockFailure_(other.lockFailure_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  std::swap(file_, other.file_);
  std::swap(owned_, other.owned_);
  std::swap(regular_, other.regular_);
  std::swap(lockFailure_, other.lockFailure_);
  return *this;
}

AppendFile::~AppendFile() {
  if (owned_ && file_ != INVALID_HANDLE_VALUE && file_ != nullptr) ::CloseHandle(file_);
}

FileStatus AppendFile::Append(std::string_view content) {
  if (!regular_) {
    if (const DWORD error = WriteAll(file_, content); error != 0)
      return FileError{"write to", ErrorCode(error)};
    return {};
  }
  return AppendWhole(file_, content);
}

FileStatus AppendFile::Sync() {
  if (!regular_) return {};
  if (::FlushFileBuffers(file_)) return {};
  if (::GetLastError() != ERROR_ACCESS_DENIED) return FileError{"flush", LastError()};
  // Some file systems want write access for a flush, which an append handle lacks.
  const FileHandle writable = Writable(file_);
  if (!writable.valid() || !::FlushFileBuffers(writable.get())) return FileError{"flush", LastError()};
  return {};
}

}  // namespace qh
