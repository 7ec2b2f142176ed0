// A fresh temporary directory per test, removed afterwards, for the file operation tests of every platform.
//   TEST_F(FileTest, X) { ASSERT_TRUE(WriteWholeFile(dir_ / "f", Bytes("x"))); EXPECT_EQ(Slurp(dir_ / "f"),
//   "x"); }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace qh {

#ifdef _WIN32
inline const std::string kExecutableSuffix = ".exe";
#else
inline const std::string kExecutableSuffix;
#endif

class FileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      const std::filesystem::path candidate =
          std::filesystem::temp_directory_path() / ("qh-file-test-" + std::to_string(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) dir_ = candidate;
    }
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(dir_, ec);
  }
  // Returns the file's whole content, read independently of the code under test.
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

}  // namespace qh
