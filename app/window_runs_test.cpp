/*
 * Drives RunFailures with PageDone reports and compares the whole warning text that Text builds,
 * line by line.
 */
#include "qinghua/app/window_runs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// The window's warning names the first failed page with its status and the cause behind it.
TEST(RunFailuresTest, TheWarningGivesTheFirstFailedPagesCause) {
  RunFailures failures;
  // Page 2 succeeds with one saying, so the no-saying hint stays out.
  failures.PageDone({.page = 2, .progress = {}, .scraped = {.sayings = 1, .statusCode = 200}, .append = 0});
  // A 200 whose body broke off still counts as failed. Being the first failure, its status and
  // cause appear in the warning.
  failures.PageDone({.page = 3,
                     .progress = {},
                     .scraped = {.status = TextFromUtf8("200 OK"),
                                 .statusCode = 200,
                                 .bodyComplete = false,
                                 .cause = TextFromUtf8("broke off after 65536 bytes of the body")},
                     .append = 0});
  // Page 4 fails as well, but only raises the count to 2; the first failed page stays page 3.
  failures.PageDone({.page = 4,
                     .progress = {},
                     .scraped = {.status = TextFromUtf8(u8"711 发送请求失败!"),
                                 .statusCode = 711,
                                 .bodyComplete = false,
                                 .cause = TextFromUtf8("connection refused")},
                     .append = 0});
  failures.unlocked = "cannot lock out.txt: No locks available; appending unlocked";
  // No options: the site is empty, so neither site hint can appear.
  EXPECT_EQ(failures.Text("out.txt"),
            "2 of 3 pages could not be fetched; the first was page 3: 200 OK (broke off after 65536 bytes of "
            "the body)\n"
            "Every text that came was appended to out.txt.\n"
            "The file was not locked: cannot lock out.txt: No locks available; appending unlocked.");
}

// A window started from the menu against the wrong site: the box names the site and where it is set.
TEST(RunFailuresTest, HintsNameTheSiteWhenNoPageAnsweredOrNoneHeldASaying) {
  const WindowRunOptions options{.site = "127.0.0.1:8080",
                                 .siteSource = "The site is the built-in default; set yours in F."};
  const ScrapedPage refused{.status = TextFromUtf8(u8"711 发送请求失败!"),
                            .statusCode = 711,
                            .bodyComplete = false,
                            .cause = TextFromUtf8("connection refused")};
  const ScrapedPage notFound{.status = TextFromUtf8("404 Not Found"), .statusCode = 404};
  const ScrapedPage empty{.status = TextFromUtf8("200 OK"), .statusCode = 200};
  const ScrapedPage sayings{.sayings = 3, .status = TextFromUtf8("200 OK"), .statusCode = 200};
  struct Case {
    std::string name;
    std::vector<ScrapedPage> pages;
    std::string text;
  };
  // With all pages refused, no page answered and none was fetched, so only the no-answer hint
  // shows. One 404 means a page did answer, so no hint shows. With 3 pages and 1 failed, 2 were
  // fetched without a saying, giving the no-saying hint. One saying leaves any() false.
  const std::vector<Case> cases = {
      {"no page answered",
       {refused, refused},
       "2 of 2 pages could not be fetched; the first was page 2: 711 发送请求失败! (connection refused)\n"
       "No page got an answer from the site 127.0.0.1:8080. The site is the built-in default; set yours in "
       "F.\n"
       "Every text that came was appended to out.txt."},
      {"some answered with an error",
       {refused, notFound},
       "2 of 2 pages could not be fetched; the first was page 2: "
       "711 发送请求失败! (connection refused)\nEvery text that came "
       "was appended to out.txt."},
      {"no saying on the pages fetched",
       {empty, notFound, empty},
       "1 of 3 pages could not be fetched; the first was page 3: 404 Not Found\n"
       "No saying was found on any of the 2 pages fetched from 127.0.0.1:8080: it is probably not the "
       "content site. "
       "The site is the built-in default; set yours in F.\n"
       "Every text that came was appended to out.txt."},
      {"a saying", {empty, sayings}, "<nothing wrong>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFailures failures;
    // Pages are numbered from 2, so in the third case the 404, the second page, is reported as
    // page 3.
    int page = 2;
    for (const ScrapedPage& scraped : c.pages) {
      failures.PageDone({.page = page++, .progress = {}, .scraped = scraped, .append = 0});
    }
    EXPECT_EQ(failures.any() ? failures.Text("out.txt", options) : "<nothing wrong>", c.text);
  }
}

}  // namespace
}  // namespace qh
