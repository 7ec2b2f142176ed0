#include "qinghua/app/output_file.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "qinghua/app/test_support.h"
#include "qinghua/system/file.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

using test::OpenError;
using test::OpenOrFail;
using test::TempDir;

TEST(OutputFileTest, AppendsExactlyTheTextBytes) {
  struct Case {
    std::string name;
    std::optional<std::string> before;  // nothing: no file yet
    std::vector<Text> appends;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"new file, five bytes", std::nullopt, {Text::FromCp936("\r\nA\r\n")}, "\r\nA\r\n"},
      {"same text twice",
       std::nullopt,
       {Text::FromCp936("\r\nA\r\n"), Text::FromCp936("\r\nA\r\n")},
       "\r\nA\r\n\r\nA\r\n"},
      {"double-byte characters kept as they are",
       std::nullopt,
       {Text::FromCp936("\xC7\xE9\xBB\xB0\r\n")},
       "\xC7\xE9\xBB\xB0\r\n"},
      {"empty text creates an empty file", std::nullopt, {Text()}, ""},
      {"empty text leaves a file alone", "\xC7\xE9", {Text()}, "\xC7\xE9"},
      {"earlier runs' content stays in front",
       "old\r\n",
       {Text::FromCp936("new"), Text::FromCp936("er")},
       "old\r\nnewer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "out.txt";
    if (c.before) test::WriteFileBytes(path, *c.before);
    {
      OutputFile file = OpenOrFail(path);
      for (const Text& text : c.appends) EXPECT_TRUE(file.Append(text).ok());
    }
    EXPECT_EQ(test::ReadFileBytes(path), c.after);
  }
}

TEST(OutputFileTest, OpeningFailsWhereNoPageCouldBeAppended) {
  TempDir dir;
  std::filesystem::create_directory(dir / "a directory");
  test::WriteFileBytes(dir / "a file", "kept");
  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string reason;
  };
  const std::vector<Case> cases = {
#ifdef _WIN32
      // The Win32 errors, in the runtime's words.
      {"a directory", dir / "a directory", std::system_category().message(ERROR_ACCESS_DENIED)},
      {"below a file", dir / "a file" / "out.txt", std::system_category().message(ERROR_PATH_NOT_FOUND)},
      {"in a missing directory", dir / "missing" / "out.txt",
       std::system_category().message(ERROR_PATH_NOT_FOUND)},
#else
      {"a directory", dir / "a directory", "Is a directory"},
      {"below a file", dir / "a file" / "out.txt", "Not a directory"},
      {"in a missing directory", dir / "missing" / "out.txt", "No such file or directory"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The message names the path and the reason, so that it can be shown as it is.
    EXPECT_EQ(OpenError(c.path), "cannot open " + c.path.string() + ": " + c.reason);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir / "a directory"));
  EXPECT_EQ(test::ReadFileBytes(dir / "a file"), "kept");
  EXPECT_EQ(OpenError({}), "cannot open an empty path");
}

TEST(OutputFileTest, OneRunAtATimeAppendsToAFile) {
  TempDir dir;
  const auto path = dir / "out.txt";
  {
    OutputFile first = OpenOrFail(path);
    EXPECT_EQ(OpenError(path), "another qinghua run is appending to " + path.string());
    EXPECT_EQ(OpenError("-"), "") << "standard output is not locked";
    EXPECT_EQ(OpenError("-"), "");
    EXPECT_TRUE(first.Append(Text::FromCp936("a")).ok());
  }
  // The lock goes with the file.
  OutputFile second = OpenOrFail(path);
  EXPECT_TRUE(second.Append(Text::FromCp936("b")).ok());
  EXPECT_EQ(test::ReadFileBytes(path), "ab");
}

TEST(OutputFileTest, SyncFlushesARegularFile) {
  TempDir dir;
  OutputFile file = OpenOrFail(dir / "out.txt");
  EXPECT_TRUE(file.Sync().ok()) << "nothing appended yet";
  ASSERT_TRUE(file.Append(Text::FromCp936("x")).ok());
  EXPECT_TRUE(file.Sync().ok());
}

TEST(OutputFileTest, DefaultPathIsTheNamedFileNextToTheProgram) {
  const std::filesystem::path path = DefaultOutputPath();
  EXPECT_EQ(path.filename(), std::filesystem::path(u8"情话.txt"));
  EXPECT_EQ(path.parent_path(), ProgramDirectory());
}

}  // namespace
}  // namespace qh
