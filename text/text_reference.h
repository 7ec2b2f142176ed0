// Plain twins of the text operations that search by bytes (text.h): each steps through the text character by
// character, comparing at every character boundary, for the tests and fuzz targets that compare them with the
// fast ones. Not installed.
//   ASSERT_EQ(FindText(t, sought), internal::FindTextByCharacter(t, sought));
#pragma once

#include "qinghua/text/text.h"

namespace qh::internal {

// FindText, ReplaceText and SplitText with FindText's rules: `start` counts as a character boundary, a byte
// of 0x80 or above and the byte after it are one character, and folding touches single-byte ASCII letters
// only.
int FindTextByCharacter(const Text& t, const Text& sought, int start = 1, bool ignoreCase = false);
Text ReplaceTextByCharacter(const Text& t, const Text& sought, const Text& replacement = {}, int start = 1,
                            int count = -1, bool caseSensitive = true);
TextArray SplitTextByCharacter(const Text& t, const Text& delimiter);

}  // namespace qh::internal
