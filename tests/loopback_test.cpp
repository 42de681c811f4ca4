#include "loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>

#include "http_server.h"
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
  static const std::regex form(
      R"(^http://service\.example/cli/login\?challenge=([A-Za-z0-9_-]{43})&port=([1-9][0-9]*)&state=([A-Za-z0-9_-]{43})$)");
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

  signInRun(std::function<void(const signInAddress&)> browser,
            std::chrono::milliseconds wait = std::chrono::seconds(20)) {
    browserOptions s;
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
  struct reply {
    int status;
    std::string body, type, nosniff;
  };
  std::vector<reply> replies;
  signInRun run([&](const signInAddress& a) {
    const std::string wrongState = a.state.substr(0, 42) + (a.state.back() == 'A' ? "B" : "A");
    for (const std::string& target : std::vector<std::string>{
             "/favicon.ico", "/callback/?code=c&state=" + a.state, "/callback?code=c&state=" + wrongState,
             "/callback?code=c&state=" + a.state + "x", "/callback?code=c", "/callback?state=" + a.state,
             "/callback?code=&state=" + a.state, "/callback?state=bad&state=" + a.state + "&code=c"}) {
      auto r = get(a, target);
      replies.push_back(
          {r->status, r->body, r->get_header_value("Content-Type"), r->get_header_value("X-Content-Type-Options")});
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
  EXPECT_EQ(run.outcome.err().text, "no sign-in from the browser in 300 milliseconds: run tanrel login again");
  EXPECT_FALSE(connectTo(port));
}

TEST(browserLogin, dropsAClientThatNeverFinishesItsHead) {
  std::atomic<long> closedAfterMs{-1};
  signInRun run(
      [&](const signInAddress& a) {
        auto fd = connectTo(a.port);
        ASSERT_TRUE(fd);
        std::string partial = "GET /callback?code=c&state=" + a.state + " HTTP/1.1\r\n";
        ASSERT_GT(platform::sendSome(*fd, partial.data(), partial.size()), 0);
        auto start = std::chrono::steady_clock::now();
        // The server may answer before it closes; what counts is when the connection ends.
        char buf[512];
        while (platform::waitSocket(*fd, false, 20000)) {
          if (platform::receiveSome(*fd, buf, sizeof buf) <= 0) {
            closedAfterMs =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            break;
          }
        }
        platform::closeSocket(*fd);
        get(a, callback(a, "after"));
      },
      std::chrono::seconds(30));
  ASSERT_TRUE(run.outcome);
  EXPECT_EQ(run.outcome->code, "after");
  EXPECT_GE(closedAfterMs, 9000);
  EXPECT_LE(closedAfterMs, 15000);
}

namespace {

// Sends `data`, then reads whatever comes back until the server closes.
std::string sendAndRead(int port, const std::string& data) {
  auto fd = connectTo(port);
  if (!fd) return "no connection";
  platform::sendSome(*fd, data.data(), data.size());
  shutdownSending(*fd);
  std::string answer;
  char buf[4096];
  while (platform::waitSocket(*fd, false, 15000)) {
    auto n = platform::receiveSome(*fd, buf, sizeof buf);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  platform::closeSocket(*fd);
  return answer;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace

// The attacks below take about 15 s here; Wine's sockets, which the Windows build's tests run
// on, take several times as long, and many times that on a busy machine.
#ifdef _WIN32
constexpr auto abuseWait = std::chrono::seconds(600);
#else
constexpr auto abuseWait = std::chrono::seconds(60);
#endif

// Junk, floods, endless heads, other methods and forged states while the sign-in waits: each is
// answered or cut off, memory stays bounded, and the real callback still completes the sign-in.
TEST(browserLogin, holdsUpUnderAbuse) {
  long before = residentKiB();
  size_t endlessHeadSent = 0;
  std::vector<std::string> answers;
  std::mutex mu;
  signInRun run(
      [&](const signInAddress& a) {
        std::vector<std::thread> attackers;
        // A head that never ends: header lines as fast as the server takes them, up to 64 MiB.
        attackers.emplace_back([&] {
          auto fd = connectTo(a.port);
          std::string line = "GET /callback HTTP/1.1\r\n";
          for (int i = 0; i < 400; ++i) line += "X-Junk: " + std::string(150, 'j') + "\r\n";
          size_t sent = 0;
          while (fd && sent < 64u << 20) {
            auto n = platform::sendSome(*fd, line.data(), line.size());
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
          }
          if (fd) platform::closeSocket(*fd);
          endlessHeadSent = sent;
        });
        // Random bytes.
        attackers.emplace_back([&] {
          std::mt19937 rng(7);
          for (int i = 0; i < 100; ++i) {
            std::string junk(4096, '\0');
            for (char& c : junk) c = static_cast<char>(rng());
            sendAndRead(a.port, junk);
          }
        });
        // Thousands of connections that open and close, and more idle ones than are served at once.
        for (int t = 0; t < 6; ++t)
          attackers.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
              if (auto fd = connectTo(a.port)) platform::closeSocket(*fd);
            }
          });
        attackers.emplace_back([&] {
          std::vector<std::optional<platform::socketHandle>> idle;
          for (int i = 0; i < 300; ++i) idle.push_back(connectTo(a.port));
          std::this_thread::sleep_for(std::chrono::seconds(1));
          for (auto fd : idle)
            if (fd) platform::closeSocket(*fd);
        });
        // Other methods, and the right path with forged states.
        attackers.emplace_back([&] {
          const std::string forged = "/callback?code=c&state=" + a.state.substr(1) + "A";
          for (const std::string& request : std::vector<std::string>{
                   "DELETE " + forged + " HTTP/1.1\r\nHost: x\r\n\r\n",
                   "OPTIONS " + forged + " HTTP/1.1\r\nHost: x\r\n\r\n",
                   "BREW /callback?code=c&state=" + a.state + " HTTP/1.1\r\nHost: x\r\n\r\n",
                   "HEAD " + forged + " HTTP/1.1\r\nHost: x\r\n\r\n",
                   "GET /callback?code=c&state= HTTP/1.1\r\nHost: x\r\n\r\n",
                   "GET " + forged + "%00 HTTP/1.1\r\nHost: x\r\n\r\n",
                   "GET /callback?code=c&state=" + a.state + "\r\n\r\n",
               }) {
            std::string answer = sendAndRead(a.port, request);
            std::lock_guard lock(mu);
            answers.push_back(answer.substr(0, answer.find("\r\n")));
          }
        });
        for (auto& t : attackers) t.join();
        get(a, callback(a, "good"));
      },
      abuseWait);
  ASSERT_TRUE(run.outcome) << run.outcome.err().text;
  EXPECT_EQ(run.outcome->code, "good");
  // The server stopped reading the endless head long before 64 MiB: what it took is bounded by
  // its read budget plus the kernel's socket buffers.
  EXPECT_LT(endlessHeadSent, 16u << 20);
  if (!sanitized()) {
    EXPECT_LT(residentKiB() - before, 64 * 1024);
  }
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer);
    EXPECT_TRUE(answer.rfind("HTTP/1.1 4", 0) == 0 || answer.empty());
  }
  EXPECT_EQ(answers.size(), 7u);
}
