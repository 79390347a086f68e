/*
 * Turns address text, or separate parts, into an HttpAddress by letting libcurl's URL API parse it
 * and put it back together. Both entry points fill a CURLU handle held by CurlUrl. AddressFrom
 * then reads the scheme and full address back and refuses any scheme other than http or https.
 * ParseHttpAddress can drop a query that follows the host directly. BuildHttpAddress sets the
 * scheme, host and port as parts, then joins the caller's path and query onto the re-read base
 * text and parses the whole again.
 */
#include "web/http_address.h"

#include <curl/curl.h>

#include <memory>

namespace velmora {
namespace {

// Frees the handle with curl_url_cleanup whenever a CurlUrl goes out of scope, early returns
// included.
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// A text curl allocated, freed with curl's own allocator.
struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
};

// Both reads must succeed; each CurlText frees whatever curl allocated, even when the second read
// fails.
std::optional<HttpAddress> AddressFrom(const CurlUrl& url) {
  CurlText scheme;
  CurlText full;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &full.text, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string_view schemeName = scheme.text;
  if (schemeName != "http" && schemeName != "https") {
    return std::nullopt;
  }
  return HttpAddress{full.text, schemeName == "https"};
}

bool HasNoPathBeforeQuery(std::string_view address) {
  const std::size_t schemeEnd = address.find("://");
  if (schemeEnd == std::string_view::npos) {
    return false;
  }
  const std::size_t authorityEnd = address.find_first_of("/?#", schemeEnd + 3);
  return authorityEnd != std::string_view::npos && address[authorityEnd] != '/';
}

}  // namespace

std::optional<HttpAddress> ParseHttpAddress(std::string_view address,
                                            bool dropQueryWithoutPath) {
  CurlUrl url(curl_url());
  // An embedded NUL would cut the text at c_str(), so curl would parse a shorter address than the
  // one given; such input is refused instead.
  if (!url || address.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  if (dropQueryWithoutPath && HasNoPathBeforeQuery(address)) {
    // Passing nullptr clears the query part; the result of the call is not checked.
    curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
  }
  return AddressFrom(url);
}

std::optional<HttpAddress> BuildHttpAddress(bool secure, std::string_view host,
                                            int port, std::string_view pathAndQuery) {
  CurlUrl url(curl_url());
  // Valid ports run from 0 to 65535, and 0 leaves the port unset so the scheme's default applies.
  if (!url || host.empty() || port < 0 || port > 65535) {
    return std::nullopt;
  }
  // The fragment is dropped and the query split off: "/a?b=1#c" gives the path "/a" and the query
  // "b=1".
  std::string_view path = pathAndQuery.substr(0, pathAndQuery.find('#'));
  std::string query;
  if (const std::size_t mark = path.find('?'); mark != std::string_view::npos) {
    query = path.substr(mark + 1);
    path = path.substr(0, mark);
  }
  const std::string hostText(host);
  const std::string pathText(path);
  const std::string portText = std::to_string(port);
  // The path "/" is set only so that the re-read base address ends in a slash, which the code
  // below removes.
  if (curl_url_set(url.get(), CURLUPART_SCHEME, secure ? "https" : "http", 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_HOST, hostText.c_str(), 0) != CURLUE_OK ||
      (port != 0 &&
       curl_url_set(url.get(), CURLUPART_PORT, portText.c_str(), 0) != CURLUE_OK) ||
      curl_url_set(url.get(), CURLUPART_PATH, "/", 0) != CURLUE_OK) {
    return std::nullopt;
  }
  // Setting the path as a part makes curl lower-case its percent escapes
  // ("%E7" becomes "%e7"), and a storage host that keys objects on the raw
  // path would then answer 404. Re-reading the whole address keeps the
  // caller's bytes as they stand.
  CurlText base;
  if (curl_url_get(url.get(), CURLUPART_URL, &base.text, 0) != CURLUE_OK) {
    return std::nullopt;
  }
  std::string full(base.text);
  full.pop_back();  // the "/" set above
  if (pathText.empty() || pathText.front() != '/') {
    full += '/';
  }
  full += pathText;
  if (!query.empty()) {
    full += '?';
    full += query;
  }
  // The joined text is parsed once more, so curl still checks the caller's path and query.
  if (curl_url_set(url.get(), CURLUPART_URL, full.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  return AddressFrom(url);
}

}  // namespace velmora
