#include "qinghua/app/saying_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qinghua/regex/regex_object.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// The matches of the sayings pattern in `subject`, in order.
std::vector<std::string> Sayings(const Text& subject) {
  RegexObject regex;
  EXPECT_TRUE(regex.Create(u8"<p>(.*)</p></a>"_text, subject));
  std::vector<std::string> matches;
  for (int k = 1; k <= regex.MatchCount(); ++k) matches.push_back(regex.MatchText(k).str());
  return matches;
}

TEST(SayingLinesTest, KeepsTheLinesWithASayingsEndAndTheirMatches) {
  struct Case {
    std::string name;
    std::string html;  // code page 936
    std::string lines;
  };
  const std::vector<Case> cases = {
      {"empty page", "", ""},
      {"no saying", "<html>\n<p>text</p>\n</html>\n", ""},
      {"lines around a saying go", "<ul>\n<li><a><p>one</p></a></li>\n</ul>\n",
       "<li><a><p>one</p></a></li>\n"},
      {"first and last line, no final line feed", "<a><p>1</p></a>\nx\n<a><p>2</p></a>",
       "<a><p>1</p></a>\n<a><p>2</p></a>"},
      {"one line is the page", "<a><p>1</p></a><a><p>2</p></a>", "<a><p>1</p></a><a><p>2</p></a>"},
      {"CR LF lines keep their CR", "x\r\n<a><p>1</p></a>\r\ny\r\n", "<a><p>1</p></a>\r\n"},
      {"a saying's start and end on two lines", "<a><p>start\nend</p></a>\n", "end</p></a>\n"},
      {"letters in any case", "<A><P>a</P></A>\n<a><p>b</p></A>\n<a><p>c</P></a>\nx\n",
       "<A><P>a</P></A>\n<a><p>b</p></A>\n<a><p>c</P></a>\n"},
      {"near misses", "</p> </a>\n</p></b>\n<//p></a>\n</p></a\n</q></a>\n", ""},
      {"a lone CR does not end a line", "x\r<a><p>1</p></a>\ry\n", "x\r<a><p>1</p></a>\ry\n"},
      // 0xBC 0x3C: "<" is no trail byte, so the lead byte stands alone and "<" still starts the end.
      {"double-byte characters around the end", "\xC7\xE9\n<p>\xC7\xE9\xBC</p></a>\xBB\xB0\n\xBC</p></a>\n",
       "<p>\xC7\xE9\xBC</p></a>\xBB\xB0\n\xBC</p></a>\n"},
      // Trail bytes that are ASCII letters ("p" 0x70, "P" 0x50) never make a "<" before them.
      {"trail bytes that look like letters", "<a><p>\x81p\x81P</p></a>\n\x81p>\n",
       "<a><p>\x81p\x81P</p></a>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text html = Text::FromCp936(c.html);
    const Text lines = LinesWithSayingEnds(html);
    EXPECT_EQ(lines.str(), c.lines);
    EXPECT_EQ(Sayings(lines), Sayings(html));
  }
}

// The end is found wherever it stands against the 16-byte blocks the search reads, the page's own end
// included.
TEST(SayingLinesTest, FindsTheEndAtEveryOffset) {
  for (std::size_t pad = 0; pad < 160; ++pad) {
    SCOPED_TRACE(pad);
    const std::string line = std::string(pad, 'x') + "<a><p>" + std::string(pad % 7, 'y') + "</P></A>";
    for (const std::string& tail : {std::string(), std::string("\n"), std::string("\nzz</p></b>\n")}) {
      const std::string html = std::string(pad % 5, '-') + "\n" + line + tail;
      const std::string expected = line + (tail.empty() ? "" : "\n");
      EXPECT_EQ(LinesWithSayingEnds(Text::FromCp936(html)).str(), expected);
    }
  }
}

}  // namespace
}  // namespace qh
