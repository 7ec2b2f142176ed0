// Whole-file operations on Windows, over file handles and UTF-16 paths: append access for appends, a cut back
// with SetEndOfFile, FlushFileBuffers for the end-of-run flush and MoveFileExW for whole-file writes.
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
  // Closes now and returns whether the close succeeded.
  bool Close() {
    const HANDLE handle = std::exchange(handle_, INVALID_HANDLE_VALUE);
    return handle == INVALID_HANDLE_VALUE || ::CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

FileHandle Open(const std::filesystem::path& path, DWORD access, DWORD disposition) {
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

void CutBack(const std::filesystem::path& path, LARGE_INTEGER size) {
  const FileHandle file = Open(path, GENERIC_WRITE, OPEN_EXISTING);
  if (file.valid() && ::SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN)) ::SetEndOfFile(file.get());
}

}  // namespace

std::filesystem::path PathFromText(const Text& name) {
  return std::filesystem::path(Utf16FromText(name));
}

bool FileExists(const std::filesystem::path& path) {
  return !path.empty() && ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Bytes ReadWholeFile(const std::filesystem::path& path) {
  if (path.empty()) return {};
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory does not open, so it reads as empty.
  const FileHandle file = Open(path, GENERIC_READ, OPEN_EXISTING);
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
    if (!Open(target, GENERIC_WRITE, OPEN_EXISTING).valid()) return false;
  }

  // The new content goes to a temporary file beside the target, reaches the disk, and only then replaces the
  // target in one move: a failed write leaves the former content whole.
  std::filesystem::path directory = target.parent_path();
  if (directory.empty()) directory = L".";
  wchar_t temporary[MAX_PATH + 1] = {};
  if (::GetTempFileNameW(directory.c_str(), L"qh", 0, temporary) == 0) return false;
  FileHandle file = Open(temporary, GENERIC_WRITE, TRUNCATE_EXISTING);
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

std::filesystem::path ProgramDirectory() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) {
      std::error_code ec;
      return std::filesystem::current_path(ec);
    }
    if (n < name.size()) {
      name.resize(n);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);  // truncated: try again with more room
  }
}

std::optional<FileError> AppendToFile(const std::filesystem::path& path, std::string_view content) {
  if (path.empty()) return FileError{"open", std::make_error_code(std::errc::no_such_file_or_directory)};
  // Append access alone: every write lands at the file's current end.
  FileHandle file = Open(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
  if (!file.valid()) return FileError{"open", LastError()};
  LARGE_INTEGER before{};
  // Only a file on disk can be cut back; a pipe or a device simply takes the bytes.
  const bool onDisk = IsDiskFile(file.get(), &before);
  if (!onDisk && ::GetFileType(file.get()) == FILE_TYPE_DISK) return FileError{"inspect", LastError()};
  if (const DWORD error = WriteAll(file.get(), content); error != 0) {
    file.Close();
    if (onDisk) CutBack(path, before);
    return FileError{"write to", std::error_code(static_cast<int>(error), std::system_category())};
  }
  if (!file.Close()) {
    const std::error_code error = LastError();
    if (onDisk) CutBack(path, before);
    return FileError{"write to", error};
  }
  return std::nullopt;
}

std::optional<FileError> SyncFile(const std::filesystem::path& path) {
  // FlushFileBuffers needs write access; a file that cannot be opened has nothing to flush.
  const FileHandle file = Open(path, GENERIC_WRITE, OPEN_EXISTING);
  if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) return std::nullopt;
  if (!::FlushFileBuffers(file.get())) return FileError{"flush", LastError()};
  return std::nullopt;
}

}  // namespace qh
