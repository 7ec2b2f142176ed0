// The output file of a run: opened (and created) before the first request, locked against a second run on
// the same file, appended to in place page by page so that it always ends on a whole page (a write that
// fails or falls short is cut back off again), and flushed to disk once at the end. The page texts go in as
// the code page 936 bytes they are, or converted to UTF-8, into a file that holds UTF-8 alone.
//   Result<OutputFile> opened = OutputFile::Open(settings.output, OutputEncoding::kUtf8);
//   if (!opened.ok()) return Fail(opened.error().message());
//   Result<std::int64_t, AppendError> appended = opened->Append(text);  // the bytes appended, or why not
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "qinghua/system/file.h"
#include "qinghua/text/result.h"
#include "qinghua/text/text.h"

namespace qh {

// Why a page's text, or the flush at the end, did not reach the file.
struct AppendError {
  std::string message;  // what failed and why, naming the path (UTF-8)
  // The failed text could not be cut back off again: the file may end inside it.
  bool fileMayEndInsideText = false;
};

// Success, or why what was appended may not be in the file.
using AppendStatus = Result<void, AppendError>;

// How the page texts are written: the code page 936 (GBK) bytes exactly as extracted, or converted to UTF-8.
enum class OutputEncoding { kGbk, kUtf8 };

// Returns the encoding named by `value` ("gbk", "utf-8" or "utf8", in any case), or what is wrong with it.
Result<OutputEncoding> ParseEncoding(std::string_view value);
// Returns the name of `encoding` as the option takes it: "gbk" or "utf-8".
std::string_view EncodingName(OutputEncoding encoding);

// Returns the offset of the first byte of `in` that does not belong to well-formed UTF-8 (a sequence cut off
// by the end counts at its start), or nothing when all of it is UTF-8.
std::optional<std::int64_t> FirstNonUtf8Byte(std::istream& in);

// Returns whether `path` is "-", which stands for standard output.
bool IsStandardOutput(const std::filesystem::path& path);

// Where a run's page texts go. Tests put a sink in its place that fails on purpose.
class PageSink {
 public:
  virtual ~PageSink() = default;
  // Returns the number of bytes of `text` appended, all of them, or why none are there.
  virtual Result<std::int64_t, AppendError> Append(const Text& text) = 0;
  // Returns success once what was appended reached the storage device, else why it may not have.
  virtual AppendStatus Sync() = 0;
};

// The file a run appends to, held open and locked for as long as the value lives.
class OutputFile final : public PageSink {
 public:
  // Returns the file at `path` opened for appending (created when missing, nothing already there changed)
  // and locked against a second run, or why not, in one line. "-" is standard output, which is not locked.
  // For UTF-8 a file whose bytes are not all UTF-8 is refused, so that no file ends up in two encodings.
  static Result<OutputFile> Open(const std::filesystem::path& path,
                                 OutputEncoding encoding = OutputEncoding::kGbk);

  Result<std::int64_t, AppendError> Append(const Text& text) override;
  AppendStatus Sync() override;
  // Returns why the file is not locked against a second run, in one line; empty when it is (or is standard
  // output).
  std::string LockWarning() const;
  // Returns the bytes the file held when it was opened: 0 for a new file and for standard output.
  std::int64_t sizeAtOpen() const { return sizeAtOpen_; }

 private:
  OutputFile(std::string name, AppendFile file, OutputEncoding encoding, std::int64_t sizeAtOpen)
      : name_(std::move(name)), file_(std::move(file)), encoding_(encoding), sizeAtOpen_(sizeAtOpen) {}

  std::string name_;  // the path, or "standard output", for messages
  AppendFile file_;
  OutputEncoding encoding_;
  std::int64_t sizeAtOpen_;
};

}  // namespace qh
