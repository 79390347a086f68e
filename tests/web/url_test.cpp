#include "web/url.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct UrlRow {
  Text address;
  Text host;
  Text hostWithPort;
  std::int32_t port;
  Text path;
};

TEST(UrlSplittingTest, SplitsEachRow) {
  const UrlRow rows[] = {
      {"http://a.com/x/y?q=1#f", "a.com", "a.com", 80, "/x/y?q=1#f"},
      {"https://a.com/x", "a.com", "a.com", 443, "/x"},
      // Host only, no closing slash.
      {"https://Example.COM", "example.com", "example.com", 443, "/"},
      {"http://a.com", "a.com", "a.com", 80, "/"},
      // Capitals: host lowered, path kept, secure scheme recognised.
      {"HTTPS://WWW.A.COM/Path/File.TXT", "www.a.com", "www.a.com", 443, "/Path/File.TXT"},
      {"HTTP://A.com/P", "a.com", "a.com", 80, "/P"},
      // Explicit ports, and ports that are not numbers.
      {"http://a.com:8080/x", "a.com", "a.com:8080", 8080, "/x"},
      {"https://a.com:8443", "a.com", "a.com:8443", 8443, "/"},
      {"http://a.com:abc/x", "a.com", "a.com:abc", 0, "/x"},
      {"http://a.com:/x", "a.com", "a.com:", 0, "/x"},
      {"http://a.com:12ab/x", "a.com", "a.com:12ab", 12, "/x"},
      // No scheme: http assumed; the port follows the first five letters.
      {"a.com/x", "a.com", "a.com", 80, "/x"},
      {"A.com", "a.com", "a.com", 80, "/"},
      {"httpsite.com/x", "httpsite.com", "httpsite.com", 443, "/x"},
      {"httpd.com/x", "httpd.com", "httpd.com", 80, "/x"},
      {"HTTPSite.com/x", "httpsite.com", "httpsite.com", 443, "/x"},
      // "http://" later in the text: the host is taken after it.
      {"a.com/r?u=http://b.com/x", "b.com", "b.com", 80, "/x"},
      // A query or fragment right after the host belongs to the host.
      {"http://a.com?q=1", "a.com?q=1", "a.com?q=1", 80, "/"},
      {"http://a.com#top", "a.com#top", "a.com#top", 80, "/"},
      {"http://a.com?q=1/x", "a.com?q=1", "a.com?q=1", 80, "/x"},
      // User information: the user name is the host, the port rarely a number.
      {"http://user:pw@host.com/x", "user", "user:pw@host.com", 0, "/x"},
      {"http://user:8pw@host.com/x", "user", "user:8pw@host.com", 8, "/x"},
      // Another scheme counts as part of a scheme-less address.
      {"ftp://a.com/x", "ftp", "ftp:", 0, "//a.com/x"},
      // Empty host: the path starts inside the scheme prefix.
      {"http:///x", "", "", 80, "///x"},
      {"https:///x", "", "", 443, "///x"},
      // A host that also occurs inside the scheme is found there first.
      {"http://t/x", "t", "t", 80, "//t/x"},
      {"", "", "", 80, "/"},
      // Double-byte host and path bytes pass through untouched.
      {"http://\xC0\xFD.com/\xC2\xB7", "\xC0\xFD.com", "\xC0\xFD.com", 80, "/\xC2\xB7"},
  };
  for (const UrlRow& row : rows) {
    SCOPED_TRACE(testing::Message() << "address '" << row.address << "'");
    EXPECT_EQ(UrlHost(row.address), row.host);
    EXPECT_EQ(UrlHost(row.address, true), row.hostWithPort);
    EXPECT_EQ(UrlPort(row.address), row.port);
    EXPECT_EQ(UrlPath(row.address), row.path);
  }
}

}  // namespace
}  // namespace velmora
