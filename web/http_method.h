// The request method index the three HTTP clients share.
#pragma once

#include <string_view>

namespace velmora {

// The indexes callers pass as the `method` argument (an int: any other value
// means GET).
enum HttpMethod : int {
  kMethodGet = 0,
  kMethodPost = 1,
  kMethodHead = 2,
  kMethodPut = 3,
  kMethodOptions = 4,
  kMethodDelete = 5,
  kMethodTrace = 6,
  kMethodConnect = 7,
};

// `method` when it is one of the indexes above, else kMethodGet.
constexpr HttpMethod KnownHttpMethod(int method) {
  return method >= kMethodGet && method <= kMethodConnect ? static_cast<HttpMethod>(method)
                                                          : kMethodGet;
}

// "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE" or "CONNECT";
// "GET" for an index outside 0-7.
inline std::string_view HttpMethodName(int method) {
  static constexpr std::string_view kNames[] = {"GET",     "POST",   "HEAD",  "PUT",
                                                "OPTIONS", "DELETE", "TRACE", "CONNECT"};
  return kNames[KnownHttpMethod(method)];
}

}  // namespace velmora
