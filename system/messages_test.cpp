/*
 * Checks that ProcessPendingMessages does nothing without a pump, calls an installed one each
 * time, and survives a pump that replaces itself.
 */
#include "qinghua/system/messages.h"

#include <gtest/gtest.h>

namespace qh {
namespace {

TEST(MessagesTest, WithoutPumpReturnsAtOnceAndInstalledPumpRuns) {
  const MessagePump before = InstallMessagePump({});
  ProcessPendingMessages();  // no pump: nothing happens
  int calls = 0;
  EXPECT_FALSE(InstallMessagePump([&] { ++calls; }));
  ProcessPendingMessages();
  ProcessPendingMessages();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(InstallMessagePump(before));
}

TEST(MessagesTest, PumpMayReplaceItselfWhileRunning) {
  int second = 0;
  InstallMessagePump([&] { InstallMessagePump([&] { ++second; }); });
  ProcessPendingMessages();
  ProcessPendingMessages();
  // The first call only installs the counting pump; the second runs it once.
  EXPECT_EQ(second, 1);
  InstallMessagePump({});
}

}  // namespace
}  // namespace qh
