/*
 * Tests that the sample site's Serve pads a page to the requested byte count without changing its
 * text before "</body>", its closing tags or the pattern's matches, and that the listed other
 * paths yield no page.
 */
#include "qinghua/tools/sample-site/sample_site.h"

#include <gtest/gtest.h>

#include <string>

#include "qinghua/regex/regex_object.h"
#include "qinghua/text/codepage.h"

namespace qh::sample {
namespace {

// The whole matches of the harvest's pattern, which a lengthened page must leave as they were.
std::vector<Text> Matches(const Text& html) {
  RegexObject regex;
  regex.Create(u8"<p>(.*)</p></a>"_text, html);
  std::vector<Text> matches;
  // Match indices start at 1, so the loop collects every whole match in order.
  for (int k = 1; k <= regex.MatchCount(); ++k) matches.push_back(regex.MatchText(k));
  return matches;
}

TEST(SampleSiteTest, LengthenedPagesHaveTheirSizeAndTheSameMatches) {
  for (const int page : {kFirstPage, 1000, kLastPage}) {
    const std::string natural = PageHtml(page).str();
    const std::vector<Text> matches = Matches(PageHtml(page));
    // The natural page must give one match per saying plus one, so the later match comparisons
    // test something real.
    ASSERT_EQ(matches.size(), Sayings(page).size() + 1);
    struct Case {
      std::size_t pageBytes;
      std::size_t expected;
    };
    // A request at or below the natural size returns the page unchanged, with 0 meaning no
    // padding; a larger one is met exactly, so asking for 2048 bytes gives 2048.
    const Case cases[] = {
        {0, natural.size()},                       // the page as it is
        {natural.size() - 1, natural.size()},      // too short: left as it is
        {natural.size(), natural.size()},          //
        {natural.size() + 1, natural.size() + 1},  // a single space
        {2048, 2048},
        {4096, 4096},  // paragraphs, then spaces
        {16384, 16384},
        {65536, 65536},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE("page " + std::to_string(page) + ", " + std::to_string(c.pageBytes) + " bytes");
      const std::optional<Text> served = Serve("/qh/" + std::to_string(page) + ".html", c.pageBytes);
      ASSERT_TRUE(served.has_value());
      const std::string html = served->str();
      EXPECT_EQ(html.size(), c.expected);
      // Only the part before "</body>" must match, since padding goes between it and the closing
      // tags.
      EXPECT_EQ(html.substr(0, natural.find("</body>")), natural.substr(0, natural.find("</body>")));
      EXPECT_TRUE(html.ends_with("</body>\n</html>\n"));
      EXPECT_EQ(Matches(*served), matches);
    }
  }
}

TEST(SampleSiteTest, ServesOnlyThePagesItHas) {
  for (const char* path : {"/qh/1.html", "/qh/1982.html", "/qh/02.html", "/qh/+2.html", "/qh/2.htm", "/"}) {
    SCOPED_TRACE(path);
    // 4096 bytes succeeds for real pages, so any failure here comes from the path alone.
    EXPECT_FALSE(Serve(path, 4096).has_value());
  }
}

}  // namespace
}  // namespace qh::sample
