// HttpReadFile: the plain GET the update check reads its version text with.
#pragma once

#include <chrono>

#include "text/text.h"
#include "web/curl_transfer.h"

namespace velmora {

// The whole response body, whatever the status: an HTTP/1.0 GET with only the
// lines "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)" and
// "Accept: */*" besides Host, and no cache. Empty bytes when the address is
// unusable or the transfer fails at any point (a cut-off body included).
// Redirects: at most 10, never from https to http. Bodies over 64 MiB fail.
// `timeLimit` bounds the whole read, resolving, connecting, sending and every
// byte of the body together: a host that trickles or says nothing fails it
// once the limit has passed.
Bytes HttpReadFile(const Text& url, const TlsTrust& trust = {},
                   std::chrono::milliseconds timeLimit = std::chrono::seconds(10));

}  // namespace velmora
