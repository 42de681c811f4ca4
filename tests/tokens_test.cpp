/*
 * Tests of the token request. They cover the JSON body it builds, and how requestTokens posts it
 * and turns every answer, status, size limit, redirect, time-out and proxy refusal into a result,
 * plus the libcurl version check. fakeService answers through the test HTTP server and records the
 * request, while rawPeer is a bare socket server for answers that server cannot produce. Keys come
 * from newSessionKey, and outcome flattens each result into one comparable line.
 */
#include "tokens.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>

#include "http_client.h"
#include "http_server.h"
#include "jwe.h"
#include "test_util.h"

namespace {

using json = nlohmann::json;

// A well-formed answer with one profile, used as the baseline and as the base of several bad
// answers.
const std::string goodAnswer = R"({"tanrelOrg":"acme","email":"ann@example.com","region":"eu-west-1","profiles":[
  {"name":"acme-prod-admin","accountId":"123456789012","accountName":"Prod","permissionSet":"Admin",
   "roleArn":"arn:aws:iam::123456789012:role/tanrel-admin","token":"t","expiresAt":"2025-01-31T18:04:00Z"}]})";

struct canned {
  int status;
  std::string body;
};

// Serves one canned answer on /cli/tokens and keeps the request it got.
struct fakeService {
  testServer http;
  std::mutex mu;
  std::string body, contentType, path;

  explicit fakeService(canned answer) {
    // The pattern .* matches any path, so a request to the wrong one is still recorded and the
    // test can compare path. The handler runs on the server thread, hence the lock, which readers
    // take too.
    http.server.Post(".*", [this, answer](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu);
        body = req.body;
        contentType = req.get_header_value("Content-Type");
        path = req.path;
      }
      res.status = answer.status;
      res.set_content(answer.body, "application/json");
    });
    http.start();
  }
};

// A TCP server on 127.0.0.1 that reads one request (head and body) per connection, answers it
// with the same bytes and hangs up: a proxy that lets nothing through, or a service with a status
// line that cpp-httplib would not send. Keeps the last request line it got.
struct rawPeer {
  std::string answer;
  std::optional<platform::socketHandle> listener;
  int port = 0;
  // Set by the destructor; serve notices it at the latest when its 50 ms accept wait ends.
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::string requestLine;
  std::thread thread;

  explicit rawPeer(std::string a) : answer(std::move(a)) {
    auto l = listenLoopback();
    if (!l) {
      ADD_FAILURE() << "cannot listen on 127.0.0.1";
      return;
    }
    listener = l->first;
    port = l->second;
    thread = std::thread([this] { serve(); });
  }
  void serve() {
    while (!stop) {
      auto c = acceptWithin(*listener, 50);
      if (!c) continue;
      std::string got;
      size_t want = std::string::npos;  // the request's whole size, once its head is in
      char buf[4096];
      while (got.size() < want) {
        // Reading stops after 5 seconds of silence, when the peer closes, or once want bytes are
        // in.
        if (!platform::waitSocket(*c, false, 5000)) break;
        auto n = platform::receiveSome(*c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        size_t end = got.find("\r\n\r\n");
        // Once the blank line ending the head is found, want becomes the head plus the declared
        // body. With the blank line at offset 100 and Content-Length: 20, want is 100 + 4 + 20 =
        // 124. The header must be spelled exactly that way and sit inside the head, or the body
        // counts as empty.
        if (want == std::string::npos && end != std::string::npos) {
          size_t length = 0;
          if (size_t at = got.find("Content-Length: "); at != std::string::npos && at < end)
            length = std::stoul(got.substr(at + 16));
          want = end + 4 + length;
        }
      }
      {
        std::lock_guard lock(mu);
        // The first line of whatever arrived, or all of it if no line break came.
        requestLine = got.substr(0, got.find("\r\n"));
      }
      (void)platform::sendSome(*c, answer.data(), answer.size());
      platform::closeSocket(*c);
    }
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  ~rawPeer() {
    stop = true;
    // The thread is joined before the listener closes, because serve keeps using the listener
    // until it sees stop.
    if (thread.joinable()) thread.join();
    if (listener) platform::closeSocket(*listener);
  }
};

// A response with no body that closes the connection, so only the status line matters.
std::string statusOnly(const std::string& statusLine) {
  return statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

ownedKey key() { return std::move(*newSessionKey()); }

// Flattens a result into one line so that rows can compare a single string, e.g. "org=acme email=
// region=eu-west-1 profiles=0" for an answer without email or profiles.
std::string outcome(const result<tokensAnswer>& r) {
  if (!r) return "error: " + r.err().text;
  return "org=" + r->tanrelOrg + " email=" + r->email + " region=" + r->region +
         " profiles=" + std::to_string(r->profiles.size());
}

}  // namespace

TEST(tokenRequestBody, isCompactSortedAndEscaped) {
  std::vector<std::pair<std::string, std::string>> jwk{{"crv", "P-256"}, {"kty", "EC"}, {"x", "X"}, {"y", "Y"}};
  // The body has its keys sorted and no spaces, even when every value is empty.
  EXPECT_EQ(
      tokenRequestBody("", "c", "", jwk, ""),
      R"({"account":"","code":"c","permissionSet":"","publicKey":{"crv":"P-256","kty":"EC","x":"X","y":"Y"},"verifier":""})");
  EXPECT_EQ(tokenRequestBody("dev", "a&b<c>\"\n", "Admin", jwk, "v\u2028\u2029\xff"),
            R"({"account":"dev","code":"a\u0026b\u003cc\u003e\"\n","permissionSet":"Admin",)"
            R"("publicKey":{"crv":"P-256","kty":"EC","x":"X","y":"Y"},"verifier":"v\u2028\u2029)"
            "\xEF\xBF\xBD\"}");
}

TEST(requestTokens, postsTheBodyToTheTokenAddress) {
  fakeService svc({200, goodAnswer});
  ownedKey k = key();
  // The code carries an & so the test can check that it is escaped in what reaches the server.
  auto got = requestTokens(svc.http.base(), "the&code", "verifier", k.get(), "dev", "Admin");
  ASSERT_TRUE(got) << got.err().text;
  auto jwk = *publicJWK(k.get());
  std::lock_guard lock(svc.mu);
  EXPECT_EQ(svc.path, "/cli/tokens");
  EXPECT_EQ(svc.contentType, "application/json");
  EXPECT_EQ(
      svc.body,
      R"({"account":"dev","code":"the\u0026code","permissionSet":"Admin","publicKey":{"crv":"P-256","kty":"EC","x":")" +
          jwk["x"] + R"(","y":")" + jwk["y"] + R"("},"verifier":"verifier"})");
  ASSERT_EQ(got->profiles.size(), 1u);
  const auto& p = got->profiles[0];
  EXPECT_EQ(
      p.name + "|" + p.accountId + "|" + p.accountName + "|" + p.permissionSet + "|" + p.roleArn + "|" + p.token + "|" +
          p.expiresAt,
      "acme-prod-admin|123456789012|Prod|Admin|arn:aws:iam::123456789012:role/tanrel-admin|t|2025-01-31T18:04:00Z");
}

TEST(requestTokens, turnsEveryAnswerIntoOneLine) {
  const std::string unexpected = "error: Tanrel answered something unexpected";
  auto answer = [](std::string org, std::string region) {
    return R"({"tanrelOrg":)" + org + R"(,"region":)" + region + "}";
  };
  struct row {
    std::string name;
    canned reply;
    std::string want;
  };
  // Names are matched without regard to case, and a later duplicate replaces an earlier one.
  // Unknown members are ignored, even when deeply nested, and a null email or profiles reads as
  // empty. Every element of profiles counts, even {"extra":true} and null. A bad org or region, a
  // wrong type, or anything but one JSON object gives the unexpected-answer error. Any status but
  // 200, 201 included, is an error: it uses the error member's text when that is a non-empty
  // string, quoted if it holds control characters, and otherwise the status with its reason
  // phrase.
  const row rows[] = {
      {"good", {200, goodAnswer}, "org=acme email=ann@example.com region=eu-west-1 profiles=1"},
      {"keys in capitals",
       {200, R"({"TANRELORG":"acme","Region":"us-gov-west-1","EMAIL":"a"})"},
       "org=acme email=a region=us-gov-west-1 profiles=0"},
      {"unknown members everywhere",
       {200, R"({"tanrelOrg":"acme","region":"eu-west-1","x":{"y":[1,{"z":null}]},"profiles":[{"extra":true},null]})"},
       "org=acme email= region=eu-west-1 profiles=2"},
      {"later duplicate wins",
       {200, R"({"tanrelOrg":"bad!","tanrelorg":"acme","region":"eu-west-1"})"},
       "org=acme email= region=eu-west-1 profiles=0"},
      {"null profiles and email",
       {200, R"({"tanrelOrg":"acme","region":"eu-west-1","email":null,"profiles":null})"},
       "org=acme email= region=eu-west-1 profiles=0"},
      {"invalid UTF-8 replaced",
       {200, "{\"tanrelOrg\":\"acme\",\"region\":\"eu-west-1\",\"email\":\"a\xff\"}"},
       "org=acme email=a\uFFFD region=eu-west-1 profiles=0"},
      {"org with a capital", {200, answer(R"("Acme")", R"("eu-west-1")")}, unexpected},
      {"org starting with a dash", {200, answer(R"("-acme")", R"("eu-west-1")")}, unexpected},
      {"org of 33 characters", {200, answer("\"" + std::string(33, 'a') + "\"", R"("eu-west-1")")}, unexpected},
      {"region with two digits", {200, answer(R"("acme")", R"("eu-west-12")")}, unexpected},
      {"region with a line break", {200, answer(R"("acme")", R"("eu-west-1\n")")}, unexpected},
      {"region without the first dash", {200, answer(R"("acme")", R"("euwest-1")")}, unexpected},
      {"region a number", {200, answer(R"("acme")", "1")}, unexpected},
      {"profiles an object", {200, R"({"tanrelOrg":"acme","region":"eu-west-1","profiles":{}})"}, unexpected},
      {"profile a string", {200, R"({"tanrelOrg":"acme","region":"eu-west-1","profiles":["x"]})"}, unexpected},
      {"token a number", {200, R"({"tanrelOrg":"acme","region":"eu-west-1","profiles":[{"token":1}]})"}, unexpected},
      {"null answer", {200, "null"}, unexpected},
      {"empty body", {200, ""}, unexpected},
      {"array", {200, "[]"}, unexpected},
      {"trailing text", {200, goodAnswer + " x"}, unexpected},
      {"two values", {200, goodAnswer + goodAnswer}, unexpected},
      {"deep nesting",
       {200,
        R"({"tanrelOrg":"acme","region":"eu-west-1","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}"},
       "org=acme email= region=eu-west-1 profiles=0"},
      {"created is not ok", {201, goodAnswer}, "error: Tanrel answered 201 Created"},
      {"refusal in words", {403, R"({"error":"You have no access to acme."})"}, "error: You have no access to acme."},
      {"refusal with control characters", {403, R"({"error":"bad\u001b[2J"})"}, "error: \"bad\\x1b[2J\""},
      {"html page", {502, "<html>bad gateway</html>"}, "error: Tanrel answered 502 Bad Gateway"},
      {"empty error", {400, R"({"error":""})"}, "error: Tanrel answered 400 Bad Request"},
      {"error not a string", {500, R"({"error":5})"}, "error: Tanrel answered 500 Internal Server Error"},
  };
  // One key serves every row, while each row gets its own server.
  ownedKey k = key();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    fakeService svc(r.reply);
    EXPECT_EQ(outcome(requestTokens(svc.http.base(), "c", "", k.get(), "", "")), r.want);
  }
}

TEST(requestTokens, readsFourMebibytesAndNoMore) {
  const size_t limit = 4 * 1024 * 1024;
  const std::string head = R"({"tanrelOrg":"acme","region":"eu-west-1","pad":")";
  const std::string tail = R"("})";
  // Pads a JSON object to exactly n bytes so that the two cases sit on either side of the 4 MiB
  // limit: exactly limit bytes is accepted, and one byte more is refused.
  auto ofSize = [&](size_t n) { return head + std::string(n - head.size() - tail.size(), 'x') + tail; };
  ownedKey k = key();
  {
    fakeService svc({200, ofSize(limit)});
    EXPECT_EQ(outcome(requestTokens(svc.http.base(), "c", "", k.get(), "", "")),
              "org=acme email= region=eu-west-1 profiles=0");
  }
  {
    fakeService svc({200, ofSize(limit + 1)});
    EXPECT_EQ(outcome(requestTokens(svc.http.base(), "c", "", k.get(), "", "")),
              "error: Tanrel answered something unexpected");
  }
}

TEST(requestTokens, reportsAServiceThatCannotBeReached) {
  ownedKey k = key();
  testServer silent;
  std::atomic<bool> done{false};
  silent.server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
    // Holds the answer back for up to 300 × 10 ms = 3 s, far past the 500 ms time-out. done lets
    // the handler return early once the client has given up.
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    res.set_content("{}", "application/json");
  });
  silent.start();
  auto got = requestTokens(silent.base(), "c", "", k.get(), "", "", std::chrono::milliseconds(500));
  done = true;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.err().text.rfind("cannot reach Tanrel: ", 0), 0u) << got.err().text;
  EXPECT_NE(got.err().text.find("timed out"), std::string::npos) << got.err().text;
  // The error carries a cause alongside its text.
  ASSERT_TRUE(got.err().cause);

  testServer loop;
  // Every answer redirects to the same path plus an x, so the chain never ends and the client must
  // stop following it.
  loop.server.Post(".*",
                   [](const httplib::Request& req, httplib::Response& res) { res.set_redirect(req.path + "x", 307); });
  loop.start();
  got = requestTokens(loop.base(), "c", "", k.get(), "", "");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.err().text.rfind("cannot reach Tanrel: ", 0), 0u) << got.err().text;
}

TEST(requestTokens, followsRedirectsWithTheBody) {
  ownedKey k = key();
  testServer http;
  std::string seen;
  // A 307 keeps the method and body, so the second handler sees the original request's body.
  http.server.Post("/cli/tokens",
                   [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/v2/tokens", 307); });
  http.server.Post("/v2/tokens", [&](const httplib::Request& req, httplib::Response& res) {
    seen = req.body;
    res.set_content(goodAnswer, "application/json");
  });
  http.start();
  auto got = requestTokens(http.base(), "code", "", k.get(), "", "");
  ASSERT_TRUE(got) << got.err().text;
  EXPECT_NE(seen.find(R"("code":"code")"), std::string::npos);
}

// A proxy from HTTPS_PROXY that refuses the tunnel, or grants it and then hangs up, has not let
// the request reach the service: its answer to CONNECT is a transport failure in libcurl's words,
// never the service's status.
TEST(requestTokens, reportsAProxyThatLetsNothingThrough) {
  struct row {
    std::string status, named;
  };
  const row rows[] = {
      {"403 Forbidden", "403"},
      {"502 Bad Gateway", "502"},
      {"200 Connection established", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.status);
    rawPeer proxy(statusOnly("HTTP/1.1 " + r.status));
    ASSERT_NE(proxy.port, 0);
    tempDir home;
    // Both spellings of the proxy variable point at rawPeer. The bare names, with no '=', unset
    // every variable that could send the request around the proxy.
    const std::string via = "http://127.0.0.1:" + std::to_string(proxy.port);
    // The service's address is never connected to: everything goes through the proxy.
    auto got = runTanrel({"login", "https://127.0.0.1:1", "--code", "c"},
                         {"HOME=" + home.path.string(), "XDG_CONFIG_HOME=" + home / "config", "HTTPS_PROXY=" + via,
                          "https_proxy=" + via, "NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy"});
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err.rfind("tanrel: cannot reach Tanrel: ", 0), 0u) << got.err;
    // For the 200 row named is empty, and find of an empty string always matches, so only the
    // prefix is checked there.
    EXPECT_NE(got.err.find(r.named), std::string::npos) << got.err;
    // The proxy was asked for a tunnel to the service's host and port.
    std::lock_guard lock(proxy.mu);
    EXPECT_EQ(proxy.requestLine, "CONNECT 127.0.0.1:1 HTTP/1.1");
  }
}

// The reason phrase is the service's own text: quoted when it holds what a terminal would act on.
TEST(requestTokens, quotesAReasonPhraseThatCannotBePrinted) {
  struct row {
    std::string statusLine, want;
  };
  // The reason phrase arrives raw from rawPeer. Inside the quotes, BEL comes back as \a and ESC as
  // \x1b.
  const row rows[] = {
      {"HTTP/1.1 502 Bad Gateway", "Tanrel answered 502 Bad Gateway"},
      {"HTTP/1.1 418 I\x1b]0;owned\x07", "Tanrel answered 418 \"I\\x1b]0;owned\\a\""},
      {"HTTP/1.1 503 Down\x1b[2J", "Tanrel answered 503 \"Down\\x1b[2J\""},
  };
  ownedKey k = key();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    rawPeer service(statusOnly(r.statusLine));
    auto got = requestTokens(service.base(), "c", "", k.get(), "", "");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.err().text, r.want);
  }
}

// CURLOPT_REDIR_PROTOCOLS_STR came with libcurl 7.85: an older one cannot keep redirects on https.
TEST(postJSON, needsALibcurlThatKeepsRedirectsOnHttps) {
  struct row {
    unsigned version;
    bool ok;
  };
  // The rows straddle 0x075500, the first version accepted, with 0x0754ff as the last one refused.
  for (auto [version, ok] :
       {row{0x075400, false}, row{0x0754ff, false}, row{0x075500, true}, row{0x075801, true}, row{0x080000, true}}) {
    EXPECT_EQ(refusesPlainRedirects(version), ok) << std::hex << version;
  }
}
