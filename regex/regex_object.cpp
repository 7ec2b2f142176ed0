#include "qinghua/regex/regex_object.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qinghua/regex/regex_reference.h"
#include "qinghua/text/codepage.h"

namespace qh {
namespace {

template <auto Free>
struct Pcre2Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using CodePtr = std::unique_ptr<pcre2_code, Pcre2Deleter<&pcre2_code_free>>;
using CompileContextPtr = std::unique_ptr<pcre2_compile_context, Pcre2Deleter<&pcre2_compile_context_free>>;
using MatchContextPtr = std::unique_ptr<pcre2_match_context, Pcre2Deleter<&pcre2_match_context_free>>;
using MatchDataPtr = std::unique_ptr<pcre2_match_data, Pcre2Deleter<&pcre2_match_data_free>>;
using JitStackPtr = std::unique_ptr<pcre2_jit_stack, Pcre2Deleter<&pcre2_jit_stack_free>>;

// Bounds on one search, so that a pattern that backtracks without end on a hostile page gives up instead of
// hanging the program. The JIT ignores the depth limit; its stack size bounds it instead.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;
constexpr std::size_t kJitStackStart = 32 * 1024;
constexpr std::size_t kJitStackMax = 4 * 1024 * 1024;
// Patterns kept compiled; beyond this many the cache starts afresh (objects keep what they hold).
constexpr std::size_t kCachedPatterns = 64;

PCRE2_SPTR Units(std::u16string_view s) {
  return reinterpret_cast<PCRE2_SPTR>(s.data());
}

bool IsHighSurrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

// Returns the number of units of the character at `at` (1 past the end, so that a search can step off it).
std::size_t CharWidth(std::u16string_view s, std::size_t at) {
  return at + 1 < s.size() && IsHighSurrogate(s[at]) && IsLowSurrogate(s[at + 1]) ? 2 : 1;
}

// A span of UTF-16 units; `begin` is kUnset for a group that took part in no match.
struct Span {
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  std::size_t begin = kUnset;
  std::size_t end = kUnset;
  bool set() const { return begin != kUnset; }
};

// Appends `replacement` for one match whose spans (the match, then its groups) are `slots`: "$n" is group n
// (all the digits that follow; an unknown or unset group gives nothing), "$&" the whole match, "$$" one
// dollar sign, and any other "$" stays as written.
void AppendReplacement(std::u16string& out, std::u16string_view replacement, std::u16string_view subject,
                       std::span<const Span> slots) {
  const auto appendSlot = [&](std::size_t slot) {
    if (slot < slots.size() && slots[slot].set()) {
      out.append(subject.substr(slots[slot].begin, slots[slot].end - slots[slot].begin));
    }
  };
  const auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  for (std::size_t i = 0; i < replacement.size(); ++i) {
    const char16_t next = i + 1 < replacement.size() ? replacement[i + 1] : u'\0';
    if (replacement[i] != u'$') {
      out += replacement[i];
    } else if (isDigit(next)) {
      std::size_t group = 0;
      while (i + 1 < replacement.size() && isDigit(replacement[i + 1])) {
        group = std::min<std::size_t>(group * 10 + (replacement[++i] - u'0'), slots.size());
      }
      appendSlot(group);
    } else if (next == u'&') {
      appendSlot(0);
      ++i;
    } else {
      out += u'$';
      if (next == u'$') ++i;
    }
  }
}

// With multiline, ^ and $ match at every ECMAScript line terminator (LF, CR, U+2028, U+2029), while the
// engine's newline stays LF alone so that `.` still takes a carriage return: each ^ and $ outside a character
// class becomes a lookaround on those four characters. The lookaround sits in a group, so that it is never
// read as the condition of a conditional group, "(?(^...", which would then compile where the pattern does
// not. A callout without a callout function ends each one: it matches nothing and, like ^ and $, takes no
// quantifier, so ^* fails to compile as it does without multiline. Copied as they are: escapes (\cX, and \p
// \P \N \o with their braces), \Q...\E, classes (POSIX names within them included), (?#...) comments, (?^...)
// option settings and the invalid (?$, callout strings and the names of (*VERB:NAME). \x takes two hex digits
// in this dialect, so a brace after it is the pattern's own. An option setting that turns multiline off
// within the pattern, (?-m) or (?^), leaves the rewritten anchors as they are.
std::u16string AnchorsAtEveryLineTerminator(std::u16string_view pattern) {
  constexpr std::u16string_view kLineStart = u"(?:(?<![^\\n\\r\\u2028\\u2029]))(?C)";
  constexpr std::u16string_view kLineEnd = u"(?:(?![^\\n\\r\\u2028\\u2029]))(?C)";
  constexpr std::u16string_view kCalloutDelimiters = u"`'\"^%#$";
  std::u16string out;
  out.reserve(pattern.size() + 32);
  std::size_t i = 0;
  // Copies from `i` through the first `end` at or after `from` (or to the end of the pattern) and moves `i`
  // onto the last unit copied.
  const auto copyThrough = [&](std::size_t from, std::u16string_view end) {
    const std::size_t found = pattern.find(end, from);
    const std::size_t stop = found == std::u16string_view::npos ? pattern.size() : found + end.size();
    out.append(pattern.substr(i, stop - i));
    i = stop - 1;
  };
  const auto at = [&](std::size_t k) { return k < pattern.size() ? pattern[k] : u'\0'; };
  bool inClass = false;
  for (; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    const char16_t next = at(i + 1);
    if (c == u'\\') {
      if (next == u'Q') {
        copyThrough(i + 2, u"\\E");
      } else if (std::u16string_view(u"pPNo").find(next) != std::u16string_view::npos && at(i + 2) == u'{') {
        copyThrough(i + 3, u"}");  // \p{^L} negates with a caret of its own
      } else {
        const std::size_t length = next == u'c' ? 3 : 2;  // \c^ is the control character 1E
        out.append(pattern.substr(i, length));
        i += std::min(length, pattern.size() - i) - 1;
      }
    } else if (inClass) {
      if (c == u'[' && next == u':') {
        copyThrough(i + 2, u":]");
      } else {
        out += c;
        inClass = c != u']';
      }
    } else if (c == u'[') {
      // A "]" right after "[" or "[^" closes the class at once: [] takes nothing, [^] anything.
      std::size_t end = i + 1;
      if (at(end) == u'^') ++end;
      inClass = at(end) != u']';
      if (!inClass) ++end;
      out.append(pattern.substr(i, end - i));
      i = end - 1;
    } else if (c == u'(' && next == u'?' && at(i + 2) == u'#') {
      copyThrough(i + 3, u")");
    } else if (c == u'(' && next == u'?' && (at(i + 2) == u'^' || at(i + 2) == u'$')) {
      // (?^i) resets the options; (?$ is no construct, and rewritten it would start a condition.
      out.append(pattern.substr(i, 3));
      i += 2;
    } else if (c == u'(' && next == u'?' && at(i + 2) == u'C' &&
               (at(i + 3) == u'{' ||
                (at(i + 3) != u'\0' && kCalloutDelimiters.find(at(i + 3)) != std::u16string_view::npos))) {
      // A callout string ends at its closing delimiter; a doubled one stands for itself and goes on.
      const char16_t close = at(i + 3) == u'{' ? u'}' : at(i + 3);
      std::size_t end = i + 4;
      while (end < pattern.size() && !(pattern[end] == close && at(end + 1) != close)) {
        end += pattern[end] == close ? 2 : 1;
      }
      copyThrough(end, std::u16string_view(&close, 1));
    } else if (c == u'(' && next == u'*' && (at(i + 2) == u':' || (at(i + 2) >= u'A' && at(i + 2) <= u'Z'))) {
      copyThrough(i + 2, u")");  // (*MARK:^) names a mark; (*pla:...) and the like hold a pattern
    } else if (c == u'^') {
      out += kLineStart;
    } else if (c == u'$') {
      out += kLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

// Maps offsets in the UTF-16 subject to byte offsets in its code page 936 text. Counting the bytes unit by
// unit is exact: every byte sequence decodes to units that encode back to as many bytes, a sequence that
// maps to nothing included ("?" for a stray lead byte, its trail byte decoded on its own). A byte offset is
// kept every kStep units, the rest is counted from there.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::u16string_view units) {
    marks_.reserve(units.size() / kStep + 1);
    std::size_t bytes = 0;
    for (std::size_t i = 0; i <= units.size(); i += kStep) {
      marks_.push_back(bytes);
      bytes += Cp936Length(units.substr(i, kStep));
    }
  }
  std::size_t At(std::u16string_view units, std::size_t unit) const {
    const std::size_t mark = unit / kStep;
    return marks_[mark] + Cp936Length(units.substr(mark * kStep, unit - mark * kStep));
  }

 private:
  static constexpr std::size_t kStep = 64;
  std::vector<std::size_t> marks_;
};

int ToPosition(std::size_t byteOffset) {
  return static_cast<int>(std::min<std::size_t>(byteOffset, INT32_MAX));
}

// Each thread's JIT stack, made on its first JIT match and kept, so that a search maps no memory of its own.
// Without one (none could be made) the JIT uses 32 KB of the machine stack.
#ifdef _WIN32
// With mingw-w64 the destructor of a thread_local object runs after winpthreads has released the object's
// storage, so it would free a stack it reads from freed memory. The stack is kept in a fiber-local slot
// instead, whose callback frees it as the thread ends.
void WINAPI FreeJitStack(void* stack) {
  if (stack) pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(stack));
}

pcre2_jit_stack* ThreadJitStack(void*) {
  static const DWORD slot = ::FlsAlloc(FreeJitStack);
  if (slot == FLS_OUT_OF_INDEXES) return nullptr;
  auto* stack = static_cast<pcre2_jit_stack*>(::FlsGetValue(slot));
  if (!stack) {
    stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (stack && !::FlsSetValue(slot, stack)) {
      pcre2_jit_stack_free(stack);
      stack = nullptr;
    }
  }
  return stack;
}
#else
pcre2_jit_stack* ThreadJitStack(void*) {
  thread_local const JitStackPtr stack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
  return stack.get();
}
#endif

// Returns whether the option setting of `pattern` that starts at `at` ("(?" then letters: (?i), (?^i),
// (?s-m:...)) turns caseless matching on. Letters after a minus turn options off.
bool TurnsCaselessOn(std::string_view pattern, std::size_t at) {
  for (std::size_t k = at + 2; k < pattern.size(); ++k) {
    const char c = pattern[k];
    if (c == 'i') return true;
    if (c == '-' || !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '^')) return false;
  }
  return false;
}

// Returns whether `pattern` finds the same matches when the engine reads code units instead of UTF-16
// characters. Decoded text holds only characters of one unit each (code page 936 has nothing beyond the
// BMP), so the two modes differ only where Unicode's case folding or a character escape comes in: the pattern
// must be ASCII without escapes or (*...) settings such as (*UCP), and, when case is ignored (by the options
// or by a (?i) of its own), without the letters that fold to non-ASCII ones (k, s), ranges, or (?...)
// constructs such as named back-references. The machine code then runs about twice as fast: it no longer
// decodes and steps over surrogate pairs character by character.
bool MatchesByCodeUnit(const Text& pattern, std::uint32_t options) {
  const std::string_view p = pattern.view();
  if (!std::all_of(p.begin(), p.end(), [](char c) { return c > 0 && c < 0x7F && c != '\\'; })) return false;
  if (p.find("(*") != std::string_view::npos) return false;
  if ((options & PCRE2_CASELESS) == 0) {
    for (std::size_t at = p.find("(?"); at != std::string_view::npos; at = p.find("(?", at + 2)) {
      if (TurnsCaselessOn(p, at)) return false;
    }
    return true;
  }
  return p.find_first_of("kKsS-") == std::string_view::npos && p.find("(?") == std::string_view::npos;
}

// A pattern and its options as the cache's key. The cached key views the pattern text its own compiled
// pattern holds, so neither a lookup nor an entry copies the text.
struct PatternKey {
  std::string_view pattern;
  std::uint32_t options = 0;
  friend auto operator<=>(const PatternKey&, const PatternKey&) = default;
};

}  // namespace

// A compiled pattern with its machine code and match limits, or, when the pattern did not compile, the
// pattern alone. Read-only once made, so threads share it; match data stays each search's own.
struct RegexObject::Compiled {
  Text pattern;  // as compiled, after the quote-marker expansion
  CodePtr code;  // none when the pattern did not compile
  std::uint32_t groupCount = 0;
  MatchContextPtr context;
  // Machine code was made: searches call it through pcre2_jit_match, without pcre2_match's checks of its
  // arguments and choice of engine, which every search would otherwise repeat.
  bool jit = false;

  static std::shared_ptr<const Compiled> Cached(const Text& pattern, std::uint32_t options);
  static std::shared_ptr<const Compiled> Compile(const Text& pattern, std::uint32_t options,
                                                 const internal::RegexShortcuts& shortcuts);
};

namespace {
thread_local internal::RegexShortcuts shortcutsTaken;
}  // namespace

internal::RegexShortcuts internal::SetRegexShortcuts(RegexShortcuts shortcuts) {
  return std::exchange(shortcutsTaken, shortcuts);
}

// Returns `pattern` compiled under `options`, or none when it does not compile. Compiling and JIT-compiling
// cost more than matching a whole page, and every page compiles the same two patterns, so each pattern is
// compiled once per process; the cache is invisible to callers. Objects hold the cached entry itself and a
// lookup's key views the caller's text, so that a Create copies no pattern.
std::shared_ptr<const RegexObject::Compiled> RegexObject::Compiled::Cached(const Text& pattern,
                                                                           std::uint32_t options) {
  static std::mutex mutex;
  static std::map<PatternKey, std::shared_ptr<const Compiled>> cache;
  {
    const std::lock_guard lock(mutex);
    if (const auto found = cache.find({pattern.view(), options}); found != cache.end()) return found->second;
  }
  std::shared_ptr<const Compiled> compiled = Compile(pattern, options, {});
  if (!compiled) return nullptr;

  const std::lock_guard lock(mutex);
  if (cache.size() >= kCachedPatterns) cache.clear();
  // Another thread may have compiled the same pattern meanwhile; either copy will do. The key views the
  // text of the entry it stays with.
  return cache.try_emplace(PatternKey{compiled->pattern.view(), options}, std::move(compiled)).first->second;
}

// Returns `pattern` compiled under `options` with the shortcuts `shortcuts` allows (the cache aside), or none
// when it does not compile.
std::shared_ptr<const RegexObject::Compiled> RegexObject::Compiled::Compile(
    const Text& pattern, std::uint32_t options, const internal::RegexShortcuts& shortcuts) {
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern = pattern;
  const CompileContextPtr compileContext(pcre2_compile_context_create(nullptr));
  if (!compileContext) return nullptr;
  pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
  // The cache key holds the options, so the multiline rewrite is part of what is cached.
  const bool rewrite = (options & PCRE2_MULTILINE) != 0 && shortcuts.anchorRewrite;
  const std::u16string pattern16 =
      rewrite ? AnchorsAtEveryLineTerminator(Utf16FromText(pattern)) : Utf16FromText(pattern);
  std::uint32_t compileOptions = options;
  if (shortcuts.codeUnitMatching && MatchesByCodeUnit(pattern, options)) compileOptions &= ~PCRE2_UTF;
  if ((options & PCRE2_MULTILINE) != 0 && !rewrite) compileOptions |= PCRE2_ALT_CIRCUMFLEX;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  compiled->code.reset(pcre2_compile(Units(pattern16), pattern16.size(), compileOptions, &error, &errorOffset,
                                     compileContext.get()));
  if (!compiled->code) return nullptr;
  pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_CAPTURECOUNT, &compiled->groupCount);
  compiled->context.reset(pcre2_match_context_create(nullptr));
  if (!compiled->context) return nullptr;
  pcre2_set_match_limit(compiled->context.get(), kMatchLimit);
  pcre2_set_depth_limit(compiled->context.get(), kDepthLimit);
  // Machine code always, now that it is made once: it matches several times faster than the interpreter,
  // and a hostile page costs milliseconds instead of seconds. Should it fail, or the pattern start with
  // (*NO_JIT), the interpreter runs instead: the size of the machine code tells which.
  if (pcre2_jit_compile(compiled->code.get(), PCRE2_JIT_COMPLETE) == 0) {
    pcre2_jit_stack_assign(compiled->context.get(), ThreadJitStack, nullptr);
    std::size_t jitSize = 0;
    compiled->jit =
        pcre2_pattern_info(compiled->code.get(), PCRE2_INFO_JITSIZE, &jitSize) == 0 && jitSize > 0;
  }
  return compiled;
}

struct RegexObject::Collection {
  std::u16string subject;
  std::size_t stride = 1;   // spans per match: the match itself, then its groups
  std::vector<Span> spans;  // match k (0-based) at [k * stride, (k + 1) * stride)
  bool cutShort = false;    // the search gave up at a limit, so matches may be missing

  std::size_t count() const { return spans.size() / stride; }
  const Span* Find(int matchIndex, int slot) const {
    if (matchIndex < 1 || static_cast<std::size_t>(matchIndex) > count()) return nullptr;
    if (slot < 0 || static_cast<std::size_t>(slot) >= stride) return nullptr;
    const Span& span = spans[(matchIndex - 1) * stride + slot];
    return span.set() ? &span : nullptr;
  }
  Text TextOf(const Span& span) const {
    return TextFromUtf16(std::u16string_view(subject).substr(span.begin, span.end - span.begin));
  }
  // Built on the first position query only: most users never ask for one.
  std::size_t ByteOffset(std::size_t unit) const {
    std::call_once(offsetsBuilt, [this] { offsets.emplace(subject); });
    return offsets->At(subject, unit);
  }

 private:
  mutable std::once_flag offsetsBuilt;
  mutable std::optional<ByteOffsets> offsets;
};

RegexObject::RegexObject() = default;
RegexObject::~RegexObject() = default;
RegexObject::RegexObject(const RegexObject& other) = default;
RegexObject& RegexObject::operator=(const RegexObject& other) = default;
RegexObject::RegexObject(RegexObject&& other) noexcept = default;
RegexObject& RegexObject::operator=(RegexObject&& other) noexcept = default;

bool RegexObject::Create(const Text& pattern, const Text& subject, std::optional<bool> caseSensitive,
                         std::optional<bool> multiline, std::optional<bool> global,
                         std::optional<bool> expandQuoteMarker) {
  compiled_.reset();
  matches_.reset();

  // The pattern is copied only when the marker is expanded: an object reads it back from the cached one.
  std::optional<Text> expanded;
  if (expandQuoteMarker.value_or(false)) {
    expanded = ReplaceText(pattern, u8"#引号"_text, Text::FromCp936("\""), 1, -1, true);
  }
  const Text& compiledPattern = expanded ? *expanded : pattern;

  // ECMAScript-style dialect: \w \d \s stay ASCII (no PCRE2_UCP), `.` stops at a line feed only, $ without
  // multiline matches at the very end only, \uXXXX and [^] are understood, an unset backreference matches
  // empty. \C could split a surrogate pair and is refused.
  std::uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                          PCRE2_NEVER_BACKSLASH_C;
  if (!caseSensitive.value_or(false)) options |= PCRE2_CASELESS;
  // The rewritten ^ of multiline matches after a final line feed by itself, as ECMAScript's does.
  options |= multiline.value_or(true) ? PCRE2_MULTILINE : PCRE2_DOLLAR_ENDONLY;

  const internal::RegexShortcuts& shortcuts = shortcutsTaken;
  const bool plain = !shortcuts.patternCache || !shortcuts.codeUnitMatching || !shortcuts.anchorRewrite;
  std::shared_ptr<const Compiled> compiled = plain ? Compiled::Compile(compiledPattern, options, shortcuts)
                                                   : Compiled::Cached(compiledPattern, options);
  if (!compiled) {
    // The pattern still reads back, as given.
    auto failed = std::make_shared<Compiled>();
    failed->pattern = compiledPattern;
    compiled_ = std::move(failed);
    return false;
  }

  const MatchDataPtr matchData(pcre2_match_data_create_from_pattern(compiled->code.get(), nullptr));
  if (!matchData) return false;
  auto collection = std::make_shared<Collection>();
  collection->subject = Utf16FromText(subject);
  collection->stride = compiled->groupCount + 1;
  const std::u16string_view units = collection->subject;
  // Growing the spans a push_back at a time allocated them five times for a page's sayings; a first guess of
  // one match per 64 units (a line of mark-up) allocates once for most pages.
  const bool all = global.value_or(true);
  collection->spans.reserve(collection->stride *
                            (all ? std::min<std::size_t>(units.size() / 64 + 1, 256) : 1));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(matchData.get());
  for (std::size_t start = 0; start <= units.size();) {
    // Decoded text is always valid UTF-16 and `start` always lies on a character boundary.
    const int rc = compiled->jit
                       ? pcre2_jit_match(compiled->code.get(), Units(units), units.size(), start,
                                         PCRE2_NO_UTF_CHECK, matchData.get(), compiled->context.get())
                       : pcre2_match(compiled->code.get(), Units(units), units.size(), start,
                                     PCRE2_NO_UTF_CHECK, matchData.get(), compiled->context.get());
    // No further match, or a limit was hit: the collection keeps the matches found so far and says whether
    // the search was cut short.
    if (rc < 0) {
      collection->cutShort = rc != PCRE2_ERROR_NOMATCH;
      break;
    }
    for (std::size_t g = 0; g < collection->stride; ++g) {
      const PCRE2_SIZE begin = ovector[2 * g];
      collection->spans.push_back(begin == PCRE2_UNSET ? Span{} : Span{begin, ovector[2 * g + 1]});
    }
    if (!all) break;
    const std::size_t begin = ovector[0];
    const std::size_t end = ovector[1];
    if (end < start) break;
    // After an empty match the next search starts one character on, so it cannot find the same one again.
    start = end > begin ? end : end + CharWidth(units, end);
  }
  compiled_ = std::move(compiled);
  matches_ = std::move(collection);
  return true;
}

Text RegexObject::GetPattern() const {
  return compiled_ ? compiled_->pattern : Text();
}

Text RegexObject::ReplaceMatches(const Text& replacement) const {
  // A search cut short would leave later matches unreplaced: the replacement fails as a whole instead.
  if (!compiled_ || !compiled_->code || !matches_ || matches_->cutShort) return {};
  // The collection's own matches are replaced, so that the stepping after an empty match is the same.
  const std::u16string_view subject = matches_->subject;
  const std::u16string with = Utf16FromText(replacement);
  const std::span<const Span> spans = matches_->spans;
  std::u16string out;
  out.reserve(subject.size());
  std::size_t copied = 0;
  for (std::size_t at = 0; at < spans.size(); at += matches_->stride) {
    const Span& match = spans[at];
    const std::size_t begin = std::max(match.begin, copied);
    out.append(subject.substr(copied, begin - copied));
    AppendReplacement(out, with, subject, spans.subspan(at, matches_->stride));
    copied = std::max(match.end, begin);
  }
  out.append(subject.substr(copied));
  return TextFromUtf16(out);
}

bool RegexObject::SearchLimitReached() const {
  return matches_ && matches_->cutShort;
}

int RegexObject::MatchCount() const {
  return matches_ ? static_cast<int>(matches_->count()) : 0;
}

Text RegexObject::MatchText(int index, int* position) const {
  return SlotText(index, 0, position);
}

Text RegexObject::SubMatchText(int matchIndex, int groupIndex, int* position) const {
  return SlotText(matchIndex, groupIndex < 1 ? -1 : groupIndex, position);
}

Text RegexObject::SlotText(int matchIndex, int slot, int* position) const {
  const Span* span = matches_ ? matches_->Find(matchIndex, slot) : nullptr;
  if (!span) {
    if (position) *position = -2;
    return {};
  }
  if (position) *position = ToPosition(matches_->ByteOffset(span->begin));
  return matches_->TextOf(*span);
}

int RegexObject::SubMatchCount() const {
  return matches_ && matches_->count() > 0 ? static_cast<int>(matches_->stride - 1) : 0;
}

}  // namespace qh
