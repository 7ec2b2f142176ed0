#include "qinghua/app/window_runs.h"

#include <gtest/gtest.h>

#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// The window's warning names the first failed page with its status and the cause behind it.
TEST(RunFailuresTest, TheWarningGivesTheFirstFailedPagesCause) {
  RunFailures failures;
  failures.PageDone({.page = 2, .progress = {}, .scraped = {.sayings = 1, .statusCode = 200}, .append = {}});
  failures.PageDone({.page = 3,
                     .progress = {},
                     .scraped = {.status = TextFromUtf8("200 OK"),
                                 .statusCode = 200,
                                 .bodyComplete = false,
                                 .cause = TextFromUtf8("broke off after 65536 bytes of the body")},
                     .append = {}});
  failures.PageDone({.page = 4,
                     .progress = {},
                     .scraped = {.status = TextFromUtf8(u8"711 发送请求失败!"),
                                 .statusCode = 711,
                                 .bodyComplete = false,
                                 .cause = TextFromUtf8("connection refused")},
                     .append = {}});
  failures.unlocked = "cannot lock out.txt: No locks available; appending unlocked";
  EXPECT_EQ(failures.Text("out.txt"),
            "2 of 3 pages could not be fetched; the first was page 3: 200 OK (broke off after 65536 bytes of "
            "the body)\n"
            "Every text that came was appended to out.txt.\n"
            "The file was not locked: cannot lock out.txt: No locks available; appending unlocked.");
}

}  // namespace
}  // namespace qh
