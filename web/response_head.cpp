/*
 * Copies the response header text to the caller's variable, runs ResponseCookies on it, and stores
 * that result when `returnedCookies` is passed.
 */
#include "web/response_head.h"

#include "web/cookies.h"

namespace velmora {

void HandOverResponseHead(const Text& head, Text* responseHeaders, Text* cookies,
                          Text* returnedCookies, bool mergeCookies) {
  if (responseHeaders != nullptr) {
    *responseHeaders = head;
  }
  const Text returned = ResponseCookies(head, cookies, mergeCookies);
  if (returnedCookies != nullptr) {
    *returnedCookies = returned;
  }
}

}  // namespace velmora
