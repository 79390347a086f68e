/*
 * Runs one HTTP request through a libcurl easy handle and turns the outcome into a
 * TransferResponse. Transfer builds the header lists, sets the options, and points four callbacks
 * at one TransferState on its own stack: OnConnected marks the connection, OnHeaderLine and
 * OnBodyChunk collect the final response and enforce the size caps, and OnProgress ends a silent
 * transfer. After curl_easy_perform returns, Classify combines the curl code with the flags the
 * callbacks left behind to pick a TransferFailure. curl keeps pointers to the state, the header
 * lists and the body, so all of them must stay alive until the perform call returns.
 */
#include "web/curl_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "text/text.h"
#include "web/header_lines.h"

namespace velmora {

// ok_ records whether start-up succeeded, so the destructor cleans up only in that case.
CurlGlobal::CurlGlobal() : ok_(curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}

CurlGlobal::~CurlGlobal() {
  if (ok_) {
    curl_global_cleanup();
  }
}

namespace {

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A list of header lines for curl; Append keeps ownership on failure.
class CurlHeaderList {
 public:
  // False when curl could not allocate; the list is then unchanged.
  bool Append(const std::string& line) {
    // With a null head, curl_slist_append starts a new list.
    curl_slist* grown = curl_slist_append(list_.get(), line.c_str());
    if (grown == nullptr) {
      return false;
    }
    // curl_slist_append returns the same head once the list exists.
    static_cast<void>(list_.release());
    // The release comes before the reset because reset frees the old pointer. When `grown` is that
    // same head, the reset would otherwise free the list just stored.
    list_.reset(grown);
    return true;
  }
  curl_slist* get() const { return list_.get(); }

 private:
  std::unique_ptr<curl_slist, CurlSlistDeleter> list_;
};

using Clock = std::chrono::steady_clock;

// State the callbacks share with Transfer for one call.
struct TransferState {
  TransferResponse response;
  // Counts only the current response's header bytes, because it is reset at each status line; it
  // is checked against kMaxHeaderBytes.
  std::size_t headerBytes = 0;
  // Set by OnConnected. It decides whether idle limits apply and whether Classify reports a send
  // failure.
  bool connected = false;
  bool headersComplete = false;
  bool headerTooLarge = false;
  bool bodyTooLarge = false;
  bool idleExpired = false;
  Clock::time_point lastActivity = Clock::now();
  // The upload count seen at the previous progress call. A change counts as activity because
  // uploads have no callback of their own.
  curl_off_t lastUploaded = 0;
  std::chrono::milliseconds sendIdle{0};
  std::chrono::milliseconds receiveIdle{0};
};

// curl calls this once a connection is made and before the request goes out, and again for each
// redirected request. Returning OK lets the request proceed.
int OnConnected(void* user, char*, char*, int, int) {
  auto* state = static_cast<TransferState*>(user);
  state->connected = true;
  state->lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  // One whole header line, including its line end.
  const std::size_t length = size * count;
  state->lastActivity = Clock::now();
  std::string_view line(data, length);
  // Each response of a redirect chain or an interim 1xx starts afresh, so
  // only the final response's headers and body remain. A status line only
  // ever opens a header block: inside one, "HTTP/..." is just a header, and
  // after the block's empty line anything else is a chunked trailer, which
  // is not part of the response headers.
  const bool opensResponse = line.starts_with("HTTP/") &&
                             (state->headersComplete || state->response.headers.empty());
  // Trailer lines are reported as consumed so that curl carries on, but they are not stored.
  if (state->headersComplete && !opensResponse) {
    return length;
  }
  if (opensResponse) {
    // For example, a 301 followed by a 200 leaves only the 200's block and body.
    state->response.headers.clear();
    state->response.body.clear();
    state->headerBytes = 0;
    state->headersComplete = false;
  }
  state->headerBytes += length;
  // Returning a count other than `length` makes curl abort the transfer; the flag lets Classify
  // report kNoResponse.
  if (state->headerBytes > kMaxHeaderBytes) {
    state->headerTooLarge = true;
    return 0;
  }
  // Any CR or LF is stripped and exactly CR LF is added back, so servers that end lines with LF
  // alone still give CR LF lines.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  state->response.headers.append(line);
  state->response.headers += "\r\n";
  if (line.empty()) {
    state->headersComplete = true;
  }
  return length;
}

std::size_t OnBodyChunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  const std::size_t length = size * count;
  state->lastActivity = Clock::now();
  Bytes& body = state->response.body;
  // The body never grows past kMaxBodyBytes, because at most `room` bytes are taken, so this
  // subtraction cannot wrap.
  const std::size_t room = kMaxBodyBytes - body.size();
  const std::size_t taken = std::min(length, room);
  // What fits is kept even on overflow, so the caller still sees the bytes that arrived.
  body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(data),
              reinterpret_cast<const std::uint8_t*>(data) + taken);
  if (taken < length) {
    state->bodyTooLarge = true;
    return 0;
  }
  return length;
}

// Ends a transfer that has been silent for longer than the phase allows.
// curl calls this at least about once a second, also while nothing moves.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal,
               curl_off_t uploaded) {
  auto* state = static_cast<TransferState*>(user);
  if (!state->connected) {
    return 0;  // the connect time-out covers resolving and connecting
  }
  const Clock::time_point now = Clock::now();
  if (uploaded != state->lastUploaded) {
    state->lastUploaded = uploaded;
    state->lastActivity = now;
  }
  // The send limit applies only while a known upload total is unfinished. The wait for the
  // response after the body is out falls under the receive limit.
  const bool sending = uploadTotal > 0 && uploaded < uploadTotal;
  const std::chrono::milliseconds limit = sending ? state->sendIdle : state->receiveIdle;
  // Example: with a receive limit of 30000 ms and the last activity 31 s ago, this returns 1 and
  // curl aborts the transfer.
  if (now - state->lastActivity > limit) {
    state->idleExpired = true;
    return 1;
  }
  return 0;
}

// These codes mean the request could not get out, so they map to kSendFailed.
bool IsConnectFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
    case CURLE_PROXY:
    case CURLE_SEND_ERROR:
    case CURLE_FAILED_INIT:
      return true;
    default:
      return false;
  }
}

TransferFailure Classify(CURLcode code, const TransferState& state) {
  if (code == CURLE_OK) {
    return TransferFailure::kNone;
  }
  const long status = state.response.status;
  // These codes with a complete 3xx header mean curl declined to follow the redirect, so the 3xx
  // response is returned as success.
  const bool unfollowedRedirect =
      (code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL ||
       code == CURLE_URL_MALFORMAT) &&
      state.headersComplete && status >= 300 && status < 400;
  if (unfollowedRedirect) {
    return TransferFailure::kNone;
  }
  if (code == CURLE_URL_MALFORMAT && !state.connected) {
    return TransferFailure::kBadAddress;
  }
  // The size flags are checked before the connection state because the aborts they cause come back
  // as write errors, which the later branches would otherwise misfile.
  if (state.headerTooLarge) {
    return TransferFailure::kNoResponse;
  }
  if (state.bodyTooLarge) {
    return TransferFailure::kReadFailed;
  }
  if (IsConnectFailure(code) || !state.connected) {
    return TransferFailure::kSendFailed;
  }
  // A connected transfer, including one ended by a timeout, fails in the body once the header is
  // complete, and otherwise counts as having had no response.
  return state.headersComplete ? TransferFailure::kReadFailed : TransferFailure::kNoResponse;
}

// curl takes a long, which is 32 bits on Windows.
long Milliseconds(std::chrono::milliseconds value) {
  // Zero or negative values become 1 ms because a zero timeout means "none" to curl. The upper
  // clamp stops truncation where long is 32 bits.
  return static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(
      value.count(), 1, std::numeric_limits<long>::max()));
}

bool NamesLine(const std::vector<Text>& lines, std::string_view name) {
  return std::any_of(lines.begin(), lines.end(), [name](const Text& line) {
    // A line counts only when it has a colon and its name matches case-blind.
    return Find(line, ":") != -1 && EqualText(HeaderLineName(line), name, false);
  });
}

// Builds curl's header list. curl sends a "Name:" line with nothing after the
// colon not at all (it means "remove"), so such lines go as "Name;", which curl
// sends as "Name:". curl's own Accept, Expect and Content-Type are switched off
// unless the caller names them.
bool FillHeaderList(const std::vector<Text>& lines, CurlHeaderList& list) {
  for (const Text& line : lines) {
    const int colon = Find(line, ":");
    if (colon == -1) {
      continue;
    }
    // `colon` is 1-based, so substr(colon) is what follows the colon. For "X-A: ", Trim(" ") is
    // empty, and Left(line, 3) + ";" sends "X-A;".
    const bool emptyValue = Trim(std::string_view(line).substr(static_cast<std::size_t>(colon))).empty();
    if (!list.Append(emptyValue ? Left(line, colon - 1) + ";" : line)) {
      return false;
    }
  }
  for (const char* name : {"Accept", "Expect", "Content-Type"}) {
    // A bare "Name:" tells curl to leave out its own header of that name.
    if (!NamesLine(lines, name) && !list.Append(std::string(name) + ":")) {
      return false;
    }
  }
  return true;
}

}  // namespace

TransferResponse Transfer(const TransferRequest& request) {
  TransferState state;
  state.sendIdle = request.sendIdleTimeout;
  state.receiveIdle = request.receiveIdleTimeout;

  CurlHandle handle(curl_easy_init());
  CurlHeaderList headers;
  CurlHeaderList proxyHeaders;
  // A failure before any network input or output is reported as kSendFailed.
  if (!handle || !FillHeaderList(request.headerLines, headers)) {
    state.response.failure = TransferFailure::kSendFailed;
    return state.response;
  }
  for (const Text& line : request.proxyTunnelLines) {
    if (!proxyHeaders.Append(line)) {
      state.response.failure = TransferFailure::kSendFailed;
      return state.response;
    }
  }
  CURL* curl = handle.get();
  // Keeps curl from using signals for time-outs, which many threads at once require.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION,
                   request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  // Lines in CURLOPT_HTTPHEADER then go only to the server, and the proxy lines only to the proxy.
  curl_easy_setopt(curl, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(curl, CURLOPT_PROXYHEADER, proxyHeaders.get());

  const std::string& method = request.method;
  if (method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.body) {
    // data() of an empty vector may be null, so a static empty string gives curl a valid pointer
    // to zero bytes.
    static constexpr char kNoBytes[] = "";
    const char* bytes = request.body->empty()
                            ? kNoBytes
                            : reinterpret_cast<const char*>(request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    // curl does not copy POSTFIELDS, so the request's body must outlive curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes);
    if (method != "POST") {
      // POSTFIELDS makes the request a POST; CUSTOMREQUEST renames only the method, as for a PUT
      // with a body.
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  } else if (method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(request.maxRedirects));
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, request.redirectSchemes.c_str());

  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, request.verifyPeer ? 1L : 0L);
  // A value of 2 checks the certificate's name against the host; 0 turns that off.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, request.verifyPeer ? 2L : 0L);
  if (!request.trust.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, request.trust.caFile.c_str());
  }

  // An empty proxy also keeps curl from taking one from the environment.
  curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy.c_str());
  if (!request.proxy.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, CURLPROXY_HTTP);
    if (!request.proxyUser.empty() && !request.proxyPassword.empty()) {
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
    }
  }
  if (!request.userName.empty() && !request.password.empty()) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.userName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.password.c_str());
  }

  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(request.connectTimeout));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, Milliseconds(request.wholeTransferTimeout));
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &OnConnected);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &state);
  // Without this, curl never calls OnProgress and the idle limits never act.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBodyChunk);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);

  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  // The code of the last response received, or 0 when none came.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  state.response.status = status;
  state.response.failure = Classify(code, state);
  // A partial header block is dropped, so `headers` is either complete or empty.
  if (!state.headersComplete) {
    state.response.headers.clear();
  }
  return state.response;
}

}  // namespace velmora
