#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qinghua/app/settings.h"

namespace qh {
namespace {

TEST(ParseSettingsFileTest, ReadsSiteAndOutputAndNamesTheFirstBadLine) {
  struct Case {
    std::string text;
    std::optional<std::string> site;
    std::optional<std::string> output;
    std::string error;  // empty: none
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, std::nullopt, ""},
      {"site=a.example:81\noutput=/tmp/x.txt\n", "a.example:81", "/tmp/x.txt", ""},
      {"# comment\n; comment\n[qinghua]\n  site = b.example \r\n\n", "b.example", std::nullopt, ""},
      {"output = \"/a b/x.txt\"", std::nullopt, "/a b/x.txt", ""},
      {"site = a\nsite = b\n", "b", std::nullopt, ""},
      {"site = a\nnonsense\n", std::nullopt, std::nullopt,
       "line 2: expected 'key = value', found 'nonsense'"},
      {"sitee = a\n", std::nullopt, std::nullopt,
       "line 1: unknown key 'sitee' (known: site, output, encoding, retries)"},
      {"\noutput =\n", std::nullopt, std::nullopt, "line 2: 'output' needs a value"},
      {"retries =\n", std::nullopt, std::nullopt, "line 1: 'retries' needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SettingsFileValues values = ParseSettingsFile(c.text);
    EXPECT_EQ(values.error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(values.site, c.site);
    EXPECT_EQ(values.output, c.output);
  }
}

TEST(ParseSettingsFileTest, ReadsEncodingAndRetriesWithTheirLines) {
  const SettingsFileValues values = ParseSettingsFile("# mine\nencoding = utf-8\nretries = 2\n");
  EXPECT_EQ(values.error, "");
  EXPECT_EQ(values.encoding, "utf-8");
  EXPECT_EQ(values.encodingLine, 2);
  EXPECT_EQ(values.retries, "2");
  EXPECT_EQ(values.retriesLine, 3);
}

}  // namespace
}  // namespace qh
