/*
 * Tests login against a local token service that records each request body and answers 403. A
 * loginEnvironment whose places point into a temporary folder and whose openBrowser only counts
 * calls keeps the test off the real home and browser. It checks the body of a pasted-code login,
 * that each run sends a new key, and where bad arguments or folders stop the login.
 */
#include "login.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "http_server.h"
#include "test_util.h"

namespace {

// A token service that records each request body and refuses, so that a login goes no further.
struct recordingService {
  testServer http;
  // Guards bodies, which the server handler fills on its own thread while the test reads it.
  std::mutex mu;
  std::vector<std::string> bodies;
  recordingService() {
    http.server.Post("/cli/tokens", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu);
      bodies.push_back(req.body);
      // The login returns the service's "error" text as its own error, which the tests match.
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
  tempDir home;
  loginEnvironment s;
  s.places = [&]() -> result<loginPlaces> { return loginPlaces{home.path.string(), home / ".aws/config"}; };
  s.openBrowser = [&](const std::string&) { ++opened; };
  // Two runs, so their bodies can be compared: the public key must differ between them.
  for (int i = 0; i < 2; ++i) {
    auto r = login({svc.http.base(), "--code", "pasted"}, out, err, s);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.err().text, "refused for the test");
  }
  // A code passed with --code means the browser is never opened.
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(err.str(), "");
  ASSERT_EQ(svc.bodies.size(), 2u);
  // Keys appear in alphabetical order. The verifier is empty because the code was pasted, and each
  // coordinate has 43 base64url characters.
  static const std::regex form(
      R"(^\{"account":"","code":"pasted","permissionSet":"","publicKey":\{"crv":"P-256","kty":"EC","x":"[A-Za-z0-9_-]{43}","y":"[A-Za-z0-9_-]{43}"\},"verifier":""\}$)");
  EXPECT_TRUE(std::regex_match(svc.bodies[0], form)) << svc.bodies[0];
  EXPECT_NE(svc.bodies[0], svc.bodies[1]);
}

TEST(login, stopsAtTheFirstBadStep) {
  std::ostringstream out, err;
  int opened = 0;
  tempDir home;
  loginEnvironment s;
  s.places = [&]() -> result<loginPlaces> { return loginPlaces{home.path.string(), home / ".aws/config"}; };
  s.openBrowser = [&](const std::string&) { ++opened; };
  // The empty-code row waits for a browser sign-in; 200 ms keeps its timeout short.
  s.browserWait = std::chrono::milliseconds(200);
  struct row {
    std::vector<std::string> args;
    std::string want;
  };
  const row rows[] = {
      {{"bad_org", "--bogus"}, "unknown option --bogus"},
      {{"bad_org"}, "\"bad_org\" is not the name of a Tanrel org"},
      {{"ftp://x"}, "the address must start with https://"},
      // an empty code counts as none: the browser sign-in runs (and times out here)
      {{"http://127.0.0.1:1", "--code="}, "no sign-in from the browser in 200 milliseconds: run tanrel login again"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    auto got = login(r.args, out, err, s);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.err().text, r.want);
  }
  // Only the last row reaches the browser step, so exactly one open is counted.
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(out.str(), "");
}

// A missing home and a config folder that cannot be made end the login before the one-time code
// is spent, with the messages they give later on.
TEST(login, checksItsFoldersBeforeTheSignIn) {
  recordingService svc;
  tempDir dir;
  // "file" is a regular file, so making the AWS config folder beneath it fails with "not a
  // directory".
  writeAllText(dir / "file", "");
  struct row {
    std::vector<std::string> env;
    std::string err;
  };
  const row rows[] = {
      {{homeVariable, configVariable}, "tanrel: " + std::string(noHomeError) + "\n"},
      {{std::string(homeVariable) + "=" + dir.path.string(), std::string(configVariable) + "=" + dir / "settings",
        "AWS_CONFIG_FILE=" + dir / "file/aws/config"},
       "tanrel: mkdir " + dir / "file" + ": not a directory\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.err);
    auto got = runTanrel({"login", svc.http.base(), "--code", "pasted"}, r.env);
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, r.err);
  }
  EXPECT_TRUE(svc.bodies.empty());
}
