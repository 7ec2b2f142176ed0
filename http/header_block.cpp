#include "qinghua/http/header_block.h"

#include "qinghua/text/codepage.h"

namespace qh {
namespace {

// Returns the header block by the rule, searching only the caller's lines: no default line mentions what a
// later one is sought by, so with no caller lines the block is built without a search.
Text BuildHeaderBlock(const HttpRequestArgs& args) {
  const Text& crlf = u8"\r\n"_text;
  Text block;
  if (!args.extraHeaders.empty()) block.Append(args.extraHeaders).Append(crlf);
  const auto addUnlessMentioned = [&](const Text& sought, bool ignoreCase, const Text& line) {
    if (args.extraHeaders.empty() || FindText(args.extraHeaders, sought, 1, ignoreCase) == -1) {
      block.Append(line).Append(crlf);
    }
  };
  addUnlessMentioned(
      u8"User-Agent: "_text, true,
      u8"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"_text);
  addUnlessMentioned(u8"Accept: "_text, true, u8"Accept: text/html, application/xhtml+xml, */*"_text);
  addUnlessMentioned(u8"Accept-Encoding: "_text, true, u8"Accept-Encoding: gbk, GB2312"_text);
  addUnlessMentioned(u8"Accept-Language: "_text, true, u8"Accept-Language: zh-cn"_text);
  if (args.method == 1) {
    addUnlessMentioned(u8"Content-Type:"_text, false,
                       u8"Content-Type: application/x-www-form-urlencoded"_text);
  }
  addUnlessMentioned(u8"Cache-Control: "_text, true, u8"Cache-Control: no-cache"_text);
  if (args.sendCookies && !args.sendCookies->empty()) {
    addUnlessMentioned(u8"Cookie: "_text, true, ConcatTexts(u8"Cookie: "_text, *args.sendCookies));
  }
  return block;
}

}  // namespace

// Without caller lines and cookies, as for every page of a harvest, the block is one of two fixed blocks,
// made once, instead of ten appends a request.
Text HeaderBlock(const HttpRequestArgs& args) {
  if (!args.extraHeaders.empty() || (args.sendCookies && !args.sendCookies->empty())) {
    return BuildHeaderBlock(args);
  }
  static const Text kPost = BuildHeaderBlock({.method = 1});
  static const Text kOther = BuildHeaderBlock({});
  return args.method == 1 ? kPost : kOther;
}

Text PlainHeaderBlock(const HttpRequestArgs& args) {
  const Text& crlf = u8"\r\n"_text;
  Text block;
  if (!args.extraHeaders.empty()) block = ConcatTexts(args.extraHeaders, crlf);
  const auto addUnlessMentioned = [&](const Text& sought, bool ignoreCase, const Text& line) {
    if (FindText(block, sought, 1, ignoreCase) == -1) block = ConcatTexts(block, line, crlf);
  };
  addUnlessMentioned(
      u8"User-Agent: "_text, true,
      u8"User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"_text);
  addUnlessMentioned(u8"Accept: "_text, true, u8"Accept: text/html, application/xhtml+xml, */*"_text);
  addUnlessMentioned(u8"Accept-Encoding: "_text, true, u8"Accept-Encoding: gbk, GB2312"_text);
  addUnlessMentioned(u8"Accept-Language: "_text, true, u8"Accept-Language: zh-cn"_text);
  if (args.method == 1) {
    addUnlessMentioned(u8"Content-Type:"_text, false,
                       u8"Content-Type: application/x-www-form-urlencoded"_text);
  }
  addUnlessMentioned(u8"Cache-Control: "_text, true, u8"Cache-Control: no-cache"_text);
  if (args.sendCookies && !args.sendCookies->empty()) {
    addUnlessMentioned(u8"Cookie: "_text, true, ConcatTexts(u8"Cookie: "_text, *args.sendCookies));
  }
  return block;
}

}  // namespace qh
