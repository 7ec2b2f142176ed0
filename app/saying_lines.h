// Cuts a page down to the lines that can hold a saying before the sayings pattern runs over it.
//   const Text lines = LinesWithSayingEnds(html);   // "a<p>x</p></a>\n" of "<b>\na<p>x</p></a>\n<i>"
#pragma once

#include "qinghua/text/text.h"

namespace qh {

// Returns the lines of `html` that hold "</p></a>" in any letter case, in order, each with its line feed
// (the last line of the page may have none). Matching "<p>(.*)</p></a>" over them finds the same matches as
// over the whole page: `.` stops at a line feed, so a match lies within one line, and a line without the
// match's end holds none.
Text LinesWithSayingEnds(const Text& html);

}  // namespace qh
