/*
 * Tests the locale rule, Fill and GroupThousands everywhere. Where gettext is built in, it also
 * does a round trip through the build's Chinese catalogue and checks that every entry of
 * po/zh_CN.po keeps its message's places. ReadPo and Places serve only that last check: ReadPo
 * gathers each msgid with its msgstr strings, joining continuation lines, and Places picks out the
 * {1} to {9} markers that Fill would replace.
 */
#include "qinghua/app/translation.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qh {
namespace {

TEST(TranslationTest, OnlyZhCnWithUtf8GivesChinese) {
  struct Case {
    std::string lcAll, lcMessages, lang;
    Language language;
  };
  // The first nonempty variable decides even when it names English, so C.UTF-8 in LC_ALL hides
  // zh_CN.UTF-8 in LANG; a bare zh_CN or another codeset gives English.
  const std::vector<Case> cases = {
      {"", "", "zh_CN.UTF-8", Language::kChinese},
      {"", "", "zh_CN.utf8", Language::kChinese},
      {"", "", "zh_CN.UTF-8@pinyin", Language::kChinese},
      {"", "zh_CN.UTF-8", "C.UTF-8", Language::kChinese},
      {"zh_CN.UTF-8", "C", "C", Language::kChinese},
      {"", "", "C.UTF-8", Language::kEnglish},
      {"", "", "", Language::kEnglish},
      {"", "", "zh_CN", Language::kEnglish},
      {"", "", "zh_CN.GB18030", Language::kEnglish},
      {"", "", "zh_TW.UTF-8", Language::kEnglish},
      {"", "", "en_US.UTF-8", Language::kEnglish},
      {"C.UTF-8", "", "zh_CN.UTF-8", Language::kEnglish},
      {"", "de_DE.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lcAll + "|" + c.lcMessages + "|" + c.lang);
    EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.language);
  }
}

TEST(TranslationTest, FillPutsTheValuesInTheirPlaces) {
  EXPECT_EQ(Fill("page {1}: {2}", {"5", "404 Not Found"}), "page 5: 404 Not Found");
  EXPECT_EQ(Fill("{2} then {1}, {1} again", {"a", "b"}), "b then a, a again");
  // {3} finds no third value and {x} has no digit, so both stay; the final brace has no two
  // characters after it.
  EXPECT_EQ(Fill("{1} {3} {x} {", {"a"}), "a {3} {x} {") << "a place without a value stays";
  EXPECT_EQ(Fill("{1}", {"{2}", "x"}), "{2}") << "values are not filled in again";
}

TEST(TranslationTest, GroupsThousandsWithCommas) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {{0, "0"},
                                                                   {7, "7"},
                                                                   {999, "999"},
                                                                   {1000, "1,000"},
                                                                   {417064, "417,064"},
                                                                   {1234567, "1,234,567"},
                                                                   {-1234, "-1,234"},
                                                                   {INT64_MIN, "-9,223,372,036,854,775,808"}};
  for (const auto& [n, grouped] : cases) EXPECT_EQ(GroupThousands(n), grouped);
}

#if QINGHUA_HAVE_GETTEXT
// Chinese from the build's own catalogue, whether or not zh_CN.UTF-8 is generated on this machine; English
// again afterwards, with the environment as it was.
TEST(TranslationTest, TheCatalogueAnswersInChinese) {
  const char* language = std::getenv("LANGUAGE");
  // LANGUAGE and the message locale are saved because UseLanguage for Chinese sets LANGUAGE=zh_CN
  // and may change LC_MESSAGES; both are put back at the end.
  const std::optional<std::string> before = language ? std::optional<std::string>(language) : std::nullopt;
  const std::string messages = setlocale(LC_MESSAGES, nullptr);
  ASSERT_EQ(UseLanguage(Language::kChinese, QINGHUA_LOCALE_DIR), Language::kChinese);
  EXPECT_STREQ(Tr("no answer"), "没有应答");
  // The Chinese catalogue gives the same text for counts 1 and 2.
  EXPECT_STREQ(TrN("{1} page requested", "{1} pages requested", 1), "请求了 {1} 页");
  EXPECT_STREQ(TrN("{1} page requested", "{1} pages requested", 2), "请求了 {1} 页");
  EXPECT_STREQ(Tr("a message the catalogue lacks"), "a message the catalogue lacks");
  EXPECT_EQ(UseLanguage(Language::kEnglish, QINGHUA_LOCALE_DIR), Language::kEnglish);
  EXPECT_STREQ(Tr("no answer"), "no answer");
  EXPECT_STREQ(TrN("{1} page requested", "{1} pages requested", 2), "{1} pages requested");
  // UseLanguage resets to English before it looks for the .mo file, so a directory without one
  // leaves English in use.
  EXPECT_EQ(UseLanguage(Language::kChinese, "/nonexistent"), Language::kEnglish) << "no catalogue there";
  EXPECT_STREQ(Tr("no answer"), "no answer");
  EXPECT_EQ(before ? setenv("LANGUAGE", before->c_str(), 1) : unsetenv("LANGUAGE"), 0);
  EXPECT_NE(setlocale(LC_MESSAGES, messages.c_str()), nullptr);
}

// The entries of a PO file: each message and its translations, as written (escapes left as they are).
struct PoEntry {
  std::string id;
  std::vector<std::string> translations;
};

std::vector<PoEntry> ReadPo(const std::string& path) {
  std::ifstream in(path);
  std::vector<PoEntry> entries;
  std::string* field = nullptr;
  for (std::string line; std::getline(in, line);) {
    // quoted(from) takes what lies between the quote just after `from` and the line's last
    // character, assuming the line ends in a quote: for msgid "a" and from 6 it gives a.
    const auto quoted = [&line](std::size_t from) { return line.substr(from + 1, line.size() - from - 2); };
    if (line.starts_with("msgid \"")) {
      entries.push_back({quoted(6), {}});
      field = &entries.back().id;
    } else if (line.starts_with("msgid_plural \"")) {
      // The plural msgid is not kept; clearing field makes its continuation lines be ignored.
      field = nullptr;
    } else if (line.starts_with("msgstr")) {
      // Both msgstr and msgstr[n] end their keyword at the first space, so each plural form
      // becomes one translation.
      const std::size_t space = line.find(' ');
      entries.back().translations.push_back(quoted(space + 1));
      field = &entries.back().translations.back();
    } else if (line.starts_with('"') && field != nullptr) {
      *field += quoted(0);
    }
  }
  return entries;
}

std::multiset<std::string> Places(const std::string& text) {
  std::multiset<std::string> places;
  // Each brace starts its own check, so in {{1} the first brace fails and the second finds {1}.
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
    if (at + 2 < text.size() && text[at + 1] >= '1' && text[at + 1] <= '9' && text[at + 2] == '}') {
      places.insert(text.substr(at, 3));
    }
  }
  return places;
}

// A translation that loses or adds a value would print a wrong line; the set of places must match (a place
// may stand more than once in either, but each one used somewhere).
TEST(TranslationTest, EveryTranslationKeepsTheValuesOfItsMessage) {
  const std::vector<PoEntry> entries = ReadPo(QINGHUA_SOURCE_DIR "/po/zh_CN.po");
  ASSERT_GT(entries.size(), 50u);
  for (const PoEntry& entry : entries) {
    if (entry.id.empty()) continue;  // the header
    SCOPED_TRACE(entry.id);
    const std::multiset<std::string> wanted = Places(entry.id);
    // Only distinct places are compared: a translation may use a place more or fewer times, as
    // long as each distinct one appears.
    const std::set<std::string> distinct(wanted.begin(), wanted.end());
    ASSERT_FALSE(entry.translations.empty());
    for (const std::string& translation : entry.translations) {
      EXPECT_FALSE(translation.empty()) << "untranslated";
      const std::multiset<std::string> found = Places(translation);
      EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), distinct) << translation;
    }
  }
}
#endif  // QINGHUA_HAVE_GETTEXT

}  // namespace
}  // namespace qh
