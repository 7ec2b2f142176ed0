#include "qinghua/system/file.h"

#include <gtest/gtest.h>

#include "qinghua/system/file_test_fixture.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

namespace fs = std::filesystem;

TEST_F(FileTest, WriteThenReadKeepsEveryByte) {
  const fs::path p = dir_ / "f.bin";
  const Bytes content(std::string("a\0\xC7\xE9\r\n", 6));
  ASSERT_TRUE(WriteWholeFile(p, content));
  EXPECT_EQ(ReadWholeFile(p), content);
  EXPECT_TRUE(FileExists(p));
  ASSERT_TRUE(WriteWholeFile(p, Bytes("x")));  // replaces, does not append
  EXPECT_EQ(Slurp(p), "x");
  ASSERT_TRUE(WriteWholeFile(p, Bytes()));
  EXPECT_TRUE(FileExists(p));
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(FileTest, FailuresKeepTheFormerContent) {
  EXPECT_FALSE(WriteWholeFile(fs::path(), Bytes("x")));
  EXPECT_TRUE(ReadWholeFile(fs::path()).empty());
  EXPECT_FALSE(FileExists(fs::path()));

  // A directory exists, reads as empty and cannot be written.
  EXPECT_TRUE(FileExists(dir_));
  EXPECT_TRUE(ReadWholeFile(dir_).empty());
  EXPECT_FALSE(WriteWholeFile(dir_, Bytes("x")));
  EXPECT_TRUE(fs::is_directory(dir_));

  EXPECT_FALSE(FileExists(dir_ / "missing"));
  EXPECT_TRUE(ReadWholeFile(dir_ / "missing").empty());
  EXPECT_FALSE(WriteWholeFile(dir_ / "missing" / "f", Bytes("x")));
}

TEST_F(FileTest, TextNamesAppearUnderTheirRealName) {
  const fs::path p = dir_ / PathFromText(u8"情话.txt"_text);
  ASSERT_TRUE(WriteWholeFile(p, Bytes("x")));
  EXPECT_TRUE(fs::exists(dir_ / u8"情话.txt"));
}

TEST(ProgramDirectoryTest, IsTheDirectoryOfTheRunningExecutable) {
  const fs::path dir = ProgramDirectory();
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::exists(dir / ("system_test" + kExecutableSuffix)));
}

TEST_F(FileTest, AppendCreatesThenExtendsInPlace) {
  const fs::path p = dir_ / PathFromText(u8"情话.txt"_text);
  ASSERT_EQ(AppendToFile(p, "ab"), std::nullopt);
  ASSERT_EQ(AppendToFile(p, std::string_view("\0\xC7\xE9", 3)), std::nullopt);
  ASSERT_EQ(AppendToFile(p, ""), std::nullopt);
  EXPECT_EQ(Slurp(p), std::string("ab\0\xC7\xE9", 5));
  EXPECT_EQ(SyncFile(p), std::nullopt);
}

TEST_F(FileTest, AppendAndSyncFailures) {
  struct Case {
    fs::path path;
    const char* step;
  };
  const Case cases[] = {{fs::path(), "open"}, {dir_, "open"}, {dir_ / "missing" / "f", "open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::optional<FileError> error = AppendToFile(c.path, "x");
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(error->step, c.step);
    EXPECT_TRUE(error->reason) << error->reason.message();
  }
  // Nothing to flush where nothing can be opened.
  EXPECT_EQ(SyncFile(dir_ / "missing"), std::nullopt);
}

}  // namespace
}  // namespace qh
