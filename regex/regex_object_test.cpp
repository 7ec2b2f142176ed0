/*
 * Checks RegexObject only through its public calls: each test builds subjects from code page 936
 * bytes (B) or UTF-8 literals, calls Create, then compares match texts, group texts, byte
 * positions, replacements and the search-limit flag. Positions are byte offsets in the code page
 * 936 form of the subject, so a double-byte character counts 2. Describe flattens every answer of
 * an object into one string, so that two objects built different ways can be compared at once. The
 * shortcut test switches the thread's shortcuts through internal::SetRegexShortcuts and restores
 * them, and the interpreter test forces the interpreter with a (*NO_JIT) prefix.
 */
#include "qinghua/regex/regex_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qinghua/regex/regex_reference.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// Code page 936 bytes as a text: ASCII, or escapes such as "\xBB\xB0" for double-byte characters.
Text B(const char* cp936) {
  // Using code page 936 bytes here lets a test write exact byte sequences, so the expected
  // positions can be counted byte by byte.
  return Text::FromCp936(cp936);
}

// Returns every match of the collection, in order.
std::vector<Text> AllMatches(const RegexObject& re) {
  // MatchCount is 0 when there is no collection, so this is empty after a failed Create as well as
  // after a search that found nothing.
  std::vector<Text> all;
  for (int i = 1; i <= re.MatchCount(); ++i) all.push_back(re.MatchText(i));
  return all;
}

// Nothing was created, so compiled_ and matches_ are both empty and every query takes its empty
// branch.
TEST(RegexObjectTest, QueriesBeforeCreateAreEmpty) {
  const RegexObject re;
  // Preset to a value no query returns, so the check shows that SlotText writes -2 instead of
  // leaving the variable alone.
  int position = 7;
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.SubMatchCount(), 0);
  EXPECT_EQ(re.MatchText(1, &position), Text());
  EXPECT_EQ(position, -2);
  position = 7;
  EXPECT_EQ(re.SubMatchText(1, 1, &position), Text());
  EXPECT_EQ(position, -2);
  EXPECT_EQ(re.GetPattern(), Text());
  // ReplaceMatches returns an empty text when there is no compiled pattern, not the (absent)
  // subject.
  EXPECT_EQ(re.ReplaceMatches(B("x")), Text());
}

// A pattern that compiles but finds nothing still returns true and keeps an empty collection.
TEST(RegexObjectTest, PatternThatMatchesNothingStillCreates) {
  RegexObject re;
  EXPECT_TRUE(re.Create(B("<p>(.*)</p></a>"), u8"没有段落"_text));
  EXPECT_EQ(re.MatchCount(), 0);
  EXPECT_EQ(re.SubMatchCount(), 0);
  // With no spans the replacement loop does nothing and the whole subject is appended unchanged.
  EXPECT_EQ(re.ReplaceMatches(B("x")), u8"没有段落"_text);
}

TEST(RegexObjectTest, InvalidPatternFailsAndDropsTheEarlierCollection) {
  const std::vector<const char*> invalid = {"(a", "[a", "a{2,1}", "*a", "(?<=a+)b", "\\C", "a\\"};
  for (const char* pattern : invalid) {
    SCOPED_TRACE(pattern);
    RegexObject re;
    // Each round first leaves an earlier collection of three matches, so the checks below show the
    // failed Create dropped it.
    ASSERT_TRUE(re.Create(B("a"), B("aaa")));
    ASSERT_EQ(re.MatchCount(), 3);
    // "\\C" compiles in plain PCRE2 but is refused here by PCRE2_NEVER_BACKSLASH_C.
    EXPECT_FALSE(re.Create(B(pattern), B("aaa")));
    // Create resets matches_ before compiling, so a failure leaves no collection behind.
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.MatchText(1), Text());
    // The failed object keeps a Compiled holding only the pattern, so it still reads back exactly
    // as given.
    EXPECT_EQ(re.GetPattern(), B(pattern));
    // The failed Compiled has no code, so ReplaceMatches gives an empty text.
    EXPECT_EQ(re.ReplaceMatches(B("x")), Text());
  }
}

TEST(RegexObjectTest, IndexOutOfRangeGivesEmptyTextAndNoPosition) {
  RegexObject re;
  // "(a)(b)?" on "a a" gives two matches of stride 3: the match, group 1 and the never-set group
  // 2.
  ASSERT_TRUE(re.Create(B("(a)(b)?"), B("a a")));
  ASSERT_EQ(re.MatchCount(), 2);
  for (int match : {0, 3, -1}) {
    SCOPED_TRACE(testing::Message() << "match " << match);
    int position = 7;
    EXPECT_EQ(re.MatchText(match, &position), Text());
    EXPECT_EQ(position, -2);
  }
  struct Case {
    int match;
    int group;
  };
  // Groups count from 1: group 0 is not the whole match.
  const std::vector<Case> cases = {{0, 1}, {3, 1}, {1, 0}, {1, -1}, {1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "match " << c.match << " group " << c.group);
    int position = 7;
    EXPECT_EQ(re.SubMatchText(c.match, c.group, &position), Text());
    EXPECT_EQ(position, -2);
  }
}

TEST(RegexObjectTest, PositionsAreByteOffsetsInTheSubject) {
  struct Case {
    const char* name;
    Text subject;
    Text pattern;
    int match;
    Text expected;
    int position;
  };
  // Example: in "你好ab" the two characters take 2 bytes each and "a" one, so "b" starts at byte 5.
  const std::vector<Case> cases = {
      {"after two double-byte characters", u8"你好ab"_text, B("b"), 1, B("b"), 5},
      {"first of two", B("aa"), B("a"), 1, B("a"), 0},
      {"second of two", B("aa"), B("a"), 2, B("a"), 1},
      // Both trail bytes are 0x80 or above, so a byte search from the unit count would stray.
      {"trail bytes above 0x7F",
       B("\xC4\xE3\xBA\xC3"
         "a"),
       B("a"), 1, B("a"), 4},
      {"on a line after a double-byte character", u8"你\n<p>话</p></a>"_text, B("<p>.*</p></a>"), 1,
       u8"<p>话</p></a>"_text, 3},
      {"double-byte match", u8"ab你好"_text, u8"好"_text, 1, u8"好"_text, 4},
      {"single-byte euro sign 0x80",
       B("\x80"
         "a"),
       B("a"), 1, B("a"), 1},
      {"stray lead byte with a bad trail",
       B("\x81\x7F"
         "a"),
       B("a"), 1, B("a"), 2},
      {"byte 0xFF",
       B("\xFF"
         "a"),
       B("a"), 1, B("a"), 1},
      {"empty match at the end", u8"你好"_text, B("$"), 1, Text(), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject re;
    ASSERT_TRUE(re.Create(c.pattern, c.subject));
    int position = -7;
    EXPECT_EQ(re.MatchText(c.match, &position), c.expected);
    EXPECT_EQ(position, c.position);
  }
}

// The match k sits at unit 2k-1. For k = 64 that is unit 127: mark 1 holds 96 bytes for units 0 to
// 63, and units 64 to 126 (32 double-byte characters and 31 "a") add 95, giving 191 = 3 * 64 - 1.
TEST(RegexObjectTest, PositionsFarIntoALongSubject) {
  // Past many double-byte characters, so the offset is counted from a later mark, not from the start.
  Text subject;
  for (int i = 0; i < 1000; ++i) subject.Append(u8"话a"_text);
  subject.Append(B("<b>"));
  RegexObject re;
  ASSERT_TRUE(re.Create(B("a"), subject));
  ASSERT_EQ(re.MatchCount(), 1000);
  int position = -7;
  for (int i : {1, 64, 65, 500, 1000}) {
    SCOPED_TRACE(i);
    re.MatchText(i, &position);
    EXPECT_EQ(position, 3 * i - 1);
  }
  // "<b>" begins at unit 2000, counted from mark 31; the 1000 pairs before it take 3000 bytes.
  ASSERT_TRUE(re.Create(B("<b>"), subject));
  re.MatchText(1, &position);
  EXPECT_EQ(position, 3000);
}

TEST(RegexObjectTest, GroupTextsAndTheirOwnPositions) {
  RegexObject re;
  // "你好" and "<p>" take 7 bytes, so group 1 "aa" starts at 7 and group 3 at 9; the second "<p>"
  // starts at 12, so both its empty group 1 and its group 3 sit at 15.
  ASSERT_TRUE(re.Create(B("<p>(a*)(x)?(\xBB\xB0)"), u8"你好<p>aa话 <p>话"_text));
  ASSERT_EQ(re.MatchCount(), 2);
  EXPECT_EQ(re.SubMatchCount(), 3);
  struct Case {
    int match;
    int group;
    Text expected;
    int position;
  };
  const std::vector<Case> cases = {
      {1, 1, B("aa"), 7},      {1, 2, Text(), -2},  // took part in no match
      {1, 3, u8"话"_text, 9},  {2, 1, Text(), 15},  // matched empty: still has a place
      {2, 3, u8"话"_text, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "match " << c.match << " group " << c.group);
    int position = -7;
    EXPECT_EQ(re.SubMatchText(c.match, c.group, &position), c.expected);
    EXPECT_EQ(position, c.position);
  }
}

TEST(RegexObjectTest, CharsetPatternHasOneGroup) {
  // Global is on by default, so the second subject gives two matches, and match 1 is the first
  // charset.
  const Text pattern = B("<meta.+?charset=[^\\w]?([-\\w]+)");
  struct Case {
    const char* subject;
    int groups;
    const char* charset;
  };
  const std::vector<Case> cases = {
      {"<META http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">", 1, "gb2312"},
      {"<meta charset=\"UTF-8\"><meta charset=\"big5\">", 1, "UTF-8"},
      {"<meta name=\"x\">", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    RegexObject re;
    ASSERT_TRUE(re.Create(pattern, B(c.subject)));
    // SubMatchCount is the stride less one only when there is a match, so the subject without a
    // charset reports 0 groups.
    EXPECT_EQ(re.SubMatchCount(), c.groups);
    EXPECT_EQ(re.SubMatchText(1, 1), B(c.charset));
  }
}

TEST(RegexObjectTest, QuoteMarkerStandsForADoubleQuoteWhenAsked) {
  const Text pattern = u8"href=#引号([^#引号]*)#引号"_text;
  const Text subject = B("<a href=\"/qh/3.html\">");
  RegexObject re;
  // When expandQuoteMarker is true, each "#引号" becomes a double quote before compiling, and
  // GetPattern returns that expanded text.
  ASSERT_TRUE(re.Create(pattern, subject, {}, {}, {}, true));
  EXPECT_EQ(re.GetPattern(), B("href=\"([^\"]*)\""));
  EXPECT_EQ(re.SubMatchText(1, 1), B("/qh/3.html"));

  // Without the flag the marker stays literal text, which the subject does not hold, so nothing
  // matches and the pattern reads back as given.
  ASSERT_TRUE(re.Create(pattern, subject));
  EXPECT_EQ(re.GetPattern(), pattern);
  EXPECT_EQ(re.MatchCount(), 0);
}

// An option left unset takes Create's default: case ignored, multiline on, global on.
struct DialectCase {
  const char* name;
  Text pattern;
  Text subject;
  std::vector<Text> matches;
  std::optional<bool> caseSensitive = {};
  std::optional<bool> multiline = {};
  std::optional<bool> global = {};
};

TEST(RegexObjectTest, Dialect) {
  // Example for "empty match then a longer one": a* on "baa" matches empty at 0, then steps one
  // character on to 1, matches "aa" up to 3, then matches empty at 3, which is the end.
  const std::vector<DialectCase> cases = {
      {"dot stops at a line feed", B("a.b"), B("a\nb axb"), {B("axb")}},
      {"dot takes a carriage return", B("a.b"), B("a\rb"), {B("a\rb")}},
      {"dot takes a double-byte character", B("a.b"), u8"a话b"_text, {u8"a话b"_text}},
      {"case ignored by default", B("abc"), B("xABCx"), {B("ABC")}},
      {"case kept when asked", B("abc"), B("xABCx abc"), {B("abc")}, true},
      {"Greek letters fold", u8"αβ"_text, u8"ΑΒ"_text, {u8"ΑΒ"_text}},
      {"full-width letters fold", u8"ａ"_text, u8"Ａ"_text, {u8"Ａ"_text}},
      {"\\w is ASCII", B("\\w+"), u8"你好abc_1"_text, {B("abc_1")}},
      {"\\d is ASCII", B("\\d"), u8"１2"_text, {B("2")}},
      {"\\s is ASCII", B("\\s"), u8"a　b c"_text, {B(" ")}},
      {"^ at every line", B("^a"), B("a\na\r\na"), {B("a"), B("a"), B("a")}},
      {"^ after a final line feed", B("^"), B("a\n"), {Text(), Text()}},
      {"^ only at the start without multiline", B("^a"), B("a\na"), {B("a")}, {}, false},
      {"$ before a line feed", B("a$"), B("a\nba"), {B("a"), B("a")}},
      {"$ only at the very end without multiline", B("a$"), B("a\na\n"), {}, {}, false},
      {"$ at the end without multiline", B("a$"), B("a\na"), {B("a")}, {}, false},
      {"first match only without global", B("a"), B("aaa"), {B("a")}, {}, {}, false},
      {"empty matches step one character on", B("x*"), u8"a话"_text, {Text(), Text(), Text()}},
      {"empty match then a longer one", B("a*"), B("baa"), {Text(), B("aa"), Text()}},
      {"\\u escape", B("\\u8BDD"), u8"情话"_text, {u8"话"_text}},
      {"\\x escape", B("\\x41"), B("bA"), {B("A")}},
      {"[^] takes anything", B("a[^]b"), B("a\nb"), {B("a\nb")}},
      {"[] takes nothing", B("a[]"), B("a"), {}},
      {"unset backreference matches empty", B("(a)?b\\1"), B("b"), {B("b")}},
      {"lazy plus", B("<.+?>"), B("<a><b>"), {B("<a>"), B("<b>")}},
      {"negated class with \\w", B("[^\\w]+"), B("ab, cd"), {B(", ")}},
      {"non-overlapping", B("aba"), B("ababa"), {B("aba")}},
  };
  for (const DialectCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject re;
    // The options are passed through as they are, so unset ones take Create's defaults.
    ASSERT_TRUE(re.Create(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global));
    EXPECT_EQ(AllMatches(re), c.matches);
  }
}

// A match and its byte position.
struct Match {
  Text text;
  int position;
  bool operator==(const Match&) const = default;
  // Gives gtest a readable text@position form for failure messages.
  friend void PrintTo(const Match& m, std::ostream* os) {
    *os << testing::PrintToString(m.text.str()) << '@' << m.position;
  }
};

// With multiline, ^ and $ match at a carriage return as at a line feed; `.` still takes the carriage return.
TEST(RegexObjectTest, LineAnchorsAtEveryLineBreak) {
  struct Case {
    const char* name;
    Text pattern;
    Text subject;
    std::vector<Match> matches;
    std::optional<bool> multiline = {};
  };
  // Example for "$ at every break": in "a\rb\n" the end anchor holds before the CR (1), before the
  // LF (3) and at the very end (4).
  const std::vector<Case> cases = {
      {"^ after a carriage return", B("^b"), B("a\rb"), {{B("b"), 2}}},
      {"$ before a carriage return", B("a$"), B("a\r\nb"), {{B("a"), 0}}},
      {"^ after a CR LF", B("^b"), B("a\r\nb"), {{B("b"), 3}}},
      {"^ between CR and LF", B("^"), B("\r\n"), {{Text(), 0}, {Text(), 1}, {Text(), 2}}},
      {"$ at every break", B("$"), B("a\rb\n"), {{Text(), 1}, {Text(), 3}, {Text(), 4}}},
      {"line by line", B("^.+?$"), B("one\rtwo\r\nthree"), {{B("one"), 0}, {B("two"), 4}, {B("three"), 9}}},
      {"dot takes a carriage return", B("^a.b$"), B("a\rb"), {{B("a\rb"), 0}}},
      {"without multiline", B("^b|a$"), B("a\rb"), {}, false},
      {"in a class they are characters", B("[$^]"), B("^$"), {{B("^"), 0}, {B("$"), 1}}},
      {"negated class", B("[^^]"), B("^x"), {{B("x"), 1}}},
      {"escaped", B("\\^\\$"), B("a^$"), {{B("^$"), 1}}},
      {"quoted", B("\\Q^$\\E"), B("a^$"), {{B("^$"), 1}}},
      {"after [^]", B("[^]^"), B("\rb"), {{B("\r"), 0}}},
      {"POSIX class", B("[[:^alpha:]]$"), B("a1\rb"), {{B("1"), 1}}},
      {"in a comment", B("(?#^)b"), B("ab"), {{B("b"), 1}}},
      {"double-byte text", u8"^话"_text, u8"情\r话"_text, {{u8"话"_text, 3}}},
      {"control-caret escape", B("a\\c^$"), B("a\x1E\rb"), {{B("a\x1E"), 0}}},
      {"negated property", B("\\p{^L}$"), B("a1\rb"), {{B("1"), 1}}},
      {"negated negated property", B("^\\P{^L}"), B("1\ra"), {{B("a"), 2}}},
      {"a brace after \\x is the pattern's own", B("\\x{|^a}"), B("\ra}"), {{B("a}"), 1}}},
      {"in a mark name", B("(*:^)^b"), B("a\rb"), {{B("b"), 2}}},
      {"in a callout string", B("(?C$^$$$)^b"), B("a\rb"), {{B("b"), 2}}},
      {"in a lookahead", B("(*pla:^b)."), B("a\rb"), {{B("b"), 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject re;
    // Only multiline varies here; case and global keep their defaults.
    ASSERT_TRUE(re.Create(c.pattern, c.subject, {}, c.multiline));
    std::vector<Match> matches;
    for (int i = 1; i <= re.MatchCount(); ++i) {
      // Preset to a value no query returns, so a missing write shows up in the comparison.
      int position = -7;
      Text text = re.MatchText(i, &position);
      matches.push_back({std::move(text), position});
    }
    EXPECT_EQ(matches, c.matches);
  }
}

// With multiline the anchors are rewritten into lookarounds: what does not compile as written must not
// compile rewritten (an anchor takes no quantifier), and what the rewrite copies whole must compile as it
// does without multiline.
TEST(RegexObjectTest, MultilineCompilesWhatThePatternCompilesWithout) {
  // Each pattern is compiled with multiline on and off; both must give the expected result, since
  // the rewrite runs only when multiline is on.
  const struct {
    const char* pattern;
    bool compiles;
  } cases[] = {
      {"\\p{^L}$", true},      {"\\P{^L}^", true},     {"[\\p{^L}]^", true}, {"\\N{U+5E}^", true},
      {"\\o{136}$", true},     {"\\c^$", true},        {"[\\c^]$", true},    {"\\x{^}$", true},
      {"\\x{|^a}", true},      {"^*", false},          {"a$?", false},       {"^{2}", false},
      {"^\\Q\\E+", false},     {"^(?#c)*", false},     {"\\Q^\\E*", true},   {"(?$)", false},
      {"(?^i)a^", true},       {"(?$:a)", false},      {"(*:$)a", true},     {"(*MARK:^)a$", true},
      {"(?C$x$)^", true},      {"(?C^a^^b^)$", true},  {"(?C{^})^", true},   {"(*pla:^a)", true},
      {"[[:^alpha:]]$", true}, {"(?(?<=^)a|b)", true}, {"(?(^)a|b)", false}, {"(?(?#c)^a)", false},
      {"(?($)a)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    for (const bool multiline : {true, false}) {
      RegexObject re;
      EXPECT_EQ(re.Create(B(c.pattern), B("a"), {}, multiline), c.compiles) << "multiline " << multiline;
    }
  }
}

TEST(RegexObjectTest, PagePattern) {
  const Text pattern = B("<p>(.*)</p></a>");
  struct Case {
    const char* name;
    Text subject;
    std::vector<Text> matches;
  };
  // `.` stops only at a line feed, so a saying whose tags span two lines is not matched, while a
  // carriage return inside one is.
  const std::vector<Case> cases = {
      {"one line each",
       u8"<li><p>一</p></a></li>\n<li><p>二</p></a></li>\n<li><p>三</p></a></li>"_text,
       {u8"<p>一</p></a>"_text, u8"<p>二</p></a>"_text, u8"<p>三</p></a>"_text}},
      {"two sayings on one line are one greedy match",
       u8"<p>一</p></a><b>x</b><p>二</p></a>\n"_text,
       {u8"<p>一</p></a><b>x</b><p>二</p></a>"_text}},
      {"carriage return inside", B("<p>a\r</p></a>\r\n"), {B("<p>a\r</p></a>")}},
      {"upper-case tags", u8"<P>好</P></A>"_text, {u8"<P>好</P></A>"_text}},
      {"tags on different lines", B("<p>a\n</p></a>"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject re;
    ASSERT_TRUE(re.Create(pattern, c.subject));
    EXPECT_EQ(AllMatches(re), c.matches);
  }
  RegexObject re;
  // The second match of the first subject holds "二" as its group 1.
  ASSERT_TRUE(re.Create(pattern, cases[0].subject));
  EXPECT_EQ(re.SubMatchText(2, 1), u8"二"_text);
}

TEST(RegexObjectTest, RunawayMatchingEndsTheCollection) {
  // A line of some 300 KB with thousands of "<p>" and no closing pair after a good line.
  Text hostile = B("<p>good</p></a>\n");
  while (hostile.size() < 300'000) hostile.Append(u8"<p>一句情话</p><b>x</b> "_text);
  RegexObject re;
  ASSERT_TRUE(re.Create(B("<p>(.*)</p></a>"), hostile));
  EXPECT_EQ(AllMatches(re), std::vector<Text>{B("<p>good</p></a>")});
  EXPECT_FALSE(re.SearchLimitReached());  // long, but it ends within its bounds

  // Nested repeats backtrack exponentially: the search gives up at the limit and keeps what came before.
  Text nested = B("ab ");
  for (int i = 0; i < 40; ++i) nested.Append(B("a"));
  nested.Append(B("c ab"));
  ASSERT_TRUE(re.Create(B("(a+)+b"), nested));
  EXPECT_EQ(AllMatches(re), std::vector<Text>{B("ab")});
  // Any failure other than no match sets cutShort, and Create keeps the matches found before it.
  EXPECT_TRUE(re.SearchLimitReached());
  // A replacement cannot be half done: it fails as a whole.
  EXPECT_EQ(re.ReplaceMatches(B("x")), Text());
  // Copies share the collection, and with it the answer.
  EXPECT_TRUE(RegexObject(re).SearchLimitReached());

  // The next search that ends normally clears it, and so does a pattern that does not compile.
  ASSERT_TRUE(re.Create(B("(a+)+b"), B("aab")));
  EXPECT_FALSE(re.SearchLimitReached());
  ASSERT_TRUE(re.Create(B("(a+)+b"), nested));
  // Create drops the collection before compiling, so a failed compile leaves no cutShort behind.
  EXPECT_FALSE(re.Create(B("("), nested));
  EXPECT_FALSE(re.SearchLimitReached());
  EXPECT_FALSE(RegexObject().SearchLimitReached());
}

TEST(RegexObjectTest, ReplaceMatches) {
  struct Case {
    const char* name;
    Text pattern;
    Text subject;
    Text replacement;
    Text expected;
    std::optional<bool> global = {};
  };
  // Example for "dollar signs": the "$" before a space stays as written and "$$" gives one dollar
  // sign, so "US$ 5$$" becomes "US$ 5$".
  const std::vector<Case> cases = {
      {"all matches", B("a"), B("banana"), B("o"), B("bonono")},
      {"first only without global", B("a"), B("banana"), B("o"), B("bonana"), false},
      {"case ignored", B("a"), B("aA"), B("x"), B("xx")},
      {"group references", B("(\\w+)@(\\w+)"), B("x@y"), B("$2@$1"), B("y@x")},
      {"whole match", B("b"), B("abc"), B("[$&]"), B("a[b]c")},
      {"dollar signs", B("5"), B("5"), B("US$ 5$$"), B("US$ 5$")},
      {"unset group is empty", B("(x)?b"), B("b"), B("[$1]"), B("[]")},
      {"unknown group is empty", B("b"), B("b"), B("[$7]"), B("[]")},
      {"double-byte text", u8"好"_text, u8"你好好"_text, u8"们"_text, u8"你们们"_text},
      {"removes the tags", B("</?p>"), u8"<p>情话</p>"_text, Text(), u8"情话"_text},
      {"empty matches", B("x*"), u8"a话"_text, B("-"), u8"-a-话-"_text},
      // After an empty match the search goes on one character later, as the collection does.
      {"empty match before a letter", B("|a"), B("a"), B("X"), B("XaX")},
      {"lazy star", B("a*?"), B("aa"), B("X"), B("XaXaX")},
      {"empty match after a match", B("a|"), B("ab"), B("X"), B("XXbX")},
      {"no match", B("z"), u8"情话"_text, B("x"), u8"情话"_text},
      {"empty subject", B("z"), Text(), B("x"), Text()},
      {"result longer than the subject", B("a"), B("aaaa"), B("0123456789"),
       B("0123456789012345678901234567890123456789")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject re;
    ASSERT_TRUE(re.Create(c.pattern, c.subject, {}, {}, c.global));
    const int count = re.MatchCount();
    EXPECT_EQ(re.ReplaceMatches(c.replacement), c.expected);
    // ReplaceMatches is const and only reads the collection, so the match count is the same
    // afterwards.
    EXPECT_EQ(re.MatchCount(), count);
  }
}

TEST(RegexObjectTest, CopiesShareTheCollectionAndOutliveTheOriginal) {
  auto original = std::make_unique<RegexObject>();
  ASSERT_TRUE(original->Create(B("\\d+"), u8"第2页第30页"_text));
  // The copy and the assigned object share the original's Compiled and Collection through shared
  // pointers.
  RegexObject copy(*original);
  RegexObject assigned;
  assigned = *original;

  // A new Create replaces only the original's own pointers; the shared collection stays with the
  // copies.
  ASSERT_TRUE(original->Create(B("x"), B("x")));
  EXPECT_EQ(original->MatchCount(), 1);
  original.reset();
  for (const RegexObject* re : {&copy, &assigned}) {
    int position = -7;
    EXPECT_EQ(re->MatchCount(), 2);
    EXPECT_EQ(re->MatchText(2, &position), B("30"));
    // "第" and "2" and "页" and "第" take 2 + 1 + 2 + 2 bytes, so "30" starts at byte 7.
    EXPECT_EQ(position, 7);
    EXPECT_EQ(re->GetPattern(), B("\\d+"));
    EXPECT_EQ(re->ReplaceMatches(B("N")), u8"第N页第N页"_text);
  }

  RegexObject moved(std::move(copy));
  EXPECT_EQ(moved.MatchText(1), B("2"));
  assigned = std::move(moved);
  EXPECT_EQ(assigned.MatchText(2), B("30"));
}

// Compiled patterns are shared between objects: options must still tell them apart, and an object must keep
// working after the shared copies were let go.
TEST(RegexObjectTest, SamePatternUnderOtherOptionsIsCompiledApart) {
  struct Case {
    std::optional<bool> caseSensitive, multiline, global;
    int count;
  };
  // The default options (case ignored, multiline) give 3 matches; each option must change the
  // count, which it could not do if the cache keyed on the pattern alone.
  const Text subject = B("ab\nAB\nab");
  const Case cases[] = {
      {{}, {}, {}, 3},       // case ignored, ^ at every line
      {true, {}, {}, 2},     // only the lower-case lines
      {{}, false, {}, 1},    // ^ at the start only
      {true, false, {}, 1},  //
      {{}, {}, false, 1},    // the first match only
      {{}, {}, {}, 3},       // back to the defaults
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.caseSensitive.value_or(false) << c.multiline.value_or(true) << c.global.value_or(true));
    RegexObject re;
    ASSERT_TRUE(re.Create(B("^ab"), subject, c.caseSensitive, c.multiline, c.global));
    EXPECT_EQ(re.MatchCount(), c.count);
  }
}

TEST(RegexObjectTest, KeepsItsPatternWhileManyOthersAreCompiled) {
  RegexObject held;
  ASSERT_TRUE(held.Create(B("(\\d)x"), B("1x 2x")));
  // The 300 patterns are all different (the counter ends each one), which is far more than the
  // cache holds, so it is cleared several times.
  for (int i = 0; i < 300; ++i) {
    RegexObject other;
    // The patterns compile even though they find no "x" in "yyy", so Create still returns true.
    ASSERT_TRUE(other.Create(ConcatTexts(B("y{"), IntToText(i % 3 + 1), B(",}x"), IntToText(i)), B("yyy")));
  }
  // held owns its cached entry through a shared pointer, so clearing the cache leaves its compiled
  // code and pattern text alive.
  EXPECT_EQ(held.MatchCount(), 2);
  EXPECT_EQ(held.ReplaceMatches(B("[$1]")), B("[1] [2]"));
}

TEST(RegexObjectTest, ThreadsMatchTheSamePatternAtOnce) {
  Text page;
  for (int i = 0; i < 2000; ++i) page.Append(u8"<li><a href=\"#\"><p>一句情话</p></a></li>\n"_text);
  // Starts at -1 so a thread that never stored a count fails the check; each thread writes only
  // its own element.
  std::vector<int> counts(4, -1);
  std::vector<std::thread> threads;
  for (int& count : counts) {
    threads.emplace_back([&page, &count] {
      for (int round = 0; round < 5; ++round) {
        RegexObject re;
        // Every thread compiles the same pattern under the same options, so after the first
        // compile they share one cached entry; match data is made per search, and each thread's
        // JIT stack is its own.
        re.Create(B("<p>(.*)</p></a>"), page);
        count = re.MatchCount();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const int count : counts) EXPECT_EQ(count, 2000);
}

// Patterns the engine may read unit by unit, and those whose case folding or escapes need whole characters:
// both must find what a character-wise engine finds.
TEST(RegexObjectTest, CaseFoldingBeyondAsciiAndWholeCharacters) {
  struct Case {
    const char* name;
    Text pattern, subject;
    std::optional<bool> caseSensitive;
    std::vector<Text> matches;
  };
  // "named back-reference" and "escaped Greek letter" contain "(?" or a backslash, so
  // MatchesByCodeUnit keeps them character-wise; "[^a]" and "<p>(.)</p>" are plain ASCII and may
  // be read unit by unit.
  const Case cases[] = {
      {"Greek letter, case ignored", u8"α"_text, u8"Αα"_text, {}, {u8"Α"_text, u8"α"_text}},
      {"full-width letter, case ignored", u8"ａ+"_text, u8"Ａａx"_text, {}, {u8"Ａａ"_text}},
      {"Greek letter, case kept", u8"α"_text, u8"Αα"_text, true, {u8"α"_text}},
      {"back-reference folds Greek", B("(.)\\1"), u8"Αα"_text, {}, {u8"Αα"_text}},
      {"named back-reference folds Greek", B("(?<c>.)(?P=c)"), u8"Αα"_text, {}, {u8"Αα"_text}},
      {"escaped Greek letter", B("\\u03b1"), u8"Αα"_text, {}, {u8"Α"_text, u8"α"_text}},
      {"a negated class takes whole characters", B("[^a]"), u8"情a话"_text, {}, {u8"情"_text, u8"话"_text}},
      {"dot takes whole characters", B("<p>(.)</p>"), u8"<P>情</p>"_text, {}, {u8"<P>情</p>"_text}},
      {"ASCII letters fold", B("ab"), B("AB aB"), {}, {B("AB"), B("aB")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject re;
    // Only caseSensitive is passed; multiline and global keep their defaults.
    ASSERT_TRUE(re.Create(c.pattern, c.subject, c.caseSensitive));
    EXPECT_EQ(AllMatches(re), c.matches);
  }
}

// Every match of the collection with its groups, each with its byte position, and whether the search gave up.
std::string Describe(const RegexObject& re) {
  // An unset group shows as empty text at -2, so a difference in set groups shows up as well as a
  // difference in text.
  std::string out = re.SearchLimitReached() ? "cut short;" : "";
  const auto append = [&out](const Text& text, int position) {
    out += text.str() + '@' + std::to_string(position) + ' ';
  };
  for (int i = 1; i <= re.MatchCount(); ++i) {
    int position = -7;
    const Text match = re.MatchText(i, &position);
    append(match, position);
    for (int g = 1; g <= re.SubMatchCount(); ++g) {
      const Text group = re.SubMatchText(i, g, &position);
      append(group, position);
    }
    out += ';';
  }
  return out;
}

// Each shortcut of Create (the process-wide pattern cache, code-unit matching of patterns that allow it, the
// multiline anchor rewrite) against the plain way, with the shortcut turned off. The rewrite is compared on
// text without CR, U+2028 and U+2029, where the engine's own multiline anchors find the same.
TEST(RegexObjectTest, ShortcutsFindWhatThePlainWayFinds) {
  struct Case {
    const char* name;
    Text pattern, subject;
    int count;
    std::optional<bool> caseSensitive = {};
    std::optional<bool> multiline = {};
  };
  // For "(?i) for a group only", "(?s-m" stops at the minus without finding i, but "(?i:" turns
  // caseless on, so the pattern stays character-wise even with case kept.
  const Case cases[] = {
      {"sayings", B("<p>(.*)</p></a>"), u8"<li><p>一</p></a></li>\n<P>二</P></A>\n"_text, 2},
      {"sayings, case kept", B("<p>(.*)</p></a>"), u8"<p>一</p></a>\n<P>二</P></A>"_text, 1, true},
      {"a (?i) of the pattern's own folds Greek", B("(?i)(?<c>.)(?P=c)"), u8"Αα"_text, 1, true},
      {"(?i) for a group only", B("(?s-m:(?i:a)(?P<c>.))(?P=c)"), u8"AΑΑ"_text, 1, true},
      {"case kept, Greek does not fold", B("(?<c>.)(?P=c)"), u8"Αα"_text, 0, true},
      {"full-width letters fold", B("a+"), u8"ａＡa"_text, 1},
      {"^ after a final line feed", B("^"), B("a\n"), 2},
      {"^ and $ of empty lines", B("^$"), B("\n\na\n"), 3},
      {"^ in a lookbehind", B("(?<=^)."), B("ab\ncd"), 2},
      {"$ without multiline", B("a$"), B("a\na"), 1, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject fast;
    ASSERT_TRUE(fast.Create(c.pattern, c.subject, c.caseSensitive, c.multiline));
    EXPECT_EQ(fast.MatchCount(), c.count);
    // Each set turns one shortcut off; any one off makes Create compile directly through Compile
    // and skip the cache.
    for (const internal::RegexShortcuts plain : {internal::RegexShortcuts{.patternCache = false},
                                                 internal::RegexShortcuts{.codeUnitMatching = false},
                                                 internal::RegexShortcuts{.anchorRewrite = false}}) {
      SCOPED_TRACE(testing::Message() << "cache " << plain.patternCache << ", code units "
                                      << plain.codeUnitMatching << ", rewrite " << plain.anchorRewrite);
      // The shortcuts are thread-local and this returns the previous ones; they are restored
      // before the ASSERT, so a failure cannot leave them changed for later tests.
      const internal::RegexShortcuts saved = internal::SetRegexShortcuts(plain);
      RegexObject slow;
      const bool compiled = slow.Create(c.pattern, c.subject, c.caseSensitive, c.multiline);
      internal::SetRegexShortcuts(saved);
      ASSERT_TRUE(compiled);
      EXPECT_EQ(Describe(slow), Describe(fast));
    }
  }
}

// Searches run the machine code when there is some and the interpreter when it could not be made, or was
// refused with (*NO_JIT): both must find the same matches.
TEST(RegexObjectTest, InterpreterFindsWhatMachineCodeFinds) {
  Text runaway = B("ab ");
  for (int i = 0; i < 40; ++i) runaway.Append(B("a"));
  runaway.Append(B("c ab"));
  struct Case {
    const char* name;
    Text pattern, subject;
    int count;
    std::optional<bool> global = {};
    bool cutShort = false;
  };
  const Case cases[] = {
      {"sayings", B("<p>(.*)</p></a>"), u8"<li><p>一</p></a></li>\r\n<P>二</P></A>\n<p>x</p>"_text, 2},
      {"unset groups", B("(a)|(b)(c)?"), B("abc b"), 3},
      {"empty matches step one character on", B("x*"), u8"a话b"_text, 4},
      {"lines ended by CR, CR LF and LF", B("^(.+?)$"), B("one\rtwo\r\nthree\n"), 3},
      {"Greek letters fold", u8"(α+)"_text, u8"Αα β"_text, 1},
      {"first match only", B("\\d+"), u8"第2页第30页"_text, 1, false},
      {"a runaway search gives up after the matches before it", B("(a+)+b"), runaway, 1, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegexObject machine;
    RegexObject interpreter;
    ASSERT_TRUE(machine.Create(c.pattern, c.subject, {}, {}, c.global));
    // The prefix makes the pattern text different, so it gets its own cache entry. It also starts
    // with "(*", so MatchesByCodeUnit rejects it and it always compiles character-wise.
    ASSERT_TRUE(interpreter.Create(ConcatTexts(B("(*NO_JIT)"), c.pattern), c.subject, {}, {}, c.global));
    EXPECT_EQ(machine.MatchCount(), c.count);
    // Both engines must stop at their limits on the runaway subject and keep the one match found
    // before it.
    EXPECT_EQ(machine.SearchLimitReached(), c.cutShort);
    EXPECT_EQ(Describe(interpreter), Describe(machine));
  }
}

}  // namespace
}  // namespace qh
