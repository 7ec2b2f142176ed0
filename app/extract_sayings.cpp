#include "qinghua/app/extract_sayings.h"

#include <algorithm>
#include <string_view>

#include "qinghua/app/saying_lines.h"
#include "qinghua/text/codepage.h"
#include "qinghua/text/helpers.h"

namespace qh {
namespace {

const Text& SayingsPattern() {
  static const Text pattern = u8"<p>(.*)</p></a>"_text;
  return pattern;
}

const Text& LineBreak() {
  static const Text crlf = u8"\r\n"_text;
  return crlf;
}

Text RemoveTags(const Text& text) {
  static const FindReplace kTags[] = {{.find = u8"<p>"_text}, {.find = u8"</p></a>"_text}};
  return ReplacePairs(text, kTags);
}

// Returns whether the character after `s` starts right after its last byte: a byte below 0x80 always ends a
// character, and the bytes of 0x80 and above after it pair up only when there is an even number of them.
bool EndsOnCharacterBoundary(std::string_view s) {
  const auto ascii =
      std::find_if(s.rbegin(), s.rend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return (ascii - s.rbegin()) % 2 == 0;
}

// Returns the saying of match `index` as removing the tags from all the matches joined by CR LF makes it.
// The matches can be treated one by one: each begins with "<p>" and ends with "</p></a>", so every CR LF of
// the joined text stands between characters and no tag spans one.
// Most matches need no search: when the group holds no "<", the match's only tags are its own two, and both
// go exactly when the closing one starts a character, that is, when the group ends on a character boundary
// (a group ending in a stray byte of 0x80 or above takes the closing tag's "<" as its second byte).
Text Saying(const RegexObject& regex, int index) {
  Text group = regex.SubMatchText(index, 1);
  const std::string_view bytes = group.view();
  if (bytes.find('<') == std::string_view::npos && EndsOnCharacterBoundary(bytes)) return group;
  return RemoveTags(regex.MatchText(index));
}

}  // namespace

ExtractedSayings ExtractSayings(RegexObject& regex, const Text& html) {
  // Only the lines that can hold a match are decoded and searched; the matches are the same.
  regex.Create(SayingsPattern(), LinesWithSayingEnds(html));
  const int count = regex.MatchCount();
  // The first match is the site's chrome, not a saying; each saying follows a CR LF and one more ends the
  // text.
  Text text;
  if (count > 0) text.Append(LineBreak());
  for (int k = 2; k <= count; ++k) text.Append(Saying(regex, k)).Append(LineBreak());
  return {.text = std::move(text),
          .sayings = std::max(count - 1, 0),
          .searchLimitReached = regex.SearchLimitReached()};
}

ExtractedSayings ExtractSayingsPlainly(const Text& html) {
  RegexObject regex;
  regex.Create(SayingsPattern(), html);
  const int count = regex.MatchCount();
  // Index k + 1 for k = 1..n: the first match is skipped and the last asks one past the end, which is empty.
  Text joined;
  for (int k = 1; k <= count; ++k) joined.Append(LineBreak()).Append(regex.MatchText(k + 1));
  return {.text = RemoveTags(joined),
          .sayings = std::max(count - 1, 0),
          .searchLimitReached = regex.SearchLimitReached()};
}

}  // namespace qh
