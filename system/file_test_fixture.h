// A fresh temporary directory per test, removed afterwards, for the file operation tests of every platform.
//   TEST_F(FileTest, X) { ASSERT_TRUE(WriteWholeFile(dir_ / "f", Bytes("x"))); EXPECT_EQ(Slurp(dir_ / "f"),
//   "x"); }
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qinghua/testing/temp_dir.h"

namespace qh {

#ifdef _WIN32
inline const std::string kExecutableSuffix = ".exe";
#else
inline const std::string kExecutableSuffix;
#endif

class FileTest : public testing::Test {
 protected:
  // Returns the file's whole content, read independently of the code under test.
  static std::string Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  test::TempDir scratch_;
  const std::filesystem::path dir_ = scratch_.path();
};

}  // namespace qh
