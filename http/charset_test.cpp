/*
 * Tests DecodeCharset from whichever platform file is built: a table of charset names as pages
 * write them, a four-byte GB18030 sequence, and a long body. Each case compares the returned bytes
 * with the expected code page 936 bytes, or expects nullopt.
 */
#include "qinghua/http/charset.h"

#include <gtest/gtest.h>

#include <vector>

namespace qh {
namespace {

TEST(DecodeCharsetTest, NamesAsPagesWriteThem) {
  struct Case {
    std::string_view charset;
    std::string_view bytes;
    // nullopt here means DecodeCharset itself must return nullopt, as for an unknown or an empty
    // name.
    std::optional<std::string_view> text;
  };
  const std::vector<Case> cases = {
      {"utf-8", "\xE6\x83\x85 a", "\xC7\xE9 a"},
      {"UTF8", "\xE6\x83\x85", "\xC7\xE9"},
      {"big5", "\xB1\xA1", "\xC7\xE9"},
      {"Big5", "\xB8\xDC", "\xD4\x92"},
      {"GBK", "\xC7\xE9", "\xC7\xE9"},
      // Both names, in any case, are code page 936: characters only it has (81 40) stay.
      {"GB2312", "\xC7\xE9\x81\x40", "\xC7\xE9\x81\x40"},
      {"gb2312", "\x81\x40", "\x81\x40"},
      {"Gbk", "\x81\x40\x80", "\x81\x40\x80"},
      {"iso-8859-1", "caf\xE9", "caf\xA8\xA6"},
      {"Shift_JIS", "\x8F\xEE", "\xC7\xE9"},
      {"koi8-r", "\xC1", "\xA7\xD1"},
      {"windows-1251", "\xE0", "\xA7\xD1"},
      {"euc-kr", "a\xB0\xA1", "a?"},  // a Hangul syllable is one character
      // Characters code page 936 lacks, and bytes invalid in the charset, become "?".
      {"utf-8", "\xED\x95\x9C|\xC3", "?|?"},
      {"utf-8", "", ""},
      {"x-no-such-charset", "abc", std::nullopt},
      {"", "abc", std::nullopt},
  };
  for (const Case& c : cases) {
    // One loop runs every case, so the trace names the charset and bytes of a failure.
    SCOPED_TRACE(testing::Message() << c.charset << " " << c.bytes);
    const std::optional<Text> text = DecodeCharset(c.bytes, Text::FromCp936(c.charset));
    // ASSERT ends the test on a mismatch, so *c.text is never read when it holds nothing.
    ASSERT_EQ(text.has_value(), c.text.has_value());
    if (text) {
      EXPECT_EQ(text->view(), *c.text);
    }
  }
}

TEST(DecodeCharsetTest, Gb18030FourByteSequenceIsOneCharacter) {
  const std::optional<Text> text = DecodeCharset("\xC7\xE9\x81\x30\x81\x30", Text::FromCp936("GB18030"));
#ifdef _WIN32
  // Without that code page the Windows build returns nullopt, so the test is skipped rather than
  // failed.
  if (!text) GTEST_SKIP() << "this system has no code page 54936 (Wine has none)";
#endif
  ASSERT_TRUE(text);
  EXPECT_EQ(text->view(), "\xC7\xE9?");
}

TEST(DecodeCharsetTest, LongBodyDecodesWhole) {
  std::string utf8;
  for (int i = 0; i < 100000; ++i) utf8 += "\xE6\x83\x85";
  const std::optional<Text> text = DecodeCharset(utf8, Text::FromCp936("utf-8"));
  ASSERT_TRUE(text);
  // 100000 characters of three UTF-8 bytes each come back as two bytes each: 200000.
  EXPECT_EQ(text->size(), 200000u);
}

}  // namespace
}  // namespace qh
