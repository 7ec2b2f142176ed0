/*
 * Checks the file functions on every platform: whole-file writes that replace content and leave no
 * temporary behind, failures on an empty path, a directory or a missing parent, names given as
 * Text or UTF-8, the program directory, and appends through AppendToFile and AppendFile with its
 * exclusive lock. Each TEST_F runs in the fixture's fresh directory dir_, so counting its entries
 * shows whether a temporary was left. Results are checked both through ReadWholeFile and through
 * Slurp, which reads the file without the code under test.
 */
#include "qinghua/system/file.h"

#include <gtest/gtest.h>

#include "qinghua/system/file_test_fixture.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

namespace fs = std::filesystem;

TEST_F(FileTest, WriteThenReadKeepsEveryByte) {
  const fs::path p = dir_ / "f.bin";
  // The length 6 is given explicitly, since the embedded NUL would otherwise end the string after
  // "a". CR LF checks that no newline translation happens.
  const Bytes content(std::string("a\0\xC7\xE9\r\n", 6));
  ASSERT_TRUE(WriteWholeFile(p, content));
  EXPECT_EQ(ReadWholeFile(p), content);
  EXPECT_TRUE(FileExists(p));
  ASSERT_TRUE(WriteWholeFile(p, Bytes("x")));  // replaces, does not append
  EXPECT_EQ(Slurp(p), "x");
  // Empty content still leaves an existing file of size zero rather than removing it.
  ASSERT_TRUE(WriteWholeFile(p, Bytes()));
  EXPECT_TRUE(FileExists(p));
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(FileTest, FailuresKeepTheFormerContent) {
  // An empty path fails quietly: the write returns false, the read is empty, and FileExists is
  // false.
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
  // A missing parent directory is not created.
  EXPECT_FALSE(WriteWholeFile(dir_ / "missing" / "f", Bytes("x")));
}

TEST_F(FileTest, TextNamesAppearUnderTheirRealName) {
  // The name built from Text must be found on disk under the same UTF-8 literal.
  const fs::path p = dir_ / PathFromText(u8"情话.txt"_text);
  ASSERT_TRUE(WriteWholeFile(p, Bytes("x")));
  EXPECT_TRUE(fs::exists(dir_ / u8"情话.txt"));
}

TEST_F(FileTest, Utf8PathsNameTheSameFiles) {
  const std::string utf8 = Utf8FromPath(dir_) + "/\xE6\x83\x85\xE8\xAF\x9D.txt";  // .../情话.txt
  const fs::path p = PathFromUtf8(utf8);
  ASSERT_TRUE(WriteWholeFile(p, Bytes("x")));
  EXPECT_TRUE(fs::exists(dir_ / PathFromText(u8"情话.txt"_text)));
  // The UTF-8 string round-trips byte for byte, separator included.
  EXPECT_EQ(Utf8FromPath(p), utf8);
  EXPECT_EQ(Utf8FromPath(p.filename()), "\xE6\x83\x85\xE8\xAF\x9D.txt");
}

TEST(ProgramDirectoryTest, IsTheDirectoryOfTheRunningExecutable) {
  const fs::path dir = ProgramDirectory();
  EXPECT_TRUE(fs::is_directory(dir));
  // kExecutableSuffix is empty off Windows and ".exe" on it.
  EXPECT_TRUE(fs::exists(dir / ("system_test" + kExecutableSuffix)));
}

TEST_F(FileTest, AppendCreatesThenExtendsInPlace) {
  const fs::path p = dir_ / PathFromText(u8"情话.txt"_text);
  ASSERT_TRUE((AppendToFile(p, "ab")).ok());
  // The length 3 keeps the embedded NUL. After the empty append, the file holds 2 + 3 + 0 = 5
  // bytes.
  ASSERT_TRUE((AppendToFile(p, std::string_view("\0\xC7\xE9", 3))).ok());
  ASSERT_TRUE((AppendToFile(p, "")).ok());
  EXPECT_EQ(Slurp(p), std::string("ab\0\xC7\xE9", 5));
  EXPECT_TRUE((SyncFile(p)).ok());
}

TEST_F(FileTest, AppendAndSyncFailures) {
  struct Case {
    fs::path path;
    const char* step;
  };
  // All three paths are expected to fail at the "open" step.
  const Case cases[] = {{fs::path(), "open"}, {dir_, "open"}, {dir_ / "missing" / "f", "open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const FileStatus appended = AppendToFile(c.path, "x");
    ASSERT_FALSE(appended.ok());
    EXPECT_STREQ(appended.error().step, c.step);
    // The reason must be a nonzero error_code; its message is printed on failure.
    EXPECT_TRUE(appended.error().reason) << appended.error().reason.message();
  }
  // Nothing to flush where nothing can be opened.
  EXPECT_TRUE((SyncFile(dir_ / "missing")).ok());
}

TEST_F(FileTest, AppendFileAppendsInPlaceAndKeepsASecondLockedHolderOut) {
  const fs::path p = dir_ / PathFromText(u8"情话.txt"_text);
  ASSERT_TRUE((AppendToFile(p, "old")).ok());
  {
    Result<AppendFile, FileError> first = AppendFile::Open(p, FileLock::kExclusive);
    ASSERT_TRUE(first.ok()) << first.error().reason.message();
    AppendFile& file = *first;
    ASSERT_TRUE((file.Append(std::string_view("\0\xC7\xE9", 3))).ok());

    // A second exclusive open fails even in the same process, at "lock", with
    // resource_unavailable_try_again rather than by blocking.
    const Result<AppendFile, FileError> second = AppendFile::Open(p, FileLock::kExclusive);
    ASSERT_FALSE(second.ok());
    EXPECT_STREQ(second.error().step, "lock");
    EXPECT_EQ(second.error().reason, std::errc::resource_unavailable_try_again);

    // The lock keeps runs out, not readers or other writers.
    Result<AppendFile, FileError> unlocked = AppendFile::Open(p, FileLock::kNone);
    ASSERT_TRUE(unlocked.ok());
    ASSERT_TRUE(unlocked->Append("+").ok());
    ASSERT_TRUE((file.Append("!")).ok());
    // Each append lands at the current end whichever handle makes it: "old" (3) + 3 bytes + "+" +
    // "!" gives 8.
    EXPECT_EQ(Slurp(p), std::string("old\0\xC7\xE9+!", 8));
    EXPECT_EQ(ReadWholeFile(p).size(), 8u);
    EXPECT_TRUE((file.Sync()).ok());

    // After the move, `file` no longer holds the lock; `moved` does, as the next line checks.
    AppendFile moved = std::move(file);
    ASSERT_TRUE((moved.Append("m")).ok());
    EXPECT_FALSE(AppendFile::Open(p, FileLock::kExclusive).ok()) << "the lock moves with the file";
  }
  // The lock goes with the file.
  Result<AppendFile, FileError> again = AppendFile::Open(p, FileLock::kExclusive);
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE(again->Append("z").ok());
  // The 8 bytes from before, plus "m" and "z", give 10.
  EXPECT_EQ(Slurp(p), std::string("old\0\xC7\xE9+!mz", 10));
}

TEST_F(FileTest, AppendFileOpenFailures) {
  for (const fs::path& path : {fs::path(), dir_, dir_ / "missing" / "f"}) {
    SCOPED_TRACE(path.string());
    // An exclusive lock is requested, yet the failure is at "open", since opening comes before
    // locking.
    const Result<AppendFile, FileError> opened = AppendFile::Open(path, FileLock::kExclusive);
    ASSERT_FALSE(opened.ok());
    EXPECT_STREQ(opened.error().step, "open");
    EXPECT_TRUE(opened.error().reason);
  }
}

}  // namespace
}  // namespace qh
