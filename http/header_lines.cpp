#include "qinghua/http/header_lines.h"

#include <algorithm>
#include <array>

#include "qinghua/text/text.h"

namespace qh {
namespace {

// A table of the token bytes, built at compile time, so that each byte of a name is one look-up rather than a
// search of the list of marks.
constexpr std::array<bool, 256> kTokenChars = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (const char c : std::string_view("!#$%&'*+-.^_`|~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool IsTokenChar(char c) {
  return kTokenChars[static_cast<unsigned char>(c)];
}

}  // namespace

std::optional<std::vector<HeaderLine>> ParseHeaderBlock(std::string_view block) {
  std::vector<HeaderLine> lines;
  // One line in about every thirty bytes is room enough for most blocks, so the vector seldom regrows.
  lines.reserve(block.size() / 30 + 1);
  while (!block.empty()) {
    const std::string_view line = NextPiece(block, "\r\n");
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    // Two searches for one byte each, not find_first_of, which tests every byte of the line against the set
    // in a call of its own.
    if (line.find('\r') != std::string_view::npos || line.find('\n') != std::string_view::npos ||
        colon == 0 || colon == std::string_view::npos) {
      return std::nullopt;
    }
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return std::nullopt;
    // Views, not copies: a line takes no allocation of its own, here or where the transport keeps the lines.
    const HeaderLine parsed{name, TrimBlanks(line.substr(colon + 1)), line};
    const auto same = std::find_if(lines.begin(), lines.end(),
                                   [&](const HeaderLine& l) { return EqualsIgnoringCase(l.name, name); });
    if (same == lines.end()) {
      lines.push_back(parsed);
    } else {
      *same = parsed;
    }
  }
  return lines;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view NextPiece(std::string_view& s, std::string_view separator) {
  const std::size_t end = s.find(separator);
  const std::string_view piece = s.substr(0, end);
  s.remove_prefix(end == std::string_view::npos ? s.size() : end + separator.size());
  return piece;
}

bool HasControlOrSpace(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

std::string PercentEncodeNonAscii(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      out.push_back(c);
    } else {
      out.append({'%', kHex[u >> 4], kHex[u & 0xF]});
    }
  }
  return out;
}

std::string InSentence(std::string words) {
  if (words.size() >= 2 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z')) {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  return words;
}

std::optional<std::string> LocationOf(std::string_view head) {
  while (!head.empty()) {
    std::string_view value = NextPiece(head, "\r\n");
    if (EqualsIgnoringCase(NextPiece(value, ":"), "Location") && !TrimBlanks(value).empty()) {
      return std::string(TrimBlanks(value));
    }
  }
  return std::nullopt;
}

}  // namespace qh
