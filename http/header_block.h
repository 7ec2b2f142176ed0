// The header block a request sends: the caller's lines first, then each default line whose header the block
// does not mention yet. HeaderBlock is what requests use; PlainHeaderBlock builds the same block by the rule
// itself, for the tests and the fuzz target that compare the two.
//   HeaderBlock({.method = 1})   // the six default lines, the form's Content-Type among them
#pragma once

#include "qinghua/http/http_request.h"
#include "qinghua/text/text.h"

namespace qh {

// Returns the header block for `args`: their extraHeaders and a CR LF when not empty, then the User-Agent,
// Accept, Accept-Encoding, Accept-Language, Content-Type (POST only), Cache-Control and Cookie (non-empty
// sendCookies only) lines the block does not mention yet. A mention is any occurrence of the search text,
// case folded but for Content-Type's, so "X-Cookie: 1" also keeps the Cookie line out.
Text HeaderBlock(const HttpRequestArgs& args);

// Returns the same block built step by step: each default line is looked for in the whole block built so far,
// with no fixed blocks and no narrowed search.
Text PlainHeaderBlock(const HttpRequestArgs& args);

}  // namespace qh
