/*
 * Implements the whole-file helpers, the output-file openers and FailingSink for the tests. File
 * failures are reported through gtest's ADD_FAILURE, so the test goes on but is marked failed.
 * FailingSink counts appends and syncs and keeps what it accepts in held, so a test can fail one
 * chosen append or every flush.
 */
#include "qinghua/app/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace qh::test {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())).flush()) {
    ADD_FAILURE() << "cannot write " << path.string();
  }
}

OutputFile OpenOrFail(const std::filesystem::path& path) {
  Result<OutputFile> opened = OutputFile::Open(path);
  if (!opened.ok()) ADD_FAILURE() << opened.error().message();
  return *std::move(opened);
}

std::string OpenError(const std::filesystem::path& path) {
  const Result<OutputFile> opened = OutputFile::Open(path);
  return opened.ok() ? "" : opened.error().message();
}

Result<std::int64_t, AppendError> FailingSink::Append(const Text& text) {
  // appends counts every call, failed ones included: with failAt 3 the first two texts are held
  // and the third fails, while the fourth succeeds again; failAt 0 never matches, since the
  // counter is already 1 on the first call.
  if (++appends == failAt) {
    return AppendError{.message = "cannot write to out.txt: No space left on device",
                       .fileMayEndInsideText = cutBackFails};
  }
  held += text.str();
  return static_cast<std::int64_t>(text.size());
}

AppendStatus FailingSink::Sync() {
  ++syncs;
  if (failSync) {
    return AppendError{.message = "cannot flush out.txt: Input/output error", .fileMayEndInsideText = false};
  }
  return {};
}

}  // namespace qh::test
