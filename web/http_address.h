// Addresses as curl reads them: split, checked and put together again by
// curl's URL parser, in the form a transfer requests (web/curl_transfer.h).
// Unlike the text rules of web/url.h, these report an address curl cannot use.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// An address curl accepts, with the scheme http or https.
struct HttpAddress {
  std::string url;  // normalised, as curl will request it
  bool secure = false;
};

// The address split and put together again by curl; nothing when curl cannot
// parse it or its scheme is neither http nor https. With
// `dropQueryWithoutPath`, a query that follows the host directly (no "/"
// before it) is left out: "http://a.com?q=1" becomes "http://a.com/".
std::optional<HttpAddress> ParseHttpAddress(std::string_view address,
                                            bool dropQueryWithoutPath);

// The address built from separate parts (a port of 0 means the scheme's
// default); nothing when curl rejects a part, e.g. a host holding "?" or " ".
std::optional<HttpAddress> BuildHttpAddress(bool secure, std::string_view host,
                                            int port, std::string_view pathAndQuery);

}  // namespace velmora
