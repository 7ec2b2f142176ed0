// The output file where POSIX devices, permissions and file size limits make a write fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "qinghua/app/output_file.h"
#include "qinghua/app/test_support.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using test::OpenError;
using test::OpenOrFail;
using test::TempDir;

// /dev/full accepts the open but every write fails with no space left; not being a regular file,
// it gets no size or UTF-8 check, and Sync on it still succeeds.
TEST(OutputFileTest, AFullDeviceFailsTheAppend) {
  OutputFile file = OpenOrFail("/dev/full");
  const Result<std::int64_t, AppendError> appended = file.Append(Text::FromCp936("\r\nA\r\n"));
  ASSERT_FALSE(appended.ok());
  EXPECT_EQ(appended.error().message, "cannot write to /dev/full: No space left on device");
  EXPECT_TRUE(file.Sync().ok()) << "a device has nothing to flush";
}

TEST(OutputFileTest, ReadOnlyFileKeepsItsContent) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  const auto path = dir / "out.txt";
  test::WriteFileBytes(path, "kept");
  ::chmod(path.c_str(), 0444);
  // The open must fail before anything is written, so the content stays as it was.
  EXPECT_EQ(OpenError(path), "cannot open " + path.string() + ": Permission denied");
  EXPECT_EQ(test::ReadFileBytes(path), "kept");
}

// A file size limit makes the second append fall short; the test checks that the part that went in
// is removed and that the file still takes appends afterwards.
TEST(OutputFileTest, WriteCutShortLeavesTheFileEndingOnAWholePage) {
  TempDir dir;
  const auto path = dir / "out.txt";
  const std::string firstPage = "\r\n" + std::string(100, 'a') + "\r\n";
  OutputFile file = OpenOrFail(path);
  ASSERT_TRUE(file.Append(Text::FromCp936(firstPage)).ok());
  {
    // Room for half of the second page only: the part that did go in is taken out again.
    test::FileSizeLimit limit(firstPage.size() + 50);
    const Result<std::int64_t, AppendError> appended =
        file.Append(Text::FromCp936("\r\n" + std::string(100, 'b') + "\r\n"));
    ASSERT_FALSE(appended.ok());
    EXPECT_NE(appended.error().message.find("File too large"), std::string::npos) << appended.error().message;
  }
  // The limit ended with its scope; the 50 bytes of the second page that did go in have been cut
  // back, leaving the first page alone.
  EXPECT_EQ(test::ReadFileBytes(path), firstPage);
  ASSERT_TRUE(file.Append(Text::FromCp936("c")).ok());
  EXPECT_EQ(test::ReadFileBytes(path), firstPage + "c");
}

}  // namespace
}  // namespace qh
