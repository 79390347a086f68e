// The tail InetFetch and ScriptedHttpFetch share: what they hand back of a
// response's header text besides the body.
#pragma once

#include "text/text.h"

namespace velmora {

// Gives `head`, the response's header text as the client reports it (empty
// after a failure), to `responseHeaders`, and the cookies it sets to
// `returnedCookies`, merged into `cookies` when `mergeCookies` (see
// ResponseCookies in web/cookies.h). A null pointer is an argument the
// caller did not pass.
void HandOverResponseHead(const Text& head, Text* responseHeaders, Text* cookies,
                          Text* returnedCookies, bool mergeCookies);

}  // namespace velmora
