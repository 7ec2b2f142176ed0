// Whole-file operations on Linux, over POSIX file descriptors and UTF-8 paths.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>

#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Closes now and returns whether the close succeeded (a failed close can mean lost data).
  bool Close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Returns 0 once all of `data` is written, else the errno of the write that failed (ENOSPC for a write that
// makes no progress).
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

FileError Failure(const char* step, int error) {
  return {step, std::error_code(error, std::generic_category())};
}

// Appends all of `content` to `fd`, which was opened with O_APPEND; on failure a regular file is cut back to
// the length it had before.
FileStatus AppendWhole(int fd, std::string_view content) {
  struct stat before {};
  if (::fstat(fd, &before) != 0) return Failure("inspect", errno);
  // Only a regular file can be cut back; a pipe or a device simply takes the bytes.
  if (const int error = WriteAll(fd, content); error != 0) {
    FileError failure = Failure("write to", error);
    failure.cutBackFailed = S_ISREG(before.st_mode) && ::ftruncate(fd, before.st_size) != 0;
    return failure;
  }
  return {};
}

// Creates a new file named `base` followed by a fresh suffix, with `mode` less the process umask as a plain
// create gives it, and returns it with its name; an invalid descriptor when none could be made. (mkstemp
// would fix the mode at 0600, and reading the umask means changing it, which races with other threads.)
std::pair<FileDescriptor, std::string> CreateUniqueFile(const std::string& base, mode_t mode) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t seed =
      static_cast<std::uint64_t>(::getpid()) << 32 ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005u + 1442695040888963407u + counter.fetch_add(1);
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(seed));
    std::string name = base + suffix;
    FileDescriptor fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd.valid()) return {std::move(fd), std::move(name)};
    if (errno != EEXIST) break;
  }
  return {FileDescriptor(-1), std::string()};
}

}  // namespace

std::filesystem::path PathFromText(const Text& name) {
  return std::filesystem::path(Utf8FromText(name));
}

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(utf8);
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  return path.native();
}

bool FileExists(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

Bytes ReadWholeFile(const std::filesystem::path& path) {
  if (path.empty()) return {};
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return {};
  std::string content;
  if (S_ISREG(st.st_mode)) content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {};
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return Bytes(std::move(content));
}

bool WriteWholeFile(const std::filesystem::path& path, const Bytes& content) {
  if (path.empty()) return false;
  // Writing through a symbolic link replaces the file it points to, not the link.
  struct stat link {};
  std::error_code ec;
  const bool isLink = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  const std::filesystem::path target = isLink ? std::filesystem::canonical(path, ec) : path;
  if (ec || target.empty()) return false;

  // A file that could not be opened for writing is left alone, as a plain rewrite would fail to open it.
  // An existing file keeps its mode; a new one gets what a plain create gives it.
  std::optional<mode_t> keptMode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    FileDescriptor probe(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    if (!probe.valid()) return false;
    keptMode = st.st_mode & 07777;
  }

  // The new content goes to a temporary file beside the target, reaches the disk, and only then replaces the
  // target in one rename: a failed write leaves the former content whole.
  std::string base = target.parent_path() / ".";
  base.append(target.filename().string()).append(".");
  auto [fd, temporary] = CreateUniqueFile(base, keptMode ? 0600 : 0666);
  if (!fd.valid()) return false;
  const bool written = (!keptMode || ::fchmod(fd.get(), *keptMode) == 0) &&
                       WriteAll(fd.get(), content.view()) == 0 && ::fsync(fd.get()) == 0 && fd.Close();
  if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

Result<std::filesystem::path, std::error_code> FindProgramDirectory() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ec;
  return exe.parent_path();
}

FileStatus AppendToFile(const std::filesystem::path& path, std::string_view content) {
  if (path.empty()) return Failure("open", ENOENT);
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (!file.valid()) return Failure("open", errno);
  struct stat before {};
  if (::fstat(file.get(), &before) != 0) return Failure("inspect", errno);
  if (FileStatus appended = AppendWhole(file.get(), content); !appended.ok()) return appended;
  if (!file.Close()) {
    // Delayed write errors show up at close; the bytes may or may not be there, so take them out again.
    FileError failure = Failure("write to", errno);
    failure.cutBackFailed = S_ISREG(before.st_mode) && ::truncate(path.c_str(), before.st_size) != 0;
    return failure;
  }
  return {};
}

FileStatus SyncFile(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) file = FileDescriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (!file.valid()) return {};
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return Failure("inspect", errno);
  if (!S_ISREG(status.st_mode)) return {};
  if (::fsync(file.get()) != 0) return Failure("flush", errno);
  return {};
}

Result<AppendFile, FileError> AppendFile::Open(const std::filesystem::path& path, FileLock lock) {
  if (path.empty()) return Failure("open", ENOENT);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Failure("open", errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    return Failure("inspect", error);
  }
  AppendFile file(fd, /*owned=*/true, S_ISREG(status.st_mode));
  if (lock == FileLock::kExclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Failure("lock", EWOULDBLOCK);
    file.lockFailure_ = Failure("lock", errno);
  }
  return file;
}

AppendFile AppendFile::StandardOutput() {
  return AppendFile(STDOUT_FILENO, /*owned=*/false, /*regular=*/false);
}

AppendFile::AppendFile(AppendFile&& other) noexcept
    : file_(std::exchange(other.file_, -1)),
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
  // Closing also releases the lock.
  if (owned_ && file_ >= 0) ::close(file_);
}

FileStatus AppendFile::Append(std::string_view content) {
  if (!regular_) {
    if (const int error = WriteAll(file_, content); error != 0) return Failure("write to", error);
    return {};
  }
  return AppendWhole(file_, content);
}

FileStatus AppendFile::Sync() {
  if (!regular_) return {};
  if (::fsync(file_) != 0) return Failure("flush", errno);
  return {};
}

}  // namespace qh
