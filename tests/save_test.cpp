/*
 * Drives saveProfiles end to end in a fresh temporary home. Each test builds a tokensAnswer of
 * assigned permission sets whose tokens are encrypted to the fixture's session key, saves it, and
 * checks the printed report, the AWS config file, the per-profile token files and their permission
 * bits. The expectations cover several cases: foreign config content is kept byte for byte, stale
 * tanrel profiles and their tokens are retired, and name clashes and foreign profiles are reported
 * rather than written. A failed decryption, read or write leaves config and tokens as they were.
 * Two tests have botocore parse the result.
 */
#include "save.h"

#include <gtest/gtest.h>
#include <signal.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "jwe.h"
#include "platform.h"
#include "test_util.h"
#include "text.h"
#include "token_service.h"

namespace {

// Tokens encrypted in process: jwe_test checks the decryption against jwcrypto's, and a Python
// start per token made these tests slow.
std::string tokenFor(const EVP_PKEY* key, const std::string& plaintext) {
  // publicJWK gives the public half of the key as JSON, and its x and y members are what
  // encryptForKey takes, so the token decrypts only with this same session key.
  auto jwk = publicJWK(key);
  return encryptForKey(jwk->at("x"), jwk->at("y"), plaintext);
}

// Builds one assigned permission set. The role ARN ends in tanrel- plus the lower-cased set name,
// so Admin gives tanrel-admin. The token encrypts jwt-of- plus the profile name, so a test can
// tell which token landed in which file. The default expiry, 19:04:59 at +01:00, appears in
// reports as 18:04 UTC.
tokenProfile assigned(const EVP_PKEY* key, std::string name, std::string account, std::string set,
                      std::string expires = "2025-01-31T19:04:59+01:00") {
  std::string role = "arn:aws:iam::123456789012:role/tanrel-" + lowerCase(set);
  return {name,
          "123456789012",
          std::move(account),
          std::move(set),
          role,
          tokenFor(key, "jwt-of-" + name),
          std::move(expires)};
}

// One test's temporary home and session key. Members are built in declaration order, so home
// exists before places reads its path. The config is .aws/config and the org's tokens sit under
// .aws/tanrel/acme, one <profile>.jwt each.
struct fixture {
  tempDir home;
  loginPlaces places{home.path.string(), home / ".aws/config"};
  ownedKey key = std::move(*newSessionKey());
  std::string config() const { return home / ".aws/config"; }
  std::string tokens() const { return home / ".aws/tanrel/acme"; }
  std::string token(const std::string& name) const { return home / (".aws/tanrel/acme/" + name + ".jwt"); }

  tokensAnswer answer(std::vector<tokenProfile> profiles) {
    return {"acme", "ann.lee@example.com", "eu-west-1", std::move(profiles)};
  }
  // Captures what saveProfiles prints into report even when it fails, so failure tests can check
  // that nothing was printed.
  result<void> save(const tokensAnswer& a, const loginOptions& o, std::string& report) {
    std::ostringstream out;
    auto r = saveProfiles(a, o, key.get(), places, out);
    report = out.str();
    return r;
  }
};

// Names of the entries directly in dir, sorted so that comparisons do not depend on the order
// directory_iterator yields them.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

#ifndef _WIN32
// Files of this process may grow to `bytes` for the life of the object: a longer write fails
// (file too large) instead of ending the process.
struct fileSizeLimit {
  rlimit old{};
  void (*oldHandler)(int) = SIG_DFL;
  // SIGXFSZ is ignored before the limit is lowered: under its default action a write past the
  // limit would kill the process instead of failing with EFBIG. Only the soft limit changes, so
  // the destructor can raise it back to the saved value.
  explicit fileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~fileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
  }
};

#endif

}  // namespace

// The report lists profiles sorted by name, though they are given as prod, dev-admin,
// dev-readonly. Each name is padded to 48 columns, and an empty account name leaves just the
// account ID. 18:04 UTC is the 19:04:59+01:00 expiry converted and cut to minutes; 20:00Z and "not
// a time" neither change it nor fail the save.
TEST(saveProfiles, writesTokensConfigAndReport) {
  fixture f;
  std::string report;
  auto a = f.answer({assigned(f.key.get(), "acme-prod-admin", "Prod", "Admin"),
                     assigned(f.key.get(), "acme-dev-admin", "", "Admin", "2025-01-31T20:00:00Z"),
                     assigned(f.key.get(), "acme-dev-readonly", "Dev", "ReadOnly", "not a time")});
  ASSERT_TRUE(f.save(a, {}, report));
  EXPECT_EQ(report,
            "Signed in to acme as ann.lee@example.com.\n"
            "AWS CLI profiles in " +
                f.config() +
                ", valid until 2025-01-31 18:04 UTC:\n"
                "  acme-dev-admin                                   Admin on 123456789012\n"
                "  acme-dev-readonly                                ReadOnly on Dev (123456789012)\n"
                "  acme-prod-admin                                  Admin on Prod (123456789012)\n"
                "Use one with: aws sts get-caller-identity --profile <profile>\n");
  // The config and each token are 0600, and the folders made for them 0700; kept() masks to the
  // bits the system keeps.
  EXPECT_EQ(modeOf(f.config()), kept(0600u));
  EXPECT_EQ(modeOf(f.tokens()), kept(0700u));
  EXPECT_EQ(modeOf(f.home / ".aws"), kept(0700u));
  EXPECT_EQ(modeOf(f.token("acme-prod-admin")), kept(0600u));
  // A token file holds the decrypted plaintext, not the encrypted token.
  EXPECT_EQ(readAll(f.token("acme-dev-admin")), "jwt-of-acme-dev-admin");
  const std::string config = readAll(f.config());
  // The first section, up to the first blank line, belongs to acme-prod-admin, the first profile
  // in the answer, so sections follow the answer's order rather than the report's sorted order.
  EXPECT_EQ(config.substr(0, config.find("\n\n") + 1),
            "[profile acme-prod-admin]\ntanrel_org = acme\ntanrel_login = tanrel login acme\n"
            "role_arn = arn:aws:iam::123456789012:role/tanrel-admin\nweb_identity_token_file = " +
                f.token("acme-prod-admin") + "\nrole_session_name = ann.lee@example.com\nregion = eu-west-1\n");
}

// A config that was there before keeps its mode (0640 here) and its CRLF lines, and tanrel's
// sections follow after a blank line written with a bare LF.
TEST(saveProfiles, keepsForeignProfilesAndModeAndRetiresStaleOnes) {
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  writeAllText(f.config(), "[default]\r\nregion = us-east-1\r\n");
  std::filesystem::permissions(f.config(), std::filesystem::perms(0640));
  ASSERT_TRUE(
      f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin"), assigned(f.key.get(), "acme-b", "B", "Admin")}),
             {}, report));
  ASSERT_TRUE(std::filesystem::exists(f.token("acme-b")));
  // acme-b is no longer assigned: its section and its token file go
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin", "")}), {}, report));
  EXPECT_EQ(modeOf(f.config()), kept(0640u));
  EXPECT_FALSE(std::filesystem::exists(f.token("acme-b")));
  const std::string config = readAll(f.config());
  EXPECT_EQ(config.rfind("[default]\r\nregion = us-east-1\r\n\n[profile acme-a]\n", 0), 0u) << config;
  EXPECT_EQ(config.find("acme-b"), std::string::npos);
  // With one profile the closing line becomes "Use it with" and names it. acme-a (6 characters)
  // plus 42 spaces fills the 48-column field, and the empty expiry drops the valid-until clause.
  EXPECT_EQ(report, "Signed in to acme as ann.lee@example.com.\nAWS CLI profiles in " + f.config() + ":\n  acme-a" +
                        std::string(42, ' ') +
                        " Admin on A (123456789012)\n"
                        "Use it with: aws sts get-caller-identity --profile acme-a\n");
}

TEST(saveProfiles, reportsSkippedProfiles) {
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  const std::string mine = "[profile prod]\nregion = us-east-1\n";
  writeAllText(f.config(), mine);
  // With account Prod and profile prod, the Prod assignment would be named prod, which clashes
  // with the user's own section. That section is left byte for byte and only reported.
  loginOptions o;
  o.account = "Prod";
  o.profile = "prod";
  const std::string longName(50, 'l');
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-prod-admin", "Prod", "Admin")}), o, report));
  EXPECT_EQ(report,
            "Signed in to acme as ann.lee@example.com.\nNo profile written.\n"
            "Not written: a profile prod already exists and was not written by tanrel.\n");
  EXPECT_EQ(readAll(f.config()), mine);
  EXPECT_FALSE(std::filesystem::exists(f.token("prod")));  // no token without its profile

  // Resetting o drops account and profile. The prefix x makes the 50-character name x- plus it, 52
  // characters, wider than the 48-column field, so a single space separates it from its
  // description.
  o = {};
  o.prefix = "x";
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), longName, "Prod", "Admin")}), o, report));
  EXPECT_NE(report.find("  x-" + longName + " Admin on Prod"), std::string::npos) << report;
}

// Two permission sets that --prefix gives one name: the first is written, with its own token; the
// other is reported and has no token file; botocore reads the config.
TEST(saveProfiles, writesOneSectionPerName) {
  REQUIRE_PYTHON_MODULE("botocore");
  fixture f;
  std::string report;
  loginOptions o;
  o.prefix = "work";
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-prod-admin", "Acme Prod", "Admin"),
                               assigned(f.key.get(), "prod-admin", "Prod", "ReadOnly")}),
                     o, report));
  EXPECT_EQ(report, "Signed in to acme as ann.lee@example.com.\nAWS CLI profiles in " + f.config() +
                        ", valid until 2025-01-31 18:04 UTC:\n  work-prod-admin" + std::string(33, ' ') +
                        " Admin on Acme Prod (123456789012)\n"
                        "Use it with: aws sts get-caller-identity --profile work-prod-admin\n"
                        "Not written: profile work-prod-admin for ReadOnly on Prod (123456789012) has the same name "
                        "as the one for Admin on Acme Prod (123456789012).\n");
  EXPECT_EQ(readAll(f.tokens() + "/work-prod-admin.jwt"), "jwt-of-acme-prod-admin");
  // Exactly one token file: the losing assignment's token is not written under the shared name.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.tokens()), {}), 1);
  const std::string config = readAll(f.config());
  // find and rfind agree only when the section header appears once.
  EXPECT_EQ(config.find("[profile work-prod-admin]"), config.rfind("[profile work-prod-admin]")) << config;
  // botocore's loader must parse the file and give the winner's role ARN, tanrel-admin, rather
  // than the ReadOnly one.
  auto r = runShell(
      "/usr/bin/python3 -c 'import botocore.configloader as c, sys; "
      "print(c.load_config(sys.argv[1])[\"profiles\"][\"work-prod-admin\"][\"role_arn\"])' '" +
      hostPath(f.config()) + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "arn:aws:iam::123456789012:role/tanrel-admin\n");
}

// A token that fails to decrypt fails the whole save before anything is written. acme-a comes
// first and decrypts, yet neither its token nor the tanrel folder appears, and nothing is printed.
TEST(saveProfiles, leavesTheConfigAloneOnFailure) {
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  writeAllText(f.config(), "[default]\n");
  auto bad = assigned(f.key.get(), "acme-b", "B", "Admin");
  // Encrypted to a fresh key, so the fixture's key cannot decrypt it.
  bad.token = tokenFor(std::move(*newSessionKey()).get(), "other key");
  auto r = f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin"), bad}), {}, report);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text, "the token cannot be decrypted with this command's key");
  EXPECT_EQ(readAll(f.config()), "[default]\n");
  EXPECT_FALSE(std::filesystem::exists(f.home / ".aws/tanrel"));  // not even the good token before it
  EXPECT_EQ(report, "");

  // A config that cannot be read ends the login with the platform's error.
  std::filesystem::remove(f.config());
  std::filesystem::create_directory(f.config());
  r = f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin")}), {}, report);
  ASSERT_FALSE(r);
#ifdef _WIN32
  EXPECT_EQ(r.err().text, "open " + f.config() + ": access denied");  // what Windows says of a folder
#else
  EXPECT_EQ(r.err().text, "read " + f.config() + ": is a directory");
#endif
}

// A config that cannot be replaced leaves no token file behind that it does not name, and the
// token files that were there already as they were.
TEST(saveProfiles, leavesNoNewTokenWhenTheConfigCannotBeReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no file size limit with which to make the config's write fail";
#else
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.tokens());
  writeAllText(f.config(), "[default]\n");
  // acme-a.jwt already holds "older", so the test can see that an existing token is not replaced
  // when the config write fails.
  writeAllText(f.tokens() + "/acme-a.jwt", "older");
  auto a = f.answer({assigned(f.key.get(), "acme-a", "A", "Admin"), assigned(f.key.get(), "acme-b", "B", "Admin")});
  result<void> r;
  {
    fileSizeLimit small(64);  // a token fits, the config does not
    r = f.save(a, {}, report);
  }
  // The limit is lifted when the scope above ends. The config is unchanged, acme-a.jwt still reads
  // older, and acme-b.jwt, new in this save, is gone.
  ASSERT_FALSE(r);
  EXPECT_NE(r.err().text.find(": file too large"), std::string::npos) << r.err().text;
  EXPECT_EQ(readAll(f.config()), "[default]\n");
  EXPECT_EQ(readAll(f.tokens() + "/acme-a.jwt"), "older");
  EXPECT_EQ(namesIn(f.tokens()), std::vector<std::string>{"acme-a.jwt"});

  // Without the limit the same answer saves, so the failed run left nothing in the way.
  ASSERT_TRUE(f.save(a, {}, report));
  EXPECT_EQ(readAll(f.tokens() + "/acme-a.jwt"), "jwt-of-acme-a");
  EXPECT_EQ(readAll(f.tokens() + "/acme-b.jwt"), "jwt-of-acme-b");

  // The token folders it made for them go too.
  fixture g;
  std::filesystem::create_directories(g.home / ".aws");
  writeAllText(g.config(), "[default]\n");
  a = g.answer({assigned(g.key.get(), "acme-a", "A", "Admin")});
  {
    fileSizeLimit small(64);
    r = g.save(a, {}, report);
  }
  ASSERT_FALSE(r);
  // Only config remains in .aws: the tanrel folders made for the token went with it.
  EXPECT_EQ(namesIn(g.home / ".aws"), std::vector<std::string>{"config"});
#endif
}

TEST(saveProfiles, writesNothingWhileAnotherRunKeepsTheLock) {
  fixture f;
  std::filesystem::create_directories(f.home / ".aws");
  // Takes the lock another run would hold. With this lockWait the error reports giving up after
  // the second duration, 100 ms, and the waiting notice goes once to tell.
  auto other = platform::tryLockFile(f.home / ".aws/.config.tanrel-lock");
  ASSERT_TRUE(other && other->held());
  std::ostringstream out, tell;
  auto r = saveProfiles(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin")}), {}, f.key.get(), f.places, out,
                        lockWait{std::chrono::milliseconds(0), std::chrono::milliseconds(100), &tell});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text, "gave up after 100 milliseconds waiting for another tanrel writing " + f.config());
  EXPECT_EQ(tell.str(), "Waiting for another tanrel to finish writing " + f.config() + "\n");
  // Only the other run's lock file is in .aws, so nothing was created while waiting, and the
  // report stream stays empty.
  EXPECT_EQ(namesIn(f.home / ".aws"), std::vector<std::string>{".config.tanrel-lock"});  // the other run's
  EXPECT_EQ(out.str(), "");
}

TEST(saveProfiles, followsAwsConfigFile) {
  fixture f;
  std::string report;
  const std::string elsewhere = f.home / "elsewhere/deeper/config";
  // places.config points elsewhere: the config goes there with its missing parent folders made
  // 0700. The token stays under home's .aws/tanrel, and no .aws/config is created.
  f.places.config = elsewhere;
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin")}), {}, report));
  EXPECT_EQ(modeOf(f.home / "elsewhere/deeper"), kept(0700u));
  EXPECT_NE(readAll(elsewhere).find("web_identity_token_file = " + f.token("acme-a")), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(f.config()));
}

// The AWS SDK's own parser reads what the merge wrote, foreign profiles included.
TEST(saveProfiles, writesWhatBotocoreReads) {
  REQUIRE_PYTHON_MODULE("botocore");
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  // The foreign content mixes a comment, default, a role profile and an sso-session section. After
  // the merge it must still be the file's exact prefix, and botocore must see default and work
  // unchanged.
  const std::string foreign =
      "# my settings\n[default]\nregion = us-east-1\noutput = json\n\n[profile work]\nsource_profile = default\n"
      "role_arn = arn:aws:iam::999999999999:role/mine\n\n[sso-session corp]\nsso_region = eu-west-1\n";
  writeAllText(f.config(), foreign);
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-prod-admin", "Prod", "Admin"),
                               assigned(f.key.get(), "acme-dev-readonly", "Dev", "ReadOnly")}),
                     {}, report));
  auto r = runShell(
      "/usr/bin/python3 -c 'import botocore.configloader as c, json, sys; "
      "print(json.dumps(c.load_config(sys.argv[1])[\"profiles\"], sort_keys=True))' '" +
      hostPath(f.config()) + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  auto profiles = nlohmann::json::parse(r.out);
  // Each tanrel profile, as botocore reads it, carries the role ARN, the token file path, the
  // session name from the email, the region and tanrel_org.
  for (const char* name : {"acme-prod-admin", "acme-dev-readonly"}) {
    SCOPED_TRACE(name);
    const auto& p = profiles.at(name);
    std::string set = std::string(name) == "acme-prod-admin" ? "admin" : "readonly";
    EXPECT_EQ(p.at("role_arn"), "arn:aws:iam::123456789012:role/tanrel-" + set);
    EXPECT_EQ(p.at("web_identity_token_file"), f.token(name));
    EXPECT_EQ(p.at("role_session_name"), "ann.lee@example.com");
    EXPECT_EQ(p.at("region"), "eu-west-1");
    EXPECT_EQ(p.at("tanrel_org"), "acme");
  }
  EXPECT_EQ(profiles.at("default").dump(), R"({"output":"json","region":"us-east-1"})");
  EXPECT_EQ(profiles.at("work").dump(),
            R"({"role_arn":"arn:aws:iam::999999999999:role/mine","source_profile":"default"})");
  EXPECT_EQ(readAll(f.config()).rfind(foreign, 0), 0u);
}
