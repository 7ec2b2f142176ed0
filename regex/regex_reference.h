// Switches for the tests and fuzz targets that compare RegexObject's speed shortcuts with the plain way of
// matching. Not installed: programs always take every shortcut.
//   const internal::RegexShortcuts saved = internal::SetRegexShortcuts({.codeUnitMatching = false});
//   re.Create(pattern, subject);  // compiled afresh, always by character
//   internal::SetRegexShortcuts(saved);
#pragma once

namespace qh::internal {

struct RegexShortcuts {
  // Compiled patterns are kept process-wide and shared; off, Create compiles afresh and keeps nothing.
  bool patternCache = true;
  // Patterns that MatchesByCodeUnit allows are compiled without PCRE2_UTF; off, every pattern reads
  // characters.
  bool codeUnitMatching = true;
  // With multiline each ^ and $ becomes a lookaround on every line terminator; off, the pattern is compiled
  // as written with PCRE2_MULTILINE | PCRE2_ALT_CIRCUMFLEX, whose anchors see line feeds only.
  bool anchorRewrite = true;
};

// Sets the shortcuts that RegexObject::Create takes on the calling thread; returns those it replaces. With
// any of them off, Create neither reads nor fills the pattern cache.
RegexShortcuts SetRegexShortcuts(RegexShortcuts shortcuts);

}  // namespace qh::internal
