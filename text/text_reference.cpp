#include "qinghua/text/text_reference.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace qh::internal {
namespace {

char Fold(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns the 0-based offset of the first match at or after `from`, or npos: at each character boundary the
// characters of `s` are compared with the bytes of `sought`, a double-byte one exactly (a pair cut off by the
// end of `sought` by its lead byte), a single byte folded when asked.
std::size_t FindByCharacter(std::string_view s, std::size_t from, std::string_view sought, bool fold) {
  for (std::size_t i = from; i + sought.size() <= s.size();) {
    const std::size_t width = static_cast<unsigned char>(s[i]) >= 0x80 && i + 1 < s.size() ? 2 : 1;
    bool same = true;
    for (std::size_t k = 0; same && k < sought.size();) {
      const std::size_t w = static_cast<unsigned char>(s[i + k]) >= 0x80 && i + k + 1 < s.size() ? 2 : 1;
      if (w == 2) {
        const std::size_t n = k + 2 <= sought.size() ? 2 : 1;
        same = s.substr(i + k, n) == sought.substr(k, n);
      } else {
        same = fold ? Fold(s[i + k]) == Fold(sought[k]) : s[i + k] == sought[k];
      }
      k += w;
    }
    if (same) return i;
    i += width;
  }
  return std::string_view::npos;
}

}  // namespace

int FindTextByCharacter(const Text& t, const Text& sought, int start, bool ignoreCase) {
  if (start < 1) start = 1;
  if (static_cast<std::size_t>(start) > t.size()) return -1;
  if (sought.empty()) return 1;
  const std::size_t at =
      FindByCharacter(t.view(), static_cast<std::size_t>(start) - 1, sought.view(), ignoreCase);
  return at == std::string_view::npos ? -1 : static_cast<int>(at) + 1;
}

Text ReplaceTextByCharacter(const Text& t, const Text& sought, const Text& replacement, int start, int count,
                            bool caseSensitive) {
  if (start < 1) start = 1;
  if (t.empty() || sought.empty() || static_cast<std::size_t>(start) > t.size() || count == 0) return t;
  const std::string_view s = t.view();
  std::string out(s.substr(0, static_cast<std::size_t>(start) - 1));
  std::size_t at = static_cast<std::size_t>(start) - 1;
  for (int done = 0; count < 0 || done < count; ++done) {
    const std::size_t found = FindByCharacter(s, at, sought.view(), !caseSensitive);
    if (found == std::string_view::npos) break;
    out += s.substr(at, found - at);
    out += replacement.view();
    at = found + sought.size();
  }
  out += s.substr(at);
  return Text::FromCp936(std::move(out));
}

TextArray SplitTextByCharacter(const Text& t, const Text& delimiter) {
  if (t.empty()) return {};
  if (delimiter.empty()) return {t};
  const std::string_view s = t.view();
  TextArray pieces;
  std::size_t at = 0;
  for (std::size_t found;
       (found = FindByCharacter(s, at, delimiter.view(), false)) != std::string_view::npos;) {
    pieces.push_back(Text::FromCp936(s.substr(at, found - at)));
    at = found + delimiter.size();
  }
  if (at < s.size()) pieces.push_back(Text::FromCp936(s.substr(at)));
  return pieces;
}

}  // namespace qh::internal
