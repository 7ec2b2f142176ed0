#include "qinghua/text/codepage.h"

#include <gtest/gtest.h>

namespace qh {
namespace {

Bytes Wide(std::u16string_view units) {
  std::string b;
  for (char16_t u : units) {
    b.push_back(static_cast<char>(u & 0xFF));
    b.push_back(static_cast<char>(u >> 8));
  }
  return Bytes(b);
}

TEST(CodePageTest, AnsiToWideTerminatorRules) {
  EXPECT_EQ(AnsiToWide(Text::FromCp936("A")), Bytes(std::string("A\0\0\0", 4)));
  EXPECT_EQ(AnsiToWide(Text::FromCp936("A"), true), Bytes(std::string("A\0", 2)));
  EXPECT_TRUE(AnsiToWide(Text()).empty());
  EXPECT_TRUE(AnsiToWide(Text(), true).empty());
  EXPECT_EQ(AnsiToWide(Text::FromCp936("\xC7\xE9"), true), Wide(u"情"));
}

TEST(CodePageTest, WideToAnsiTerminatorRules) {
  EXPECT_EQ(WideToAnsi(Bytes(std::string("A\0B\0C", 5))).view(), "AB");  // odd last byte ignored
  EXPECT_EQ(WideToAnsi(Bytes(std::string("A\0\0\0", 4))).view(), "A");   // a kept terminator ends the text
  EXPECT_EQ(WideToAnsi(Wide(u"a\0b")).view(), "a");
  EXPECT_TRUE(WideToAnsi(Bytes()).empty());
  EXPECT_TRUE(WideToAnsi(Bytes(std::string("A", 1))).empty());
}

TEST(CodePageTest, PlatformTableSpecifics) {
  struct Case {
    const char* cp936;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"\x80", u"\u20AC"},                               // euro sign, single byte
      {"\xFF", u"\uF8F5"},     {"\xAA\xA1", u"\uE000"},  // user-defined area -> private use area
      {"\xA1\xA1", u"\u3000"}, {"\xC7\xE9\xBB\xB0", u"情话"},
      {"\xFD\x9C", u"\uF92C"},  // a CJK compatibility ideograph
      {"a\r\n", u"a\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cp936);
    EXPECT_EQ(Utf16FromText(Text::FromCp936(c.cp936)), c.utf16);
    EXPECT_EQ(TextFromUtf16(c.utf16).view(), c.cp936);
  }
}

TEST(CodePageTest, UnmappableBecomesQuestionMark) {
  struct Decode {
    const char* cp936;
    std::u16string want;
  };
  const Decode decodes[] = {
      {"\x81\x20", u"? "},  // a lead byte with an invalid trail: the trail stays itself
      {"a\x81", u"a?"},     // a lead byte at the end
      {"\x81\x7F", u"?\x7F"},
  };
  for (const Decode& d : decodes) {
    SCOPED_TRACE(d.cp936);
    EXPECT_EQ(Utf16FromText(Text::FromCp936(d.cp936)), d.want);
  }
  struct Encode {
    std::u16string utf16;
    const char* want;
  };
  const Encode encodes[] = {
      {u"a\u0E01b", "a?b"},   // Thai has no code in code page 936
      {u"\U0001F600", "??"},  // one "?" per unit of a surrogate pair
      {u"x\xD800y", "x?y"},   // a lone surrogate
      {u"\uFFFD", "?"},
  };
  for (const Encode& e : encodes) {
    SCOPED_TRACE(e.want);
    EXPECT_EQ(TextFromUtf16(e.utf16).view(), e.want);
  }
}

TEST(CodePageTest, ComposesBaseLetterAndCombiningMark) {
  // e + U+0301 is composed to U+00E9, which code page 936 holds (A8 A6); the compatibility ideographs,
  // which full normalisation would rewrite, stay as they are.
  EXPECT_EQ(TextFromUtf16(u"e\u0301").view(), "\xA8\xA6");
  EXPECT_EQ(TextFromUtf16(u"\u00E9").view(), "\xA8\xA6");
  EXPECT_EQ(TextFromUtf16(u"\uF92C\uF979\uF995").view(), "\xFD\x9C\xFD\x9D\xFD\x9E");
  EXPECT_EQ(TextFromUtf16(u"x\u0301").view(), "x?");  // nothing to compose with: the mark has no code
  // A mark found after double-byte characters were already encoded.
  EXPECT_EQ(TextFromUtf16(u"\u60C5\u3002e\u0301").view(), "\xC7\xE9\xA1\xA3\xA8\xA6");
}

TEST(CodePageTest, EveryDoubleByteCodeRoundTrips) {
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      const char bytes[] = {static_cast<char>(lead), static_cast<char>(trail), 0};
      const Text t = Text::FromCp936(bytes);
      const Bytes wide = AnsiToWide(t, true);
      ASSERT_EQ(wide.size(), 2u) << std::hex << lead << ' ' << trail;
      if (wide.view() == std::string_view("?\0", 2)) continue;  // an unassigned code
      ++mapped;
      EXPECT_EQ(WideToAnsi(wide), t) << std::hex << lead << ' ' << trail;
    }
  }
  // GBK's assigned codes plus the user-defined areas: nearly all of the 23940 pairs.
  EXPECT_GT(mapped, 23000);
}

// Long runs of ASCII and of double-byte characters are decoded a block at a time: every length around the
// block size must decode as a byte at a time would.
TEST(CodePageTest, DecodesRunsOfEveryLength) {
  for (std::size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    std::string ascii, wide;
    std::u16string asciiUnits, wideUnits;
    for (std::size_t i = 0; i < length; ++i) {
      ascii += static_cast<char>('a' + i % 26);
      asciiUnits += static_cast<char16_t>('a' + i % 26);
      wide += "\xC7\xE9";  // 情
      wideUnits += u'\u60C5';
    }
    EXPECT_EQ(Utf16FromText(Text::FromCp936("\xBB\xB0" + ascii + "\xC7\xE9")),
              u"\u8BDD" + asciiUnits + u"\u60C5");
    EXPECT_EQ(Utf16FromText(Text::FromCp936("x" + wide + "y" + ascii)), u"x" + wideUnits + u"y" + asciiUnits);
  }
}

TEST(CodePageTest, Utf8BothWays) {
  EXPECT_EQ(Utf8FromText(Text::FromCp936("\xC7\xE9\xBB\xB0.txt")), "情话.txt");
  EXPECT_EQ(TextFromUtf8(std::string_view("情话.txt")).view(), "\xC7\xE9\xBB\xB0.txt");
  EXPECT_EQ(TextFromUtf8(std::string_view("a\xFF"
                                          "b"))
                .view(),
            "a?b");  // invalid UTF-8
  EXPECT_EQ(u8"情话.txt"_text.view(), "\xC7\xE9\xBB\xB0.txt");
  EXPECT_EQ(&u8"情话.txt"_text, &u8"情话.txt"_text);  // converted once and kept
}

TEST(CodePageTest, Cp936LengthCountsBytesPerUnit) {
  EXPECT_EQ(Cp936Length(u""), 0u);
  EXPECT_EQ(Cp936Length(u"ab"), 2u);
  EXPECT_EQ(Cp936Length(u"情话ab"), 6u);
  EXPECT_EQ(Cp936Length(u"\u20AC"), 1u);
  EXPECT_EQ(Cp936Length(u"\U0001F600"), 2u);
}

TEST(CodePageTest, StartUpCheckPassesWhereTheCodePageExists) {
  const Status available = CodePageAvailable();
  EXPECT_TRUE(available.ok()) << available.error().message();
}

}  // namespace
}  // namespace qh
