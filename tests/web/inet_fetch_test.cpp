/*
 * Tests the request-header helpers, InetFetch and HttpReadFile against local ScriptedServer
 * instances that answer with scripted replies and record each raw request. InetUserAgent picks the
 * agent out of a header block. CompleteInetHeaderBlock appends the lines a caller left out.
 * InetFetch sends the request, returns the body, and writes the completed block, response headers
 * and returned cookies back through pointer arguments. Each test calls first, then reads
 * server.Requests() to check the exact lines that went out and their order.
 */
#include "web/inet_fetch.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/web/http_test_util.h"
#include "web/http_read_file.h"

namespace velmora {
namespace {

using testing::Connection;
using testing::HttpResponse;
using testing::Reply;
using testing::RequestBody;
using testing::RequestLines;
using testing::ScriptedServer;
using testing::TestCertificate;

// Default agent, expected both when the block has no User-Agent line and as the User-Agent line on
// the wire in the HTTPS test.
const Text kInetAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

TEST(InetUserAgentTest, ReadsTheAgentFromTheBlockBeforeCompletion) {
  struct Row {
    Text headers;
    Text agent;
  };
  // The third row shows the value trimmed of spaces on both sides and ended at CR LF.
  const Row rows[] = {
      {"", kInetAgent},
      {"Referer: x", kInetAgent},
      {"User-Agent:  Mine 1.0 \r\nAccept: a", "Mine 1.0"},
      {"Accept: a\r\nUser-Agent: Mine", "Mine"},
      // Case-blind detection, case-sensitive cut: the value after the first ":".
      {"user-agent: Foo", "Foo"},
      {"Accept: a\r\nuser-agent: Foo", "a\r\nuser-agent: Foo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.headers);
    EXPECT_EQ(InetUserAgent(row.headers), row.agent);
  }
}

TEST(InetHeaderBlockTest, CompletesWithExactSearches) {
  struct Row {
    const char* name;
    Text headers;
    int method;
    Text cookies;
    Text block;
  };
  // The first row keeps the caller's Referer and adds no second one; the other rows get "Referer:
  // u" from the third argument. Method 1 alone adds the form Content-Type, and only an exact-case
  // "Content-Type" line would stop it. Cookie text already starting with "Cookie: " is not
  // prefixed again.
  const Row rows[] = {
      {"update check", "Referer: r", 0, "", "Referer: r\r\nAccept: */*\r\nAccept-Language: zh-cn"},
      {"empty", "", 0, "", "Accept: */*\r\nReferer: u\r\nAccept-Language: zh-cn"},
      {"post", "", 1, "",
       "Accept: */*\r\nReferer: u\r\nAccept-Language: zh-cn\r\nContent-Type: "
       "application/x-www-form-urlencoded"},
      {"post, lower-case type not rewritten", "content-type: t", 1, "",
       "content-type: t\r\nAccept: */*\r\nReferer: u\r\nAccept-Language: zh-cn\r\nContent-Type: "
       "application/x-www-form-urlencoded"},
      {"cookies", "", 0, "a=1", "Accept: */*\r\nReferer: u\r\nAccept-Language: zh-cn\r\nCookie: a=1"},
      {"cookie text with its own name", "", 0, "Cookie: a=1",
       "Accept: */*\r\nReferer: u\r\nAccept-Language: zh-cn\r\nCookie: a=1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CompleteInetHeaderBlock(row.headers, row.method, "u", row.cookies), row.block);
  }
}

TEST(InetFetchTest, UpdateDownloadOverHttps) {
  const TestCertificate certificate;
  ScriptedServer secure(Reply(HttpResponse("200 OK", "Set-Cookie: d=1\r\n", "MZ\x90")),
                        &certificate);
  Text headers = "Referer: " + secure.Url("/");
  Text responseHeaders, returned;
  // The updater's path: its percent escapes must reach the server unchanged.
  const Text path = "/%E7%89%88%E6%9C%AC%E6%9B%B4%E6%96%B0.exe?v=A%2F";
  const Bytes body = InetFetch(secure.Url(path), 0, {}, nullptr, &returned, &headers,
                               &responseHeaders, false, nullptr, {}, true,
                               TlsTrust{certificate.caFile()});
  EXPECT_EQ(testing::AsText(body), "MZ\x90");
  // The headers argument is rewritten in place with the completed block; since a Referer was
  // given, only Accept and Accept-Language are appended.
  EXPECT_EQ(headers, "Referer: " + secure.Url("/") + "\r\nAccept: */*\r\nAccept-Language: zh-cn");
  EXPECT_EQ(Left(responseHeaders, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_EQ(returned, "d=1");
  ASSERT_EQ(secure.Requests().size(), 1U);
  // Host comes first, then the agent, then the completed block in its order.
  const std::vector<std::string> expected = {
      "GET " + path + " HTTP/1.1", "Host: 127.0.0.1:" + std::to_string(secure.port()),
      "User-Agent: " + kInetAgent, "Referer: " + secure.Url("/"), "Accept: */*",
      "Accept-Language: zh-cn"};
  EXPECT_EQ(RequestLines(secure.Requests()[0]), expected);
  // The system store does not know the generated authority.
  EXPECT_TRUE(InetFetch(secure.Url("/setup.exe")).empty());
}

// Three requests to one server: a POST with the caller's agent, method 2 sent as HEAD with a
// cookie, and a URL with no path.
TEST(InetFetchTest, BodiesCookiesAndAgentLine) {
  ScriptedServer server(Reply(HttpResponse("200 OK", "Set-Cookie: n=2\r\n", "ok")));
  {
    Bytes postBytes;
    Text cookies;  // passed empty: no Cookie line, but merged
    Text headers = "user-agent: Own";
    // Method 1 posts "p=1", which also comes back in postBytes; the Set-Cookie value is merged
    // into cookies even though it was empty on entry.
    InetFetch(server.Url("/a"), 1, "p=1", &cookies, nullptr, &headers, nullptr, false, &postBytes);
    EXPECT_EQ(testing::AsText(postBytes), "p=1");
    EXPECT_EQ(cookies, "n=2");
  }
  {
    // Cookie text that already carries its name goes out unchanged as the request's last line.
    Text cookies = "Cookie: old=1";
    InetFetch(server.Url("/b"), 2, {}, &cookies);
  }
  // With no path before the query, the request line is "GET / HTTP/1.1".
  InetFetch("http://127.0.0.1:" + std::to_string(server.port()) + "?q=1");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3U);
  const auto first = RequestLines(requests[0]);
  EXPECT_EQ(first[0], "POST /a HTTP/1.1");
  // Index 1 is Host, so index 2 shows the lower-case user-agent line is used as given.
  EXPECT_EQ(first[2], "user-agent: Own");
  EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
  EXPECT_EQ(RequestBody(requests[0]), "p=1");
  const auto second = RequestLines(requests[1]);
  EXPECT_EQ(second[0], "HEAD /b HTTP/1.1");
  EXPECT_EQ(second.back(), "Cookie: old=1");
  EXPECT_EQ(RequestLines(requests[2])[0], "GET / HTTP/1.1");
}

// The plain server sends /up to the HTTPS server with a 302 and sends /hop to the relative /end
// with a 301.
TEST(InetFetchTest, RedirectsStayOnTheirScheme) {
  const TestCertificate certificate;
  ScriptedServer secure(Reply(HttpResponse("200 OK", "", "secure")), &certificate);
  ScriptedServer plain([&secure](Connection& connection) {
    const std::string line = RequestLines(connection.request())[0];
    if (line == "GET /up HTTP/1.1") {
      connection.Send(HttpResponse("302 Found", "Location: " + secure.Url("/") + "\r\n", "r"));
    } else if (line == "GET /hop HTTP/1.1") {
      connection.Send(HttpResponse("301 Moved", "Location: /end\r\n", ""));
    } else {
      connection.Send(HttpResponse("200 OK", "", "end"));
    }
  });
  Text responseHeaders;
  // A redirect refused is the result, its body already skipped by the stack.
  EXPECT_EQ(testing::AsText(InetFetch(plain.Url("/up"), 0, {}, nullptr, nullptr, nullptr,
                                      &responseHeaders)),
            "");
  // The 302 to another scheme is not followed: the body is empty, the 302 headers are reported,
  // and the secure server gets no request.
  EXPECT_EQ(Left(responseHeaders, 18), "HTTP/1.1 302 Found");
  EXPECT_TRUE(secure.Requests().empty());
  // A same-scheme relative redirect is followed through to /end.
  EXPECT_EQ(testing::AsText(InetFetch(plain.Url("/hop"))), "end");
  // With the eighth argument true the 301 is not followed, so the empty 301 body is the result.
  EXPECT_EQ(testing::AsText(InetFetch(plain.Url("/hop"), 0, {}, nullptr, nullptr, nullptr,
                                      nullptr, true)),
            "");
  // Four requests: /up, /hop, /end, and the second /hop.
  EXPECT_EQ(plain.Requests().size(), 4U);
}

TEST(InetFetchTest, OversizedHeadersAndBrokenBodies) {
  ScriptedServer bigHeaders([](Connection& connection) {
    std::string lines = "Set-Cookie: big=1\r\n";
    for (int i = 0; i < 100; ++i) {
      lines += "X-Filler-" + std::to_string(i) + ": " + std::string(50, 'x') + "\r\n";
    }
    connection.Send(HttpResponse("200 OK", lines, "body"));
  });
  ScriptedServer cut(Reply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart"));
  // Both outputs start as "x" so the checks below show they are overwritten, not left as they
  // were.
  Text responseHeaders = "x", returned = "x";
  EXPECT_EQ(testing::AsText(InetFetch(bigHeaders.Url(), 0, {}, nullptr, &returned, nullptr,
                                      &responseHeaders)),
            "body");
  // A hundred filler lines of about 64 bytes each make the header text large; the body still
  // arrives, but the header text and the cookie come back empty.
  EXPECT_EQ(responseHeaders, "");
  EXPECT_EQ(returned, "");
  // Content-Length promises 50 bytes and only "part" arrives, so the body is empty while the
  // status line is still reported.
  EXPECT_TRUE(InetFetch(cut.Url(), 0, {}, nullptr, nullptr, nullptr, &responseHeaders).empty());
  EXPECT_EQ(Left(responseHeaders, 15), "HTTP/1.1 200 OK");
}

// The body is returned even for a 404; the request is HTTP/1.0 with its own agent and only an
// Accept line.
TEST(HttpReadFileTest, PlainHttp10GetWhateverTheStatus) {
  ScriptedServer server(Reply(HttpResponse("404 Not Found", "", "V20190601")));
  EXPECT_EQ(testing::AsText(HttpReadFile(server.Url("/v.txt"))), "V20190601");
  ASSERT_EQ(server.Requests().size(), 1U);
  const std::vector<std::string> expected = {
      "GET /v.txt HTTP/1.0", "Host: 127.0.0.1:" + std::to_string(server.port()),
      "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)", "Accept: */*"};
  EXPECT_EQ(RequestLines(server.Requests()[0]), expected);
}

// HTTPS succeeds only with the test authority passed as TlsTrust. A short body, a refused port and
// an unparsable URL each give an empty result.
TEST(HttpReadFileTest, EmptyOnEveryFailure) {
  const TestCertificate certificate;
  ScriptedServer secure(Reply(HttpResponse("200 OK", "", "V2")), &certificate);
  ScriptedServer cut(Reply("HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nV2019"));
  EXPECT_EQ(testing::AsText(HttpReadFile(secure.Url("/v"), TlsTrust{certificate.caFile()})), "V2");
  EXPECT_TRUE(HttpReadFile(secure.Url("/v")).empty());
  EXPECT_TRUE(HttpReadFile(cut.Url("/v")).empty());
  EXPECT_TRUE(
      HttpReadFile("http://127.0.0.1:" + std::to_string(testing::RefusedPort()) + "/v").empty());
  EXPECT_TRUE(HttpReadFile("nonsense").empty());
}

// One bound for the whole read: a host that keeps every silence short but
// never finishes, or says nothing at all, is given up on once it has passed.
TEST(HttpReadFileTest, GivesUpOnASlowHostOnceTheTimeLimitHasPassed) {
  struct Case {
    const char* name;
    testing::Script script;
  };
  const Case cases[] = {
      {"trickling",
       [](Connection& connection) {
         // A failed Send means the client has gone, so the script stops.
         if (!connection.Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n")) return;
         for (int i = 0; i < 100; ++i) {
           // A hundred bytes at 200 ms apart is twenty seconds of trickle, each pause shorter than
           // the one-second bound.
           if (!connection.Pause(std::chrono::milliseconds(200)) || !connection.Send("x")) return;
         }
       }},
      {"silent", [](Connection& connection) { connection.Idle(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    const auto begun = std::chrono::steady_clock::now();
    // The third argument bounds the whole read at one second, so both scripts end with an empty
    // result.
    EXPECT_TRUE(HttpReadFile(server.Url("/v"), {}, std::chrono::seconds(1)).empty());
    // Twenty seconds of trickle would have been read whole without the bound.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10));
  }
}

}  // namespace
}  // namespace velmora
