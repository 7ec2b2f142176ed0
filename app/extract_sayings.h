// Cuts the sayings out of one page's text: the matches of "<p>(.*)</p></a>" from the second on, each behind
// CR LF, one more CR LF at the end, the two tags removed wherever they stand as characters.
//   RegexObject regex;
//   ExtractedSayings page = ExtractSayings(regex, html);   // "\r\none\r\ntwo\r\n"
#pragma once

#include "qinghua/regex/regex_object.h"
#include "qinghua/text/text.h"

namespace qh {

// What one page's text yielded.
struct ExtractedSayings {
  Text text;                        // empty, or CR LF then each saying followed by CR LF
  int sayings = 0;                  // the number of sayings in `text`
  bool searchLimitReached = false;  // the match search gave up part-way, so sayings may be missing
};

// Returns the sayings of `html`, searched with `regex` (which keeps the matches afterwards). Only the lines
// that can hold a saying are searched, and a saying whose tags need no search is taken from its group; the
// result is always ExtractSayingsPlainly's.
ExtractedSayings ExtractSayings(RegexObject& regex, const Text& html);

// Returns the sayings of `html` the straightforward way, the reference ExtractSayings is checked against:
// the pattern over the whole page, the whole matches joined behind CR LF, then every "<p>" and every
// "</p></a>" of the joined text removed, letters in any case.
ExtractedSayings ExtractSayingsPlainly(const Text& html);

}  // namespace qh
