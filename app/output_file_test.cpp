/*
 * Tests OutputFile and its helpers on real files in temporary directories: the exact bytes
 * appended under gbk, failures at open and the one-line messages they give, the lock between two
 * OutputFile values on one path, Sync, the UTF-8 scanner on edge cases, conversion and refusal
 * under UTF-8, and the encoding names. OpenOrFail and OpenError come from the test support
 * helpers; OpenError gives an empty string when the open succeeds, which the lock checks rely on.
 */
#include "qinghua/app/output_file.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <optional>
#include <sstream>
#include <string>
#include <system_error>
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
  // Each case starts from no file or the given bytes, appends its texts in order, and compares the
  // whole file afterwards.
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
      // The file is closed at the end of this block, before the file is read back for the
      // comparison.
      OutputFile file = OpenOrFail(path);
      for (const Text& text : c.appends) EXPECT_TRUE(file.Append(text).ok());
    }
    EXPECT_EQ(test::ReadFileBytes(path), c.after);
  }
}

// Each path fails at open with the system's reason, and nothing is created or changed: the
// directory stays empty and the file keeps its bytes.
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
  // An empty path gets its own message, not a system error.
  EXPECT_EQ(OpenError({}), "cannot open an empty path");
}

// While the first OutputFile lives, a second open of the same path is refused with the lock
// message while "-" opens every time; after the first is destroyed the path opens again, and both
// appends are there in order.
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

// Sync succeeds both before any append and after one.
TEST(OutputFileTest, SyncFlushesARegularFile) {
  TempDir dir;
  OutputFile file = OpenOrFail(dir / "out.txt");
  EXPECT_TRUE(file.Sync().ok()) << "nothing appended yet";
  ASSERT_TRUE(file.Append(Text::FromCp936("x")).ok());
  EXPECT_TRUE(file.Sync().ok());
}

TEST(OutputFileTest, FindsTheFirstByteThatIsNotUtf8) {
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<std::int64_t> offset;
  };
  // 100000 bytes, so the reader's 64 KiB buffer ends inside the data.
  const std::string big(100000, 'a');  // across the reader's 64 KiB chunks
  // Offsets are those of the bad sequence's first byte: in the code page 936 case the first byte
  // after "ab" fails, so 2; in the chunk case 65535 bytes of a put E6 at offset 65535, the last
  // byte of the first chunk, with its two continuation bytes in the second.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"ASCII", "abc\r\n", std::nullopt},
      {"Chinese", "\xE6\x83\x85\xE8\xAF\x9D\r\n", std::nullopt},
      {"four bytes", "\xF0\x9F\x98\x80", std::nullopt},
      {"the highest code point", "\xF4\x8F\xBF\xBF", std::nullopt},
      {"code page 936", "ab\xC7\xE9\xBB\xB0", 2},
      {"a stray continuation byte", "a\x80", 1},
      {"an overlong two-byte form", "\xC0\xAF", 0},
      {"an overlong three-byte form", "x\xE0\x80\xAF", 1},
      {"a surrogate", "\xED\xA0\x80", 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"cut off at the end", "ok\xE6\x83", 2},
      {"a sequence across a chunk's end", big.substr(0, 65535) + "\xE6\x83\x85" + "x", std::nullopt},
      {"a bad byte far in", big + "\xFF", 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.bytes);
    EXPECT_EQ(FirstNonUtf8Byte(in), c.offset);
  }
}

// Each case opens under UTF-8; a refused case checks the message, the untouched bytes, and that
// the path opens again, while an accepted one checks sizeAtOpen, the count returned and the bytes
// that went in.
TEST(OutputFileTest, UnderUtf8TheTextsAreConvertedAndAFileInAnotherEncodingRefused) {
  const std::string gbk = "\r\n\xC7\xE9\xBB\xB0\r\n";           // \r\n情话\r\n in code page 936
  const std::string utf8 = "\r\n\xE6\x83\x85\xE8\xAF\x9D\r\n";  // the same in UTF-8
  struct Case {
    std::string name;
    std::optional<std::string> before;  // nothing: no file yet
    bool refused;
  };
  const std::vector<Case> cases = {
      {"a new file", std::nullopt, false},
      {"an empty file", "", false},
      {"a UTF-8 file", utf8, false},
      {"a code page 936 file", gbk, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "out.txt";
    if (c.before) test::WriteFileBytes(path, *c.before);
    Result<OutputFile> opened = OutputFile::Open(path, OutputEncoding::kUtf8);
    if (c.refused) {
      ASSERT_FALSE(opened.ok());
      // Byte 2 follows from the leading \r\n: the first two bytes are ASCII and the third is the
      // first that is not UTF-8.
      EXPECT_EQ(opened.error().message(),
                path.string() +
                    " is not UTF-8 text (byte 2 is not UTF-8), most likely code page 936 from a run in gbk; "
                    "UTF-8 appended to it would make a file of two encodings: convert it first with iconv -f "
                    "gbk -t utf-8, or choose another file, or --encoding gbk");
      EXPECT_EQ(test::ReadFileBytes(path), c.before) << "left as it was";
      EXPECT_EQ(OpenError(path), "") << "and not locked";
      continue;
    }
    ASSERT_TRUE(opened.ok()) << opened.error().message();
    OutputFile& file = *opened;
    // 0 for both the new and the empty file, else the length of the UTF-8 bytes written
    // beforehand.
    EXPECT_EQ(file.sizeAtOpen(), static_cast<std::int64_t>(c.before.value_or("").size()));
    const Result<std::int64_t, AppendError> appended = file.Append(Text::FromCp936(gbk));
    ASSERT_TRUE(appended.ok()) << appended.error().message;
    // The count is the converted length: 10 bytes for utf8, against the 8 of the code page 936
    // text.
    EXPECT_EQ(*appended, static_cast<std::int64_t>(utf8.size())) << "the bytes that went in";
    EXPECT_EQ(test::ReadFileBytes(path), c.before.value_or("") + utf8);
  }
  // In gbk a file is taken whatever it holds, and the bytes go in as they are.
  TempDir dir;
  // A UTF-8 file opens under gbk because only UTF-8 runs scan the file, and the 8 bytes go in
  // unconverted.
  test::WriteFileBytes(dir / "out.txt", utf8);
  OutputFile file = OpenOrFail(dir / "out.txt");
  EXPECT_EQ(file.sizeAtOpen(), static_cast<std::int64_t>(utf8.size()));
  const Result<std::int64_t, AppendError> appended = file.Append(Text::FromCp936(gbk));
  ASSERT_TRUE(appended.ok()) << appended.error().message;
  EXPECT_EQ(*appended, static_cast<std::int64_t>(gbk.size()));
  EXPECT_EQ(test::ReadFileBytes(dir / "out.txt"), utf8 + gbk);
}

// Each accepted name maps back through EncodingName to its canonical form, and each rejected one,
// the empty string included, gives a message quoting it.
TEST(OutputFileTest, ParsesEncodingNames) {
  const std::vector<std::pair<std::string, std::optional<OutputEncoding>>> cases = {
      {"gbk", OutputEncoding::kGbk},
      {"GBK", OutputEncoding::kGbk},
      {"utf-8", OutputEncoding::kUtf8},
      {"UTF-8", OutputEncoding::kUtf8},
      {"utf8", OutputEncoding::kUtf8},
      {"gb2312", std::nullopt},
      {"", std::nullopt},
      {"utf-16", std::nullopt}};
  for (const auto& [name, encoding] : cases) {
    SCOPED_TRACE(name);
    const Result<OutputEncoding> parsed = ParseEncoding(name);
    if (encoding) {
      ASSERT_TRUE(parsed.ok()) << parsed.error().message();
      EXPECT_EQ(*parsed, *encoding);
      EXPECT_EQ(EncodingName(*parsed), *encoding == OutputEncoding::kUtf8 ? "utf-8" : "gbk");
    } else {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message(), "'" + name + "' is not an encoding: expected gbk or utf-8");
    }
  }
}

}  // namespace
}  // namespace qh
