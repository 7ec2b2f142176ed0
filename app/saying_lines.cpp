#include "qinghua/app/saying_lines.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qh {
namespace {

constexpr std::string_view kSayingEnd = "</p></a>";

// Byte offsets stand for character boundaries here: "<" (0x3C) is below every trail byte (0x40 on), so it
// always begins a character, and so do the ASCII bytes that follow it.
// The eight bytes are compared as one word, the two letters lowered by setting their 0x20 bit (no other
// byte turns into "p" or "a" that way); "</p>" stands at the end of most lines of a page, so this test runs
// often.
bool SayingEndAt(std::string_view s, std::size_t at) {
  if (s.size() - at < kSayingEnd.size()) return false;
  static constexpr unsigned char kLetters[8] = {0, 0, 0x20, 0, 0, 0, 0x20, 0};
  std::uint64_t word, letters, end;
  std::memcpy(&word, s.data() + at, sizeof word);
  std::memcpy(&letters, kLetters, sizeof letters);
  std::memcpy(&end, kSayingEnd.data(), sizeof end);
  return (word | letters) == end;
}

// Returns the offset of the first "</p></a>" at or after `from`, any letter case; npos when there is none.
std::size_t FindSayingEnd(std::string_view s, std::size_t from) {
  const char* const data = s.data();
  std::size_t i = from;
#if defined(__SSE2__)
  // Sixteen positions at a time are tested for "</p>", reading bytes i to i + 18; the few that pass are
  // checked whole.
  const auto load = [data](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  };
  const __m128i open = _mm_set1_epi8('<'), slash = _mm_set1_epi8('/'), p = _mm_set1_epi8('p'),
                close = _mm_set1_epi8('>'), lowerCase = _mm_set1_epi8(0x20);
  for (; i + 19 <= s.size(); i += 16) {
    __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(load(i), open), _mm_cmpeq_epi8(load(i + 1), slash));
    hits = _mm_and_si128(hits, _mm_cmpeq_epi8(_mm_or_si128(load(i + 2), lowerCase), p));
    hits = _mm_and_si128(hits, _mm_cmpeq_epi8(load(i + 3), close));
    for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hits)); bits != 0; bits &= bits - 1) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(bits));
      if (SayingEndAt(s, at)) return at;
    }
  }
#endif
  while (i < s.size()) {
    const void* open = std::memchr(data + i, '<', s.size() - i);
    if (!open) break;
    i = static_cast<std::size_t>(static_cast<const char*>(open) - data);
    if (SayingEndAt(s, i)) return i;
    ++i;
  }
  return std::string_view::npos;
}

// Returns the offset just past the last line feed before `end`, or 0; memrchr reads a word at a time, where a
// loop would step back byte by byte over every line kept.
std::size_t LineStart(std::string_view s, std::size_t end) {
#if defined(__GLIBC__)
  const void* lineFeed = memrchr(s.data(), '\n', end);
  return lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - s.data()) + 1 : 0;
#else
  const std::size_t lineFeed = s.rfind('\n', end);
  return lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
#endif
}

}  // namespace

Text LinesWithSayingEnds(const Text& html) {
  // The sayings sit on a few of a page's lines: leaving the others out here spares decoding them and running
  // the pattern over them, both far dearer a byte than this search.
  const std::string_view s = html.view();
  // The lines are gathered as stretches of the page, neighbours joined, and copied once at the end, so the
  // copy is allocated once.
  struct Stretch {
    std::size_t begin, end;
  };
  std::vector<Stretch> stretches;
  std::size_t keptBytes = 0;
  std::size_t from = 0;  // the start of the lines not yet looked at; always the start of a line
  for (std::size_t end = FindSayingEnd(s, from); end != std::string_view::npos;
       end = FindSayingEnd(s, from)) {
    const std::size_t lineStart = LineStart(s, end);
    const std::size_t lineFeedAfter = s.find('\n', end + kSayingEnd.size());
    const std::size_t lineEnd = lineFeedAfter == std::string_view::npos ? s.size() : lineFeedAfter + 1;
    if (lineStart == 0 && lineEnd == s.size()) return html;  // one line: the page is its own result
    if (!stretches.empty() && stretches.back().end == lineStart) {
      stretches.back().end = lineEnd;
    } else {
      stretches.push_back({lineStart, lineEnd});
    }
    keptBytes += lineEnd - lineStart;
    from = lineEnd;
  }
  std::string kept;
  kept.reserve(keptBytes);
  for (const Stretch& stretch : stretches) kept.append(s.substr(stretch.begin, stretch.end - stretch.begin));
  return Text::FromCp936(std::move(kept));
}

}  // namespace qh
