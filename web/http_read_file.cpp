/*
 * Reads an address's body with a bare HTTP/1.0 GET through Transfer. One time limit covers every
 * stage, and any parse or transfer failure gives empty bytes.
 */
#include "web/http_read_file.h"

#include <chrono>

#include "web/http_address.h"

namespace velmora {

Bytes HttpReadFile(const Text& url, const TlsTrust& trust,
                   std::chrono::milliseconds timeLimit) {
  const std::optional<HttpAddress> address = ParseHttpAddress(url, false);
  if (!address) {
    return {};
  }
  TransferRequest request;
  request.url = address->url;
  request.http10 = true;
  request.headerLines = {"User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)",
                         "Accept: */*"};
  // A secure address redirects to https only; a plain one may move to either scheme.
  request.redirectSchemes = address->secure ? "https" : "http,https";
  request.trust = trust;
  // One bound for everything: no stage may use up more than the whole.
  request.connectTimeout = timeLimit;
  request.sendIdleTimeout = timeLimit;
  request.receiveIdleTimeout = timeLimit;
  request.wholeTransferTimeout = timeLimit;
  TransferResponse response = Transfer(request);
  // Any failure, a cut-off body included, gives empty bytes rather than a partial body.
  return response.ok() ? std::move(response.body) : Bytes();
}

}  // namespace velmora
