// The byte searches of FindText, ReplaceText and SplitText against their plain twins, which step through the
// text character by character, on texts where counting lead bytes back from a candidate decides.
#include "qinghua/text/text_reference.h"

#include <gtest/gtest.h>

#include "qinghua/testing/text_literal.h"
#include "qinghua/text/text.h"

namespace qh {
namespace {

using test::T;

TEST(TextTwinsTest, ByteSearchFindsWhatSteppingByCharacterFinds) {
  struct Case {
    const char* name;
    Text t, sought;
    int first;  // FindText from 1, case kept
  };
  const Case cases[] = {
      {"candidate is a second byte", T("\x81\x41\x41"), T("A"), 3},
      {"odd run of lead bytes before it", T("\x81\x81\x81\x41\x41"), T("A"), 5},
      {"even run of lead bytes before it", T("\x81\x81\x41"), T("A"), 3},
      {"second byte equals the first sought byte", T("\xC7\xE9\xC7"), T("\xE9\xC7"), -1},
      {"the same bytes on a boundary", T("\xC7\xE9\xE9\xC7"), T("\xE9\xC7"), 3},
      {"pairs of the sought character", T("\xC7\xC7\xC7\xC7"), T("\xC7\xC7"), 1},
      {"sought ends in a lead byte", T("a\xC7\xE9"), T("a\xC7"), 1},
      {"lead byte last", T("ab\x81"), T("\x81"), 3},
      {"after a match that ends inside a pair", T("\xC7\xC7\xE9\xC7"), T("\xC7"), 1},
      {"full-width spaces", T("\xA1\xA1\xA1\xA1 \xA1\xA1"), T("\xA1\xA1"), 1},
      {"lead bytes up to a candidate far on", T("\xB0\xA1\xB0\xA1\xB0\xA1\x81,,"), T(","), 9},
      {"ASCII letters fold, second bytes do not",
       T("\x81\x61\x81\x41"
         "A"),
       T("a"), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindText(c.t, c.sought), c.first);
    // Every start, a start inside a pair included, and both case settings, against the twin.
    for (int start = -1; start <= TextLength(c.t) + 1; ++start) {
      for (const bool fold : {false, true}) {
        SCOPED_TRACE(testing::Message() << "start " << start << (fold ? ", case ignored" : ""));
        EXPECT_EQ(FindText(c.t, c.sought, start, fold),
                  internal::FindTextByCharacter(c.t, c.sought, start, fold));
        for (const int count : {-1, 0, 1, 2}) {
          EXPECT_EQ(ReplaceText(c.t, c.sought, T("<\xA1\xA1>"), start, count, !fold),
                    internal::ReplaceTextByCharacter(c.t, c.sought, T("<\xA1\xA1>"), start, count, !fold));
        }
      }
    }
    EXPECT_EQ(SplitText(c.t, c.sought), internal::SplitTextByCharacter(c.t, c.sought));
  }
}

// The twins' own answers, so that a twin that went wrong the same way as the search cannot hide it.
TEST(TextTwinsTest, TwinsStepOverDoubleByteCharacters) {
  EXPECT_EQ(internal::FindTextByCharacter(T("\x81\x41\x41"), T("A")), 3);
  EXPECT_EQ(internal::FindTextByCharacter(T("\x81\x61"
                                            "A"),
                                          T("a"), 1, true),
            3);
  EXPECT_EQ(internal::FindTextByCharacter(T("\xC7\xE9"), T("\xE9"), 2), 2);  // the start is a boundary
  EXPECT_EQ(internal::ReplaceTextByCharacter(T("\x81,,\x81,"), T(","), T(";")), T("\x81,;\x81,"));
  EXPECT_EQ(internal::SplitTextByCharacter(T("a\x81,b,"), T(",")), (TextArray{T("a\x81,b")}));
}

}  // namespace
}  // namespace qh
