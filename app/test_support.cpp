#include "qinghua/app/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <variant>

namespace qh::test {

std::optional<std::string> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

OutputFile OpenOrFail(const std::filesystem::path& path) {
  std::variant<OutputFile, std::string> opened = OutputFile::Open(path);
  if (const auto* error = std::get_if<std::string>(&opened)) ADD_FAILURE() << *error;
  return std::get<OutputFile>(std::move(opened));
}

std::string OpenError(const std::filesystem::path& path) {
  std::variant<OutputFile, std::string> opened = OutputFile::Open(path);
  const auto* error = std::get_if<std::string>(&opened);
  return error ? *error : "";
}

AppendResult FailingSink::Append(const Text& text) {
  if (++appends == failAt) {
    return {.error = "cannot write to out.txt: No space left on device",
            .fileMayEndInsideText = cutBackFails};
  }
  held += text.str();
  return {.error = {}, .fileMayEndInsideText = false, .bytes = static_cast<std::int64_t>(text.size())};
}

AppendResult FailingSink::Sync() {
  ++syncs;
  if (failSync) return {"cannot flush out.txt: Input/output error"};
  return {};
}

}  // namespace qh::test
