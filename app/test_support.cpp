#include "qinghua/app/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace qh::test {

TempDir::TempDir() {
  // A random name, taken only when no directory of that name exists yet.
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("qinghua-test-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests take permissions away; give them back so that everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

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
