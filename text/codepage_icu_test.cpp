#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qinghua/text/codepage.h"
#include "qinghua/text/codepage_reference.h"
#include "qinghua/text/cp936_tables.h"

namespace qh {
namespace {

// The conversion answers from tables read out of ICU's converter at build time; these compare every character
// with a plain trip through the same converter, in both directions.
class ReferenceConverter {
 public:
  ReferenceConverter() {
    UErrorCode err = U_ZERO_ERROR;
    converter_ = ucnv_open("windows-936-2000", &err);
  }
  ~ReferenceConverter() { ucnv_close(converter_); }
  // ICU substitutes U+FFFD where the code page's default character is "?"; no byte sequence decodes to it.
  std::u16string Decode(std::string_view bytes) {
    UChar out[16];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n =
        ucnv_toUChars(converter_, out, 16, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
    std::u16string units(out, out + n);
    std::replace(units.begin(), units.end(), u'\uFFFD', u'?');
    return units;
  }
  std::string Encode(char16_t unit) {
    char out[8];
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(converter_, out, 8, reinterpret_cast<const UChar*>(&unit), 1, &err);
    // ICU's substitution drops default-ignorable characters such as U+00AD; the code page writes "?".
    return n == 0 ? "?" : std::string(out, n);
  }

 private:
  UConverter* converter_ = nullptr;
};

TEST(CodePageTest, DecodingMatchesTheConverterForEveryByteSequence) {
  ReferenceConverter reference;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    const char alone[] = {static_cast<char>(lead), 0};
    ASSERT_EQ(Utf16FromText(Text::FromCp936(alone)), reference.Decode(alone)) << std::hex << lead;
    for (int trail = 0x01; trail <= 0xFF; ++trail) {
      // A third byte that is ASCII, a lead byte, and a lead byte followed by its trail.
      for (const char* rest : {"A", "\x81", "\xB0\xA1"}) {
        const std::string bytes = std::string{static_cast<char>(lead), static_cast<char>(trail)} + rest;
        ASSERT_EQ(Utf16FromText(Text::FromCp936(bytes)), reference.Decode(bytes))
            << std::hex << lead << ' ' << trail << ' ' << rest;
      }
    }
  }
}

TEST(CodePageTest, StrayLeadBytesInsideLongRuns) {
  // The converter's "?" for a lead byte whose trail does not fit, inside and at the end of runs that are
  // decoded a block at a time.
  const std::string ascii(20, 'a');
  std::string wide;
  for (int i = 0; i < 20; ++i) wide += "\xC7\xE9";
  const std::u16string asciiUnits(20, u'a'), wideUnits(20, u'\u60C5');
  EXPECT_EQ(Utf16FromText(Text::FromCp936(ascii + wide + "\x81\x7F" + wide + "\x81")),
            asciiUnits + wideUnits + u"?\x7F" + wideUnits + u"?");
}

TEST(CodePageTest, EncodingMatchesTheConverterForEveryUnit) {
  ReferenceConverter reference;
  for (int u = 1; u <= 0xFFFF; ++u) {
    // Surrogates give one "?" per unit (covered above); combining marks may compose with what precedes them.
    if (U16_IS_SURROGATE(u)) continue;
    const char16_t unit = static_cast<char16_t>(u);
    const std::string want = reference.Encode(unit);
    ASSERT_EQ(TextFromUtf16(std::u16string_view(&unit, 1)).str(), want) << std::hex << u;
    ASSERT_EQ(Cp936Length(std::u16string_view(&unit, 1)), want.size()) << std::hex << u;
  }
}

// The tables compiled into the library were written at build time; a generator that reads them wrongly, or
// an ICU whose converter changed since, shows here as entries that differ from the converter at hand. Unlike
// the trips above this reads every entry directly, the ones the conversions only use in mixed text included
// (the codes of ASCII units and of lone surrogates, lead bytes before a NUL).
TEST(CodePageTest, CompiledTablesMatchTheConverter) {
  namespace tables = internal::cp936;
  ReferenceConverter reference;
  std::vector<std::string> mismatches;
  const auto check = [&](const char* table, int index, unsigned compiled, unsigned converter) {
    if (compiled == converter) return;
    char line[80];
    std::snprintf(line, sizeof line, "%s[%04X]: compiled %04X, converter %04X", table, index, compiled,
                  converter);
    mismatches.emplace_back(line);
  };
  for (int byte = 0; byte < 0x100; ++byte) {
    const std::u16string units = reference.Decode(std::string(1, static_cast<char>(byte)));
    check("singles", byte, tables::kSingles[byte], units.size() == 1 ? units[0] : 0xFFFFFu);
  }
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int trail = 0; trail < 0x100; ++trail) {
      // A pair is a character when the two bytes decode to one unit, else the lead byte stands alone.
      const char pair[] = {static_cast<char>(lead), static_cast<char>(trail)};
      const std::u16string units = reference.Decode(std::string_view(pair, 2));
      const int at = (lead - 0x80) << 8 | trail;
      check("pairs", at, tables::kPairs[at], units.size() == 1 ? units[0] : tables::kNotAPair);
    }
  }
  for (int u = 0; u < 0x10000; ++u) {
    const std::string bytes = reference.Encode(static_cast<char16_t>(u));
    unsigned code = 0;
    for (const char b : bytes) code = code << 8 | static_cast<unsigned char>(b);
    check("codes", u, tables::kCodes[u], bytes.size() <= 2 ? code : 0xFFFFFu);
  }
  const std::size_t shown = std::min<std::size_t>(mismatches.size(), 20);
  std::string list;
  for (std::size_t i = 0; i < shown; ++i) list += mismatches[i] + '\n';
  EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " entries differ, the first " << shown << ":\n"
                                  << list;
}

// The conversions take runs of ASCII sixteen bytes at a time and runs of double-byte characters in a loop of
// their own, and skip composing for text without combining marks; their twins convert each character on its
// own through the converter. A stray byte at each place of a sixteen-byte block, and at a run's end, shows a
// run cut at the wrong place.
TEST(CodePageTest, ConversionsMatchTheirCharacterByCharacterTwins) {
  std::vector<std::string> texts = {"", "a", "\xC7\xE9", "\x81", "\x80\xFF", "\x81\x7F\x81\x30", "a\r\nb\r"};
  for (std::size_t at = 0; at < 34; ++at) {
    for (const char* stray : {"\x81", "\xC7\xE9", "\xFF\x80", "\xA1\x20"}) {
      std::string text(34, 'x');
      text.insert(at, stray);
      texts.push_back(text);
    }
  }
  for (const std::string& bytes : texts) {
    SCOPED_TRACE(testing::PrintToString(Text::FromCp936(bytes)));
    const Text text = Text::FromCp936(bytes);
    EXPECT_EQ(Utf16FromText(text), internal::Utf16FromTextByCharacter(text));
    EXPECT_EQ(Utf8FromText(text), internal::Utf8FromTextByCharacter(text));
    EXPECT_EQ(TextFromUtf8(bytes), internal::TextFromUtf8ByCharacter(bytes));
  }
  const std::u16string units[] = {
      u"",
      u"abc",
      u"\u60C5\u8BDD",
      u"e\u0301",
      u"\u00E9\u0301",
      u"a\u0300\u0301b",
      u"\u3099x",
      u"\U0001F600",
      u"\U0001D165a",
      {u'a', 0xDC00, 0xD800, u'b'},
      {u'a', u'\0', u'b'},
      u"\u00AD\u20AC",
      {0xF8F5, 0xFFFF, 0x80},
  };
  for (const std::u16string& u : units) {
    SCOPED_TRACE(testing::PrintToString(std::string(reinterpret_cast<const char*>(u.data()), 2 * u.size())));
    EXPECT_EQ(TextFromUtf16(u), internal::TextFromUtf16ByUnit(u));
    EXPECT_EQ(Cp936Length(u), internal::Cp936LengthByUnit(u));
  }
}

TEST(CodePageTest, StartUpCheckNamesAMissingConverter) {
  const Status missing = internal::ConverterAvailable("no-such-code-page-936");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("\"no-such-code-page-936\" cannot be opened"), std::string::npos)
      << missing.error().message();
}

}  // namespace
}  // namespace qh
