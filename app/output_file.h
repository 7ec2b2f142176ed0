// The output file of a run: opened (and created) before the first request, locked against a second run on
// the same file, appended to in place page by page so that it always ends on a whole page (a write that
// fails or falls short is cut back off again), and flushed to disk once at the end.
//   auto opened = OutputFile::Open(DefaultOutputPath());            // "情话.txt" next to the executable
//   if (auto* file = std::get_if<OutputFile>(&opened)) file->Append(text);
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "qinghua/system/file.h"
#include "qinghua/text/text.h"

namespace qh {

// The outcome of one file operation: an empty error means it succeeded.
struct AppendResult {
  std::string error;  // what failed and why, naming the path (UTF-8)
  // The failed text could not be cut back off again: the file may end inside it.
  bool fileMayEndInsideText = false;
  bool ok() const { return error.empty(); }
};

// Returns the file a run appends to when none is given: "情话.txt" in the executable's directory.
std::filesystem::path DefaultOutputPath();

// Returns whether `path` is "-", which stands for standard output.
bool IsStandardOutput(const std::filesystem::path& path);

// Where a run's page texts go. Tests put a sink in its place that fails on purpose.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Returns whether the bytes of `text` were appended whole; after a failure none of them are there.
  virtual AppendResult Append(const Text& text) = 0;
  // Returns whether what was appended reached the storage device.
  virtual AppendResult Sync() = 0;
};

// The file a run appends to, held open and locked for as long as the value lives.
class OutputFile final : public PageSink {
 public:
  // Returns the file at `path` opened for appending (created when missing, nothing added or converted) and
  // locked against a second run, or why not, in one line. "-" is standard output, which is not locked.
  static std::variant<OutputFile, std::string> Open(const std::filesystem::path& path);

  AppendResult Append(const Text& text) override;
  AppendResult Sync() override;
  // Returns why the file is not locked against a second run, in one line; empty when it is (or is standard
  // output).
  std::string LockWarning() const;

 private:
  OutputFile(std::string name, AppendFile file) : name_(std::move(name)), file_(std::move(file)) {}

  std::string name_;  // the path, or "standard output", for messages
  AppendFile file_;
};

}  // namespace qh
