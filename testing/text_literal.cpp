/*
 * Builds the Text through Text::FromCp936 from the given bytes.
 */
#include "qinghua/testing/text_literal.h"

namespace qh::test {

Text T(std::string_view bytes) {
  return Text::FromCp936(bytes);
}

}  // namespace qh::test
