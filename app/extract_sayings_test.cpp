#include "qinghua/app/extract_sayings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qh {
namespace {

const std::string kChrome = "<a href=\"/\"><p>chrome</p></a>\n";

// Pages where a byte of 0x80 or above stands against a tag. 0x80 and 0xFF are characters of their own in
// code page 936, so they come out of the match as they went in; by the text rule such a byte still pairs with
// the byte after it, and a tag whose "<" is that second byte is no tag.
TEST(ExtractSayingsTest, AByteThatPairsWithATagsFirstByteKeepsTheTag) {
  struct Case {
    std::string name;
    std::string html;  // code page 936
    std::string text;
  };
  const std::vector<Case> cases = {
      {"0x80 before the closing tag", kChrome + "<a><p>\xBC\xD7\x80</p></a>\n",
       "\r\n\xBC\xD7\x80</p></a>\r\n"},
      {"0xFF before the closing tag", kChrome + "<a><p>x\xFF</p></a>\n", "\r\nx\xFF</p></a>\r\n"},
      {"an odd run before the closing tag", kChrome + "<a><p>x\x80\x80\x80</p></a>\n",
       "\r\nx\x80\x80\x80</p></a>\r\n"},
      {"an even run before the closing tag", kChrome + "<a><p>x\x80\x80</p></a>\n", "\r\nx\x80\x80\r\n"},
      {"0xFF before an opening tag inside a match", kChrome + "<a><p>a\xFF<p>b</p></a>\n",
       "\r\na\xFF<p>b\r\n"},
      {"0x80 before an inner closing tag", kChrome + "<a><p>a\x80</p></a>b</p></a>\n",
       "\r\na\x80</p></a>b\r\n"},
      {"a double-byte character before the closing tag", kChrome + "<a><p>\xC7\xE9</p></a>\n",
       "\r\n\xC7\xE9\r\n"},
      {"an ASCII trail byte ends the run", kChrome + "<a><p>\x80p\x80</p></a>\n",
       "\r\n\x80p\x80</p></a>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text html = Text::FromCp936(c.html);
    RegexObject regex;
    const ExtractedSayings fast = ExtractSayings(regex, html);
    const ExtractedSayings plain = ExtractSayingsPlainly(html);
    EXPECT_EQ(plain.text.str(), c.text);
    EXPECT_EQ(fast.text.str(), c.text);
    EXPECT_EQ(fast.sayings, 1);
    EXPECT_EQ(plain.sayings, 1);
  }
}

// The pages of the site's own shape give the same text both ways: groups, prefiltered lines and all.
TEST(ExtractSayingsTest, MatchesThePlainWayOnUsualPages) {
  const std::vector<std::string> pages = {
      "",
      kChrome,
      kChrome + "<a><p>one</p></a>\r\n<li><a><p>\xC7\xE9\xBB\xB0</p></a></li>\n<A><P>LOUD</P></A>",
      kChrome + "<a><p>a<p>b</p></a>c</p></a>\n<a><p>x</p<p>></a>y</p></a>\n",
      kChrome + "<a><p>a</p></a>b</P></A>\n",
      kChrome + "<a><p>split\nline</p></a>\nx\r<a><p>cr</p></a>\r\n",
      kChrome + "<a><p>\xB0<p>q</p></a>\n<a><p>\xB0p>\xC7\xE9</\xB0p></a></p></a>\n",
  };
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const Text html = Text::FromCp936(page);
    RegexObject regex;
    const ExtractedSayings fast = ExtractSayings(regex, html);
    const ExtractedSayings plain = ExtractSayingsPlainly(html);
    EXPECT_EQ(fast.text, plain.text);
    EXPECT_EQ(fast.sayings, plain.sayings);
  }
}

}  // namespace
}  // namespace qh
