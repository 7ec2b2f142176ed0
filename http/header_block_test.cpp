// The header block requests use against the block built by the rule itself, over every mix of verb, caller
// lines and cookies: the fixed blocks and the search narrowed to the caller's lines must change nothing.
#include "qinghua/http/header_block.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qinghua/testing/text_literal.h"

namespace qh {
namespace {

using test::T;

TEST(HeaderBlockTest, GivesWhatTheRuleGivesForEveryMixOfVerbLinesAndCookies) {
  const std::vector<HttpMethod> methods = {0, 1, 2, 8, -1};
  const std::vector<std::string> callerLines = {
      "",
      "X-Trace: 1",
      "user-agent: me",
      "ACCEPT: text/plain",
      "accept-encoding: identity",
      "ACCEPT-LANGUAGE: en",
      "CONTENT-TYPE: text/plain",
      "cache-control: max-age=0",
      "COOKIE: c=3",
      "X-Cookie: 1",
      "content-type: x",
      "Content-Type: x",
      "X-Accept: 1\r\nX-Accept-Encoding: 2",
      "X-Trace: 1\r\n",
      "Cookie: c=3\r\n",
      "X-Name: \xC7\xE9\xBB\xB0",
  };
  const std::vector<std::optional<std::string>> cookies = {std::nullopt, "", "a=1; b=2"};
  for (const HttpMethod method : methods) {
    for (const std::string& lines : callerLines) {
      for (const std::optional<std::string>& sent : cookies) {
        SCOPED_TRACE(testing::Message() << "method " << method << ", lines \"" << lines << "\", cookies "
                                        << (sent ? "\"" + *sent + "\"" : "not supplied"));
        Text sendCookies = sent ? T(*sent) : Text();
        HttpRequestArgs args;
        args.method = method;
        args.extraHeaders = T(lines);
        if (sent) args.sendCookies = &sendCookies;
        EXPECT_EQ(HeaderBlock(args).str(), PlainHeaderBlock(args).str());
      }
    }
  }
}

}  // namespace
}  // namespace qh
