// File operation tests of the Windows back end: read-only attributes, sharing and UTF-16 names.
#include <gtest/gtest.h>
#include <windows.h>

#include "qinghua/system/file.h"
#include "qinghua/system/file_test_fixture.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

namespace fs = std::filesystem;

TEST_F(FileTest, ReadOnlyAttributeLeavesTheFileAlone) {
  const fs::path p = dir_ / "ro.txt";
  ASSERT_TRUE(WriteWholeFile(p, Bytes("old")));
  ASSERT_TRUE(::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY));
  // A write open with no sharing probes whether this process can still write a read-only file. If
  // it can, the attribute is cleared before skipping.
  const HANDLE probe = ::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    ::CloseHandle(probe);
    ::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    GTEST_SKIP() << "running with the right to write read-only files (Wine as root)";
  }
  EXPECT_FALSE(WriteWholeFile(p, Bytes("new")));
  const FileStatus appended = AppendToFile(p, "new");
  ASSERT_FALSE(appended.ok());
  EXPECT_STREQ(appended.error().step, "open");
  // The reason holds the raw Win32 code, so it is compared with ERROR_ACCESS_DENIED directly.
  EXPECT_EQ(appended.error().reason.value(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Slurp(p), "old");
  ::SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(FileTest, NamesOutsideTheAnsiCodePageWork) {
  // "情话" and a Hangul syllable: the UTF-16 path reaches the file system whatever the ANSI code page is.
  const fs::path p = dir_ / (PathFromText(u8"情话"_text).wstring() + L"\uAC00.txt");
  ASSERT_TRUE((AppendToFile(p, "a")).ok());
  ASSERT_TRUE(FileExists(p));
  ASSERT_TRUE((AppendToFile(p, "b")).ok());
  // Two appends make "ab", and the whole write below replaces it with "c".
  EXPECT_EQ(ReadWholeFile(p), Bytes("ab"));
  ASSERT_TRUE(WriteWholeFile(p, Bytes("c")));
  EXPECT_EQ(ReadWholeFile(p), Bytes("c"));
}

TEST_F(FileTest, FileLockedWithoutSharingFailsToOpen) {
  const fs::path p = dir_ / "locked.txt";
  ASSERT_TRUE(WriteWholeFile(p, Bytes("old")));
  // A handle opened with share mode 0 makes every other open fail while it is held: append, whole
  // write and read alike. The read reports this only as empty content.
  const HANDLE held = ::CreateFileW(p.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const FileStatus appended = AppendToFile(p, "new");
  EXPECT_FALSE(WriteWholeFile(p, Bytes("new")));
  EXPECT_TRUE(ReadWholeFile(p).empty());
  ::CloseHandle(held);
  // The handle is closed before the first ASSERT, which would leave the test early, so it is never
  // left open.
  ASSERT_FALSE(appended.ok());
  EXPECT_STREQ(appended.error().step, "open");
  EXPECT_EQ(appended.error().reason.value(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Slurp(p), "old");
}

}  // namespace
}  // namespace qh
