// The tests' short spelling of a code page 936 text literal.
//   EXPECT_EQ(TextLeft(T("abc"), 2), T("ab"));
#pragma once

#include <string_view>

#include "qinghua/text/text.h"

namespace qh::test {

// Returns `bytes` (code page 936) as a Text.
Text T(std::string_view bytes);

}  // namespace qh::test
