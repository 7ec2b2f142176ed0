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

TEST_F(FileTest, Utf8PathsNameTheSameFiles) {
  const std::string utf8 = Utf8FromPath(dir_) + "/\xE6\x83\x85\xE8\xAF\x9D.txt";  // .../情话.txt
  const fs::path p = PathFromUtf8(utf8);
  ASSERT_TRUE(WriteWholeFile(p, Bytes("x")));
  EXPECT_TRUE(fs::exists(dir_ / PathFromText(u8"情话.txt"_text)));
  EXPECT_EQ(Utf8FromPath(p), utf8);
  EXPECT_EQ(Utf8FromPath(p.filename()), "\xE6\x83\x85\xE8\xAF\x9D.txt");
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

TEST_F(FileTest, AppendFileAppendsInPlaceAndKeepsASecondLockedHolderOut) {
  const fs::path p = dir_ / PathFromText(u8"情话.txt"_text);
  ASSERT_EQ(AppendToFile(p, "old"), std::nullopt);
  {
    std::variant<AppendFile, FileError> first = AppendFile::Open(p, FileLock::kExclusive);
    ASSERT_TRUE(std::holds_alternative<AppendFile>(first)) << std::get<FileError>(first).reason.message();
    AppendFile& file = std::get<AppendFile>(first);
    ASSERT_EQ(file.Append(std::string_view("\0\xC7\xE9", 3)), std::nullopt);

    const std::variant<AppendFile, FileError> second = AppendFile::Open(p, FileLock::kExclusive);
    ASSERT_TRUE(std::holds_alternative<FileError>(second));
    EXPECT_STREQ(std::get<FileError>(second).step, "lock");
    EXPECT_EQ(std::get<FileError>(second).reason, std::errc::resource_unavailable_try_again);

    // The lock keeps runs out, not readers or other writers.
    std::variant<AppendFile, FileError> unlocked = AppendFile::Open(p, FileLock::kNone);
    ASSERT_TRUE(std::holds_alternative<AppendFile>(unlocked));
    ASSERT_EQ(std::get<AppendFile>(unlocked).Append("+"), std::nullopt);
    ASSERT_EQ(file.Append("!"), std::nullopt);
    EXPECT_EQ(Slurp(p), std::string("old\0\xC7\xE9+!", 8));
    EXPECT_EQ(ReadWholeFile(p).size(), 8u);
    EXPECT_EQ(file.Sync(), std::nullopt);

    AppendFile moved = std::move(file);
    ASSERT_EQ(moved.Append("m"), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<FileError>(AppendFile::Open(p, FileLock::kExclusive)))
        << "the lock moves with the file";
  }
  // The lock goes with the file.
  std::variant<AppendFile, FileError> again = AppendFile::Open(p, FileLock::kExclusive);
  ASSERT_TRUE(std::holds_alternative<AppendFile>(again));
  ASSERT_EQ(std::get<AppendFile>(again).Append("z"), std::nullopt);
  EXPECT_EQ(Slurp(p), std::string("old\0\xC7\xE9+!mz", 10));
}

TEST_F(FileTest, AppendFileOpenFailures) {
  for (const fs::path& path : {fs::path(), dir_, dir_ / "missing" / "f"}) {
    SCOPED_TRACE(path.string());
    const std::variant<AppendFile, FileError> opened = AppendFile::Open(path, FileLock::kExclusive);
    ASSERT_TRUE(std::holds_alternative<FileError>(opened));
    EXPECT_STREQ(std::get<FileError>(opened).step, "open");
    EXPECT_TRUE(std::get<FileError>(opened).reason);
  }
}

}  // namespace
}  // namespace qh
