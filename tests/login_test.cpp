#include "login.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <regex>
#include <sstream>

#include "http_server.h"
#include "loopback.h"
#include "test_util.h"

namespace {

const std::string notStarted = "This sign-in was not started by this command. Run tanrel login again.\n";

struct signInAddress {
  std::string challenge, state;
  int port = 0;
};

signInAddress parseAddress(const std::string& address) {
  std::smatch m;
  signInAddress a;
  static const std::regex form(R"(^http://service\.example/cli/login\?challenge=([A-Za-z0-9_-]{43})&port=([1-9][0-9]*)&state=([A-Za-z0-9_-]{43})$)");
  if (std::regex_match(address, m, form)) {
    a.challenge = m[1];
    a.port = std::stoi(m[2]);
    a.state = m[3];
  }
  return a;
}

// Runs browserLogin with `browser` standing in for the user's browser; it gets the sign-in address.
struct signInRun {
  std::ostringstream err;
  result<signIn> outcome = error{"not run"};
  std::thread browserThread;

  signInRun(std::function<void(const signInAddress&)> browser, std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    browserSettings s;
    s.wait = wait;
    s.open = [&, browser](const std::string& address) {
      // The address is on standard error before the browser starts.
      EXPECT_NE(err.str().find(address), std::string::npos);
      auto a = parseAddress(address);
      EXPECT_NE(a.port, 0) << address;
      browserThread = std::thread([browser, a] { browser(a); });
    };
    outcome = browserLogin("http://service.example", err, s);
    if (browserThread.joinable()) browserThread.join();
  }
};

httplib::Result get(const signInAddress& a, const std::string& target) {
  httplib::Client c("127.0.0.1", a.port);
  c.set_connection_timeout(5);
  return c.Get(target.c_str());
}

std::string callback(const signInAddress& a, const std::string& code) {
  return "/callback?code=" + code + "&state=" + a.state;
}

}  // namespace

TEST(browserLogin, returnsTheCodeOfAGoodCallback) {
  std::string page, type;
  signInAddress seen;
  signInRun run([&](const signInAddress& a) {
    seen = a;
    auto r = get(a, callback(a, "the-code"));
    page = r->body;
    type = r->get_header_value("Content-Type");
  });
  ASSERT_TRUE(run.outcome) << run.outcome.err().text;
  EXPECT_EQ(run.outcome->code, "the-code");
  EXPECT_EQ(run.outcome->verifier.size(), 43u);
  EXPECT_EQ(challengeOf(run.outcome->verifier), seen.challenge);
  EXPECT_EQ(page, signedInPage);
  EXPECT_EQ(signedInPage.size(), 262u);
  EXPECT_EQ(type, "text/html; charset=utf-8");
  EXPECT_EQ(run.err.str(), "Opening your browser to sign in:\n  http://service.example/cli/login?challenge=" +
                               seen.challenge + "&port=" + std::to_string(seen.port) + "&state=" + seen.state +
                               "\nIf it does not open, paste the address in it.\n");
}

TEST(browserLogin, answersWrongCallbacksAndKeepsWaiting) {
  struct reply { int status; std::string body, type, nosniff; };
  std::vector<reply> replies;
  signInRun run([&](const signInAddress& a) {
    const std::string wrongState = a.state.substr(0, 42) + (a.state.back() == 'A' ? "B" : "A");
    for (const std::string& target : std::vector<std::string>{
             "/favicon.ico", "/callback/?code=c&state=" + a.state,
          "/callback?code=c&state=" + wrongState, "/callback?code=c&state=" + a.state + "x", "/callback?code=c",
          "/callback?state=" + a.state, "/callback?code=&state=" + a.state,
          "/callback?state=bad&state=" + a.state + "&code=c"}) {
      auto r = get(a, target);
      replies.push_back({r->status, r->body, r->get_header_value("Content-Type"),
                         r->get_header_value("X-Content-Type-Options")});
    }
    // Keys only in a body are not seen; a POST with the keys in its query counts.
    httplib::Client c("127.0.0.1", a.port);
    auto body = c.Post("/callback", "code=c&state=" + a.state, "application/x-www-form-urlencoded");
    replies.push_back({body->status, body->body, body->get_header_value("Content-Type"),
                       body->get_header_value("X-Content-Type-Options")});
    c.Post(("/cal%6cback?state=" + a.state + "&code=first&code=second").c_str(), "", "text/plain");
  });
  ASSERT_TRUE(run.outcome) << run.outcome.err().text;
  EXPECT_EQ(run.outcome->code, "first");
  ASSERT_EQ(replies.size(), 9u);
  for (size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    bool notFound = i < 2;
    EXPECT_EQ(replies[i].status, notFound ? 404 : 400);
    EXPECT_EQ(replies[i].body, notFound ? "404 page not found\n" : notStarted);
    EXPECT_EQ(replies[i].type, "text/plain; charset=utf-8");
    EXPECT_EQ(replies[i].nosniff, "nosniff");
  }
}

TEST(browserLogin, keepsTheFirstOfTwoGoodCodes) {
  std::string second;
  signInRun run([&](const signInAddress& a) {
    get(a, callback(a, "one"));
    if (auto r = get(a, callback(a, "two"))) second = r->body;
  });
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.outcome->code, "one");
  // The second may be answered or find the server closing; it never replaces the first code.
  EXPECT_TRUE(second.empty() || second == signedInPage);
}

TEST(browserLogin, timesOutAndClosesThePort) {
  int port = 0;
  signInRun run([&](const signInAddress& a) { port = a.port; }, std::chrono::milliseconds(300));
  ASSERT_FALSE(run.outcome);
  EXPECT_EQ(run.outcome.err().text, "no sign-in from the browser in 10 minutes: run tanrel login again");
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

TEST(browserLogin, dropsAClientThatNeverFinishesItsHead) {
  std::atomic<long> closedAfterMs{-1};
  signInRun run([&](const signInAddress& a) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(a.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string partial = "GET /callback?code=c&state=" + a.state + " HTTP/1.1\r\n";
    ASSERT_GT(write(fd, partial.data(), partial.size()), 0);
    auto start = std::chrono::steady_clock::now();
    // The server may answer before it closes; what counts is when the connection ends.
    pollfd p{fd, POLLIN, 0};
    char buf[512];
    while (poll(&p, 1, 20000) == 1) {
      if (read(fd, buf, sizeof buf) <= 0) {
        closedAfterMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        break;
      }
    }
    close(fd);
    get(a, callback(a, "after"));
  }, std::chrono::seconds(30));
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.outcome->code, "after");
  EXPECT_GE(closedAfterMs, 9000);
  EXPECT_LE(closedAfterMs, 15000);
}

namespace {

// A token service that records each request body and refuses, so that a login goes no further.
struct recordingService {
  testServer http;
  std::mutex mu;
  std::vector<std::string> bodies;
  recordingService() {
    http.server.Post("/cli/tokens", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      bodies.push_back(req.body);
      res.status = 403;
      res.set_content(R"({"error":"refused for the test"})", "application/json");
    });
    http.start();
  }
};

}  // namespace

TEST(login, sendsTheCodeWithAnEmptyVerifierAndAFreshKey) {
  recordingService svc;
  std::ostringstream out, err;
  int opened = 0;
  loginSettings s;
  s.openBrowser = [&](const std::string&) { ++opened; };
  for (int i = 0; i < 2; ++i) {
    auto r = login({svc.http.base(), "--code", "pasted"}, out, err, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.err().text, "refused for the test");
  }
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(svc.bodies.size(), 2u);
  static const std::regex form(R"(^\{"account":"","code":"pasted","permissionSet":"","publicKey":\{"crv":"P-256","kty":"EC","x":"[A-Za-z0-9_-]{43}","y":"[A-Za-z0-9_-]{43}"\},"verifier":""\}$)");
  EXPECT_TRUE(std::regex_match(svc.bodies[0], form)) << svc.bodies[0];
  EXPECT_NE(svc.bodies[0], svc.bodies[1]);
}

TEST(login, stopsAtTheFirstBadStep) {
  std::ostringstream out, err;
  int opened = 0;
  loginSettings s;
  s.openBrowser = [&](const std::string&) { ++opened; };
  s.browserWait = std::chrono::milliseconds(200);
  struct row { std::vector<std::string> args; std::string want; };
  const row rows[] = {
      {{"bad_org", "--bogus"}, "unknown option --bogus"},
      {{"bad_org"}, "\"bad_org\" is not the name of a Tanrel org"},
      {{"ftp://x"}, "the address must start with https://"},
      // an empty code counts as none: the browser sign-in runs (and times out here)
      {{"http://127.0.0.1:1", "--code="}, "no sign-in from the browser in 10 minutes: run tanrel login again"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    auto got = login(r.args, out, err, s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.err().text, r.want);
  }
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(out.str(), "");
}
