/*
 * Checks ParseSettingsFile on whole texts: which keys it reads, how blank lines, comments,
 * sections, quotes and repeated keys are treated, and the exact message for the first bad line.
 */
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
    const Result<SettingsFileValues> values = ParseSettingsFile(c.text);
    // An error case stops after the message, since there are no values to compare.
    if (!c.error.empty()) {
      ASSERT_FALSE(values.ok());
      EXPECT_EQ(values.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(values.ok()) << values.error().message();
    EXPECT_EQ(values->site, c.site);
    EXPECT_EQ(values->output, c.output);
  }
}

TEST(ParseSettingsFileTest, ReadsEncodingAndRetriesWithTheirLines) {
  const Result<SettingsFileValues> values = ParseSettingsFile("# mine\nencoding = utf-8\nretries = 2\n");
  ASSERT_TRUE(values.ok()) << values.error().message();
  EXPECT_EQ(values->encoding, "utf-8");
  EXPECT_EQ(values->encodingLine, 2);
  EXPECT_EQ(values->retries, "2");
  EXPECT_EQ(values->retriesLine, 3);
}

}  // namespace
}  // namespace qh
