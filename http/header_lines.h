// The header block of a request read line by line, as the platform layer takes it: "Name: value" lines, a
// repeated name replacing the earlier line's value in that line's place; and the other pieces of text both
// transports read and write the same way (request targets, Location lines).
//   auto lines = ParseHeaderBlock("X-A: 1\r\nx-a: 2\r\n");   // one line: name "x-a", value "2"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qh {

// One line of a header block, as views into the block it was read from, which must outlive it.
struct HeaderLine {
  std::string_view name;
  std::string_view value;  // without surrounding blanks
  std::string_view line;   // as written
};

// Returns the lines of `block` (each ended by CR LF) with empty lines skipped and a repeated name keeping the
// first line's place and the last line's value; nullopt when a line is not "Name: value" or holds a bare CR
// or LF. The lines view `block`.
std::optional<std::vector<HeaderLine>> ParseHeaderBlock(std::string_view block);

// Returns `s` without the blanks and tabs at either end.
std::string_view TrimBlanks(std::string_view s);

// Returns the text of `s` before the first `separator` and drops both from `s` (all of `s` without one).
std::string_view NextPiece(std::string_view& s, std::string_view separator);

// Returns whether `s` holds a control character or a blank.
bool HasControlOrSpace(std::string_view s);

// Returns `s` with the bytes of non-ASCII characters percent-encoded, as a request target goes on the wire.
std::string PercentEncodeNonAscii(std::string_view s);

// Returns the words of an HTTP library's message as they go on after a status text: a capital first letter
// lowered, unless the second is a capital too ("SSL").
std::string InSentence(std::string words);

// Returns the value of the first Location line of the response head `head`; nullopt when it has none.
std::optional<std::string> LocationOf(std::string_view head);

}  // namespace qh
