/*
 * Performs a browser-like page fetch. It parses the address, builds a header block with default
 * lines, and fills a TransferRequest with headers, redirect schemes, credentials, proxy and
 * timeouts derived from one value. After Transfer, failures map to numbered status texts. The
 * header text, status line, Location value, cookies, raw body and decoded text then go to the
 * caller through optional pointers, and Write skips any pointer left null.
 */
#include "web/http_fetch.h"

#include <chrono>
#include <cstdint>
#include <utility>

#include "web/cookies.h"
#include "web/header_lines.h"
#include "web/http_address.h"
#include "web/http_method.h"
#include "web/response_decoding.h"

namespace velmora {

namespace {

// Appends `line` only when Find reports `key` absent (-1), so a caller's own line for that header
// keeps precedence.
void AppendUnlessFound(Text& block, std::string_view key, std::string_view line) {
  if (Find(block, key, 1, true) == -1) {
    block += line;
  }
}

// Values below 1 become 30000 ms, and 5 becomes 5000 ms. The int64 cast keeps a large count of
// seconds from overflowing int when multiplied by 1000.
std::chrono::milliseconds TimeoutOf(int timeoutSeconds) {
  return std::chrono::milliseconds(
      timeoutSeconds >= 1 ? static_cast<std::int64_t>(timeoutSeconds) * 1000 : 30000);
}

// A null target means the caller did not pass that argument, so nothing is written.
void Write(Text* target, std::string_view value) {
  if (target != nullptr) {
    *target = value;
  }
}

}  // namespace

Text HttpFetchHeaderBlock(const Text& headers, int method, const Text& cookies) {
  // A non-empty caller block gets CR LF, so the first default line starts a line of its own: "X:
  // 1" becomes "X: 1\r\nUser-Agent: ...".
  Text block = headers.empty() ? Text() : headers + "\r\n";
  AppendUnlessFound(
      block, "User-Agent: ",
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n");
  AppendUnlessFound(block, "Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n");
  AppendUnlessFound(block, "Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n");
  AppendUnlessFound(block, "Accept-Language: ", "Accept-Language: zh-cn\r\n");
  if (method == kMethodPost) {
    // A lower-case "content-type" line is rewritten first, so the exact search for "Content-Type:"
    // finds it and no second content type is added.
    block = Replace(block, "content-type", "Content-Type");
    if (Find(block, "Content-Type:") == -1) {
      block += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
  }
  AppendUnlessFound(block, "Cache-Control: ", "Cache-Control: no-cache\r\n");
  if (!cookies.empty()) {
    AppendUnlessFound(block, "Cookie: ", "Cookie: " + cookies + "\r\n");
  }
  return block;
}

Text HttpFetch(const Text& url, int method, const Text& postData, Text* cookies,
               Text* returnedCookies, const Text& headers, Text* responseHeaders,
               bool disableRedirects, const Text& userName, const Text& password,
               const Text& proxy, const Text& proxyUser, const Text& proxyPassword,
               int timeoutSeconds, Text* location, Text* statusText, Bytes* responseBody,
               bool mergeCookies, const TlsTrust& trust) {
  // The WinHttp-style object name: a query straight after the host is dropped.
  const std::optional<HttpAddress> address = ParseHttpAddress(url, true);
  if (!address) {
    Write(statusText, kHttpFetchBadAddress);
    return {};
  }
  // A null `cookies` pointer counts as no cookies.
  const Text cookieText = cookies != nullptr ? *cookies : Text();

  TransferRequest request;
  request.url = address->url;
  request.method = HttpMethodName(method);
  // POST always carries a body, even an empty one; other methods carry one only when `postData` is
  // not empty.
  if (method == kMethodPost || !postData.empty()) {
    request.body = TextToBytes(postData);
  }
  // The block is added with replacement: where two lines name the same
  // header ("User-Agent:X" beside the default "User-Agent: ..."), the later
  // one takes the earlier one's place and one line goes out.
  for (Text& line : Split(HttpFetchHeaderBlock(headers, method, cookieText), "\r\n")) {
    // Splitting leaves an empty piece after the final CR LF, which must not become a header line.
    if (!line.empty()) AddHeaderLine(request.headerLines, std::move(line));
  }
  request.followRedirects = !disableRedirects;
  // A secure address may redirect only to https. A plain address with a proxy may redirect only to
  // http. A plain address without a proxy may redirect to either.
  request.redirectSchemes = address->secure || !proxy.empty() ? (address->secure ? "https" : "http")
                                                               : "http,https";
  request.trust = trust;
  request.proxy = proxy;
  request.proxyUser = proxyUser;
  request.proxyPassword = proxyPassword;
  request.userName = userName;
  request.password = password;
  const std::chrono::milliseconds timeout = TimeoutOf(timeoutSeconds);
  request.connectTimeout = timeout;
  request.sendIdleTimeout = timeout;
  request.receiveIdleTimeout = timeout;
  // With the default T of 30 s, the whole transfer is bounded by 300 s.
  request.wholeTransferTimeout = timeout * 10;

  TransferResponse response = Transfer(request);
  switch (response.failure) {
    case TransferFailure::kBadAddress:
      Write(statusText, kHttpFetchBadAddress);
      return {};
    case TransferFailure::kSendFailed:
      Write(statusText, kHttpFetchSendFailed);
      return {};
    case TransferFailure::kNoResponse:
      Write(statusText, kHttpFetchNoResponse);
      return {};
    case TransferFailure::kReadFailed:
      // The bytes read so far still go through headers, cookies and decoding.
      Write(statusText, kHttpFetchReadFailed);
      break;
    case TransferFailure::kNone:
      break;
  }
  const Text& head = response.headers;
  // With no header text there is nothing to report. `statusText` keeps whatever was written above,
  // such as the read-failure message.
  if (head.empty()) {
    return {};
  }
  Write(responseHeaders, head);
  // "HTTP/1.1 " takes the first nine bytes; the rest of the line is e.g. "200 OK".
  Write(statusText, Middle(head, 10, Find(head, "\r\n", 10) - 10));

  for (const Text& line : Split(head, "\r\n")) {
    // Every matching line overwrites `location`, so with several Location lines the last one is
    // kept.
    if (EqualText(Left(line, 10), "Location: ", false)) {
      Write(location, Middle(line, 11, static_cast<int>(line.size())));
    }
  }
  // Only cookies that were sent are merged into.
  Write(returnedCookies, ResponseCookies(head, cookies, mergeCookies && !cookieText.empty()));
  // The raw bytes are copied out before decoding, so the caller sees the body as it was received.
  if (responseBody != nullptr) {
    *responseBody = response.body;
  }
  return DecodeResponseText(response.body);
}

}  // namespace velmora
