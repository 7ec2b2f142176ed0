// Helpers shared by the application's tests, on top of qinghua/testing (its servers and TempDir): whole
// files read and written, the output file opened, and a failing page sink everywhere (test_support.cpp), and
// on POSIX a file size limit and a child process whose exit status and stderr can be read
// (test_support_posix.cpp).
//   TempDir dir; ProcessResult result = RunProcess({QINGHUA_BINARY, "--output", (dir / "out.txt").string()});
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#endif

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qinghua/app/output_file.h"
#include "qinghua/testing/temp_dir.h"

namespace qh::test {

// Returns the whole content of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFileBytes(const std::filesystem::path& path);
// Creates or replaces a file with `bytes`; a test that cannot write it fails.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Returns the output file at `path`; a test that cannot open it fails.
OutputFile OpenOrFail(const std::filesystem::path& path);
// Returns why the output file at `path` cannot be opened, or "" when it can.
std::string OpenError(const std::filesystem::path& path);

// A page sink that takes pages until the `failAt`-th append, which fails like a full disk, and whose flush
// fails when asked to.
class FailingSink : public PageSink {
 public:
  Result<std::int64_t, AppendError> Append(const Text& text) override;
  AppendStatus Sync() override;

  int appends = 0;
  int failAt = 0;
  bool cutBackFails = false;  // the failed append leaves part of its text behind
  bool failSync = false;
  int syncs = 0;
  std::string held;  // what was appended
};

#ifndef _WIN32
// Lowers the process's file size limit for its lifetime, so that a write stops part-way like on a full disk
// (for root as well).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
};

// How a child process ended.
struct ProcessResult {
  int exitCode = -1;  // the exit status, or -1 when a signal ended it
  int signal = 0;     // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// A child process started from `argv` with `environment` changes (an empty value unsets the variable), in
// the C.UTF-8 locale unless they name another.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);
  ~ChildProcess();  // kills the child when it is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Returns how the process ended, after reading its output to the end.
  ProcessResult Wait();

 private:
  pid_t pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
};

// Returns the result of running `argv` to its end.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {});
#endif  // _WIN32

}  // namespace qh::test
