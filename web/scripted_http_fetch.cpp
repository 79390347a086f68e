/*
 * Implements the request object's locked settings and the scripted fetch built on them. Setters
 * write the settings under a mutex, and each call copies them out once. The caller's header block
 * is completed and turned into header lines deduplicated by name. The URL is parsed, and a
 * transfer is built from the settings copy plus method, body and proxy credentials. After
 * Transfer, the status line is cut from the response head, which is then handed over with its
 * cookies. A caller-passed request object keeps what each call writes; otherwise a local one is
 * used and discarded.
 */
#include "web/scripted_http_fetch.h"

#include <algorithm>
#include <chrono>

#include "web/base64.h"
#include "web/header_lines.h"
#include "web/http_address.h"
#include "web/http_method.h"
#include "web/response_head.h"

namespace velmora {

// All four values change under one lock, so settings() never sees some time-outs updated and
// others not.
void ScriptedRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  const std::lock_guard lock(mutex_);
  settings_.resolveTimeoutMs = resolveMs;
  settings_.connectTimeoutMs = connectMs;
  settings_.sendTimeoutMs = sendMs;
  settings_.receiveTimeoutMs = receiveMs;
}

void ScriptedRequest::SetProxy(const Text& proxy) {
  const std::lock_guard lock(mutex_);
  settings_.proxy = proxy;
}

void ScriptedRequest::SetRedirectsEnabled(bool enabled) {
  const std::lock_guard lock(mutex_);
  settings_.redirectsEnabled = enabled;
}

void ScriptedRequest::SetIgnoredCertificateErrors(std::uint32_t flags) {
  const std::lock_guard lock(mutex_);
  settings_.ignoredCertificateErrors = flags;
}

// The copy is taken under the lock, so one transfer works from a consistent snapshot even if
// another thread changes the object meanwhile.
ScriptedRequest::Settings ScriptedRequest::settings() const {
  const std::lock_guard lock(mutex_);
  return settings_;
}

// Common defaults come first; the user agent is added only if no exact "User-Agent:" line exists.
Text CompleteScriptedHeaderBlock(const Text& headers, int method, const Text& url) {
  Text block = WithCommonHeaderDefaults(headers, url);
  if (Find(block, "User-Agent:") == -1) {
    block += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
  }
  if (method == kMethodPost) {
    // Normalizing the lower-case name lets the case-sensitive search below find it, so no second
    // content type is appended.
    block = Replace(block, "content-type", "Content-Type");
    if (Find(block, "Content-Type:") == -1) {
      block += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
  }
  return block;
}

namespace {

// Like the request object's SetRequestHeader: a later value for a name already
// set (letter case ignored) replaces the earlier one in its place; a call
// without a name is refused.
void SetRequestHeader(std::vector<Text>& lines, const Text& name, const Text& value) {
  if (name.empty()) {
    return;
  }
  AddHeaderLine(lines, name + ": " + value);
}

// Zero or negative values fall back: Positive(0, 30000) gives 30 s, Positive(5000, 30000) gives 5
// s.
std::chrono::milliseconds Positive(int ms, int fallbackMs) {
  return std::chrono::milliseconds(ms > 0 ? ms : fallbackMs);
}

// A transfer to `address` as the request object's settings make it:
// redirects, certificate checks, proxy and time-outs.
TransferRequest TransferWithSettings(const ScriptedRequest::Settings& settings,
                                     const HttpAddress& address) {
  TransferRequest request;
  request.url = address.url;
  request.followRedirects = settings.redirectsEnabled;
  // A secure start allows only https targets, which refuses any redirect down to http.
  request.redirectSchemes = address.secure ? "https" : "http,https";
  // Verification is off only when every flag of the mask is set; 0x0100 alone keeps checks on.
  request.verifyPeer = (settings.ignoredCertificateErrors & kIgnoreAllCertificateErrors) !=
                       kIgnoreAllCertificateErrors;
  request.proxy = settings.proxy;
  // Resolving gets no limit of its own, so its budget is added to connecting, with negative values
  // counting as 0; 15000 + 15000 gives a 30 s connect limit.
  request.connectTimeout = Positive(settings.connectTimeoutMs, 60000) +
                           std::chrono::milliseconds(std::max(settings.resolveTimeoutMs, 0));
  request.sendIdleTimeout = Positive(settings.sendTimeoutMs, 30000);
  request.receiveIdleTimeout = Positive(settings.receiveTimeoutMs, 30000);
  // For example, connect 30 s and send and receive 15 s each give a 300 s cap for the whole
  // transfer.
  request.wholeTransferTimeout =
      10 * std::max({request.connectTimeout, request.sendIdleTimeout, request.receiveIdleTimeout});
  return request;
}

}  // namespace

Bytes ScriptedHttpFetch(const Text& url, int method, const Text& postData, Text* cookies,
                        Text* returnedCookies, Text* headers, Text* responseHeaders,
                        std::int32_t* statusCode, bool disableRedirects, const Bytes& postBytes,
                        const Text& proxy, int timeoutSeconds, const Text& proxyUser,
                        const Text& proxyPassword, int proxyAuthMode,
                        ScriptedRequest* requestObject, bool mergeCookies,
                        const TlsTrust& trust) {
  method = KnownHttpMethod(method);
  ScriptedRequest ownRequest;
  ScriptedRequest& object = requestObject != nullptr ? *requestObject : ownRequest;

  // The cap of 2000000 s keeps the product in int range (2000000000 ms); 0 or negative values
  // other than -1 give 15000 ms.
  if (timeoutSeconds != -1) {
    const int ms = timeoutSeconds >= 1 ? static_cast<int>(std::min(timeoutSeconds, 2000000)) * 1000
                                       : 15000;
    object.SetTimeouts(ms, ms, ms, ms);
  }
  std::vector<Text> lines;
  Text proxyAuthorization;
  if (!proxy.empty()) {
    object.SetProxy(proxy);
    // Only mode 1 builds Basic credentials; other modes send none.
    if (!proxyUser.empty() && proxyAuthMode == 1) {
      proxyAuthorization = "Basic " + Base64Encode(TextToBytes(proxyUser + ":" + proxyPassword));
    }
  }
  if (disableRedirects) {
    object.SetRedirectsEnabled(false);
  }
  // Every call sets this, so a passed object keeps certificate checks off afterwards.
  object.SetIgnoredCertificateErrors(kIgnoreAllCertificateErrors);

  Text ownBlock;
  Text& block = headers != nullptr ? *headers : ownBlock;
  block = CompleteScriptedHeaderBlock(block, method, url);
  // The Cookie line goes first, so a Cookie line in the block replaces it in place.
  if (cookies != nullptr) {
    SetRequestHeader(lines, "Cookie", *cookies);
  }
  if (Find(block, "\r\n") == -1) {
    SetRequestHeader(lines, HeaderLineName(block), HeaderLineValue(block));
  } else {
    for (const Text& line : Split(block, "\r\n")) {
      if (!line.empty()) {
        SetRequestHeader(lines, HeaderLineName(line), HeaderLineValue(line));
      }
    }
  }

  // An unparsable URL becomes a kBadAddress failure and takes the same failure path below.
  const std::optional<HttpAddress> address = ParseHttpAddress(url, false);
  TransferResponse response;
  if (!address) {
    response.failure = TransferFailure::kBadAddress;
  } else {
    TransferRequest request = TransferWithSettings(object.settings(), *address);
    request.method = HttpMethodName(method);
    // Raw bytes take precedence over text; a POST always gets a body, possibly empty.
    if (!postBytes.empty()) {
      request.body = postBytes;
    } else if (!postData.empty() || method == kMethodPost) {
      request.body = TextToBytes(postData);
    }
    request.headerLines = std::move(lines);
    if (!proxyAuthorization.empty()) {
      // Through a tunnel the credentials must reach the proxy, not the server.
      (address->secure ? request.proxyTunnelLines : request.headerLines)
          .push_back("Proxy-Authorization: " + proxyAuthorization);
    }
    request.trust = trust;
    response = Transfer(request);
  }

  Bytes body;
  Text head;
  std::int32_t status = 0;
  // On failure body, head and status stay empty or 0, so the outputs are cleared rather than left
  // as they were.
  if (response.ok()) {
    body = std::move(response.body);
    // The object reports the header lines without the status line.
    const int firstLineEnd = Find(response.headers, "\r\n");
    head = firstLineEnd == -1 ? Text() : response.headers.substr(static_cast<std::size_t>(firstLineEnd + 1));
    status = static_cast<std::int32_t>(response.status);
  }
  if (statusCode != nullptr) {
    *statusCode = status;
  }
  // This runs on failure too, which empties responseHeaders.
  HandOverResponseHead(head, responseHeaders, cookies, returnedCookies, mergeCookies);
  return body;
}

}  // namespace velmora
