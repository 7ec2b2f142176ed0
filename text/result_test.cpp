/*
 * Checks that Result holds a value or its reason, that a move-only value comes out through
 * operator*, and that Result<void, E> holds only success or a reason.
 */
#include "qinghua/text/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qh {
namespace {

Result<int> Halve(int n) {
  // The Error converts to a failed Result: 7 gives "7 is odd".
  if (n % 2 != 0) return Error(std::to_string(n) + " is odd");
  return n / 2;
}

TEST(ResultTest, HoldsAValueOrTheReason) {
  const Result<int> half = Halve(10);
  ASSERT_TRUE(half.ok());
  EXPECT_EQ(*half, 5);
  const Result<int> odd = Halve(7);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message(), "7 is odd");
}

TEST(ResultTest, MovesAValueThatCannotBeCopiedOut) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(3);
  ASSERT_TRUE(made.ok());
  // On an rvalue, operator* returns T&&, so the unique_ptr is moved out.
  const std::unique_ptr<int> taken = *std::move(made);
  EXPECT_EQ(*taken, 3);
}

TEST(ResultTest, AStatusIsSuccessOrAReasonOfItsOwnType) {
  struct Step {
    const char* name;
  };
  const Result<void, Step> fine;
  EXPECT_TRUE(fine.ok());
  const Result<void, Step> failed = Step{"write"};
  ASSERT_FALSE(failed.ok());
  EXPECT_STREQ(failed.error().name, "write");
  const Status plain = Error("no");
  EXPECT_EQ(plain.error().message(), "no");
}

}  // namespace
}  // namespace qh
