// Fuzzes the regex object's speed shortcuts against the plain way, on the same pattern and subject: the
// process-wide pattern cache against compiling afresh, code-unit matching against matching by character,
// and the multiline anchor rewrite against the engine's own multiline anchors (on subjects without CR,
// U+2028 and U+2029, where the two agree). A pattern must also compile with multiline on exactly when it
// compiles with it off. Any difference aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qinghua/regex/regex_object.h"
#include "qinghua/regex/regex_reference.h"
#include "qinghua/text/codepage.h"

namespace {

using qh::internal::RegexShortcuts;

// Every match with its groups and their byte positions, or "no pattern", or "cut short" when the search gave
// up at its limit (the plain ways may backtrack differently, so such searches are not compared).
struct Outcome {
  bool compiled = false;
  bool cutShort = false;
  std::string matches;
  bool operator==(const Outcome&) const = default;
};

Outcome Run(const qh::Text& pattern, const qh::Text& subject, bool caseSensitive, bool multiline, bool global,
            RegexShortcuts shortcuts) {
  const RegexShortcuts saved = qh::internal::SetRegexShortcuts(shortcuts);
  qh::RegexObject re;
  Outcome out;
  out.compiled = re.Create(pattern, subject, caseSensitive, multiline, global);
  qh::internal::SetRegexShortcuts(saved);
  out.cutShort = re.SearchLimitReached();
  const auto append = [&out](const qh::Text& text, int position) {
    out.matches += std::to_string(position) + ':' + std::to_string(text.size()) + ':' + text.str() + ' ';
  };
  for (int i = 1; i <= re.MatchCount(); ++i) {
    int position = -7;
    const qh::Text match = re.MatchText(i, &position);
    append(match, position);
    for (int g = 1; g <= re.SubMatchCount(); ++g) {
      const qh::Text group = re.SubMatchText(i, g, &position);
      append(group, position);
    }
    out.matches += ';';
  }
  return out;
}

void Same(const Outcome& fast, const Outcome& plain, const char* what, const qh::Text& pattern) {
  if (fast.cutShort || plain.cutShort) return;
  if (fast == plain) return;
  std::fprintf(stderr, "%s differs for pattern \"%s\":\n  shortcut: %d %s\n  plain:    %d %s\n", what,
               pattern.data(), fast.compiled, fast.matches.c_str(), plain.compiled, plain.matches.c_str());
  std::abort();
}

// A newline setting such as (*CR) changes what the engine's own anchors see, which the rewrite ignores.
bool SetsNewline(std::string_view pattern) {
  for (const char* verb : {"(*CR", "(*LF", "(*ANY", "(*NUL"}) {
    if (pattern.find(verb) != std::string_view::npos) return true;
  }
  return false;
}

// An option setting such as (?-m) or (?^) turns the engine's multiline anchors off; the rewritten ones stay.
bool TurnsMultilineOff(std::string_view pattern) {
  for (std::size_t at = pattern.find("(?"); at != std::string_view::npos; at = pattern.find("(?", at + 2)) {
    bool off = false;
    for (std::size_t k = at + 2; k < pattern.size(); ++k) {
      const char c = pattern[k];
      if (c == '^' || (off && c == 'm')) return true;
      if (c == '-') {
        off = true;
      } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
        break;
      }
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: case kept, multiline, global; then the pattern, up to a NUL; then the subject. Long patterns
  // only test the engine's own limits (nesting depth, compiled size), which the rewrite moves closer.
  const std::uint8_t flags = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  if (split == std::string_view::npos || split > 200 || input.size() - split > 1000) return 0;
  const qh::Text pattern = qh::Text::FromCp936(input.substr(0, split));
  const qh::Text subject = qh::Text::FromCp936(input.substr(split + 1));
  const bool caseSensitive = flags & 1, multiline = flags & 2, global = flags & 4;

  // The cache, and code-unit matching, against compiling afresh by character; the cache is met again with
  // the other case setting, so that entries that differ only in their options meet.
  for (const bool keepCase : {caseSensitive, !caseSensitive}) {
    const Outcome fast = Run(pattern, subject, keepCase, multiline, global, {});
    const Outcome uncached = Run(pattern, subject, keepCase, multiline, global, {.patternCache = false});
    Same(fast, uncached, "the pattern cache", pattern);
    const Outcome byCharacter =
        Run(pattern, subject, keepCase, multiline, global, {.codeUnitMatching = false});
    Same(uncached, byCharacter, "code-unit matching", pattern);
  }

  // The anchor rewrite compiles what the pattern compiles without it...
  const Outcome on = Run(pattern, subject, caseSensitive, true, global, {});
  const Outcome off = Run(pattern, subject, caseSensitive, false, global, {});
  if (on.compiled != off.compiled) {
    std::fprintf(stderr, "pattern \"%s\" compiles %s multiline only\n", pattern.data(),
                 on.compiled ? "with" : "without");
    std::abort();
  }
  // ...and finds what the engine's multiline anchors find on text with line feeds only.
  if (SetsNewline(pattern.view()) || TurnsMultilineOff(pattern.view())) return 0;
  std::string lines = subject.str();
  for (char& c : lines) {
    if (c == '\r') c = '\n';
  }
  const qh::Text lfOnly = qh::Text::FromCp936(lines);
  if (qh::Utf16FromText(lfOnly).find_first_of(u"\u2028\u2029") != std::u16string::npos) return 0;
  Same(Run(pattern, lfOnly, caseSensitive, true, global, {}),
       Run(pattern, lfOnly, caseSensitive, true, global, {.anchorRewrite = false}), "the anchor rewrite",
       pattern);
  return 0;
}
