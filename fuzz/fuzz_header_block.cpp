// Fuzzes the header block on arbitrary verbs, caller lines and cookies: HeaderBlock, with its fixed blocks
// and its search narrowed to the caller's lines, must give what PlainHeaderBlock builds by the rule.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qinghua/http/header_block.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: the verb in its low four bits (-1 to 14) and whether cookies are supplied in the next two;
  // then the caller's lines, up to a zero byte; then the cookies.
  const int method = (data[0] & 0x0F) - 1;
  const bool supplyCookies = (data[0] & 0x30) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');

  qh::Text cookies = qh::Text::FromCp936(split == std::string_view::npos ? "" : input.substr(split + 1));
  qh::HttpRequestArgs args;
  args.method = method;
  args.extraHeaders = qh::Text::FromCp936(input.substr(0, split));
  if (supplyCookies) args.sendCookies = &cookies;
  if (qh::HeaderBlock(args) != qh::PlainHeaderBlock(args)) std::abort();
  return 0;
}
