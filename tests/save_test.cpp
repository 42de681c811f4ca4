#include "save.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "jwe.h"
#include "test_util.h"
#include "text.h"

namespace {

tokenProfile assigned(const EVP_PKEY* key, std::string name, std::string account, std::string set,
                      std::string expires = "2025-01-31T19:04:59+01:00") {
  std::string role = "arn:aws:iam::123456789012:role/tanrel-" + lowerCase(set);
  return {name, "123456789012", std::move(account), std::move(set), role,
          jwcryptoToken(key, "jwt-of-" + name), std::move(expires)};
}

struct fixture {
  tempDir home;
  loginPlaces places{home.path.string(), home / ".aws/config"};
  sessionKey key = std::move(*newSessionKey());
  std::string config() const { return home / ".aws/config"; }
  std::string tokens() const { return home / ".aws/tanrel/acme"; }
  std::string token(const std::string& name) const { return home / (".aws/tanrel/acme/" + name + ".jwt"); }

  tokensAnswer answer(std::vector<tokenProfile> profiles) {
    return {"acme", "ann.lee@example.com", "eu-west-1", std::move(profiles)};
  }
  result<void> save(const tokensAnswer& a, const loginOptions& o, std::string& report) {
    std::ostringstream out;
    auto r = saveProfiles(a, o, key.get(), places, out);
    report = out.str();
    return r;
  }
};

}  // namespace

TEST(saveProfiles, writesTokensConfigAndReport) {
  fixture f;
  std::string report;
  auto a = f.answer({assigned(f.key.get(), "acme-prod-admin", "Prod", "Admin"),
                     assigned(f.key.get(), "acme-dev-admin", "", "Admin", "2025-01-31T20:00:00Z"),
                     assigned(f.key.get(), "acme-dev-readonly", "Dev", "ReadOnly", "not a time")});
  ASSERT_TRUE(f.save(a, {}, report));
  EXPECT_EQ(report,
            "Signed in to acme as ann.lee@example.com.\n"
            "AWS CLI profiles in " + f.config() + ", valid until 2025-01-31 18:04 UTC:\n"
            "  acme-dev-admin                                   Admin on 123456789012\n"
            "  acme-dev-readonly                                ReadOnly on Dev (123456789012)\n"
            "  acme-prod-admin                                  Admin on Prod (123456789012)\n"
            "Use one with: aws sts get-caller-identity --profile <profile>\n");
  EXPECT_EQ(modeOf(f.config()), kept(0600u));
  EXPECT_EQ(modeOf(f.tokens()), kept(0700u));
  EXPECT_EQ(modeOf(f.home / ".aws"), kept(0700u));
  EXPECT_EQ(modeOf(f.token("acme-prod-admin")), kept(0600u));
  EXPECT_EQ(readAll(f.token("acme-dev-admin")), "jwt-of-acme-dev-admin");
  const std::string config = readAll(f.config());
  EXPECT_EQ(config.substr(0, config.find("\n\n") + 1),
            "[profile acme-prod-admin]\ntanrel_org = acme\ntanrel_login = tanrel login acme\n"
            "role_arn = arn:aws:iam::123456789012:role/tanrel-admin\nweb_identity_token_file = " +
                f.token("acme-prod-admin") + "\nrole_session_name = ann.lee@example.com\nregion = eu-west-1\n");
}

TEST(saveProfiles, keepsForeignProfilesAndModeAndRetiresStaleOnes) {
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  writeAllText(f.config(), "[default]\r\nregion = us-east-1\r\n");
  std::filesystem::permissions(f.config(), std::filesystem::perms(0640));
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin"), assigned(f.key.get(), "acme-b", "B", "Admin")}),
                     {}, report));
  ASSERT_TRUE(std::filesystem::exists(f.token("acme-b")));
  // acme-b is no longer assigned: its section and its token file go
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin", "")}), {}, report));
  EXPECT_EQ(modeOf(f.config()), kept(0640u));
  EXPECT_FALSE(std::filesystem::exists(f.token("acme-b")));
  const std::string config = readAll(f.config());
  EXPECT_EQ(config.rfind("[default]\r\nregion = us-east-1\r\n\n[profile acme-a]\n", 0), 0u) << config;
  EXPECT_EQ(config.find("acme-b"), std::string::npos);
  EXPECT_EQ(report, "Signed in to acme as ann.lee@example.com.\nAWS CLI profiles in " + f.config() +
                        ":\n  acme-a" + std::string(42, ' ') + " Admin on A (123456789012)\n"
                        "Use it with: aws sts get-caller-identity --profile acme-a\n");
}

TEST(saveProfiles, reportsSkippedProfiles) {
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  const std::string mine = "[profile prod]\nregion = us-east-1\n";
  writeAllText(f.config(), mine);
  loginOptions o;
  o.account = "Prod";
  o.profile = "prod";
  const std::string longName(50, 'l');
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-prod-admin", "Prod", "Admin")}), o, report));
  EXPECT_EQ(report, "Signed in to acme as ann.lee@example.com.\nNo profile written.\n"
                    "Not written: a profile prod already exists and was not written by tanrel.\n");
  EXPECT_EQ(readAll(f.config()), mine);
  EXPECT_EQ(readAll(f.token("prod")), "jwt-of-acme-prod-admin");  // written all the same

  o = {};
  o.prefix = "x";
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), longName, "Prod", "Admin")}), o, report));
  EXPECT_NE(report.find("  x-" + longName + " Admin on Prod"), std::string::npos) << report;
}

TEST(saveProfiles, leavesTheConfigAloneOnFailure) {
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  writeAllText(f.config(), "[default]\n");
  auto bad = assigned(f.key.get(), "acme-b", "B", "Admin");
  bad.Token = jwcryptoToken(std::move(*newSessionKey()).get(), "other key");
  auto r = f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin"), bad}), {}, report);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text, "the token cannot be decrypted with this command's key");
  EXPECT_EQ(readAll(f.config()), "[default]\n");
  EXPECT_TRUE(std::filesystem::exists(f.token("acme-a")));
  EXPECT_EQ(report, "");

  // A config that cannot be read ends the login with the platform's error.
  std::filesystem::remove(f.config());
  std::filesystem::create_directory(f.config());
  r = f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin")}), {}, report);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.err().text, "read " + f.config() + ": is a directory");
}

TEST(saveProfiles, followsAwsConfigFile) {
  fixture f;
  std::string report;
  const std::string elsewhere = f.home / "elsewhere/deeper/config";
  f.places.config = elsewhere;
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-a", "A", "Admin")}), {}, report));
  EXPECT_EQ(modeOf(f.home / "elsewhere/deeper"), kept(0700u));
  EXPECT_NE(readAll(elsewhere).find("web_identity_token_file = " + f.token("acme-a")), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(f.config()));
}

// The AWS SDK's own parser reads what the merge wrote, foreign profiles included.
TEST(saveProfiles, writesWhatBotocoreReads) {
  fixture f;
  std::string report;
  std::filesystem::create_directories(f.home / ".aws");
  const std::string foreign =
      "# my settings\n[default]\nregion = us-east-1\noutput = json\n\n[profile work]\nsource_profile = default\n"
      "role_arn = arn:aws:iam::999999999999:role/mine\n\n[sso-session corp]\nsso_region = eu-west-1\n";
  writeAllText(f.config(), foreign);
  ASSERT_TRUE(f.save(f.answer({assigned(f.key.get(), "acme-prod-admin", "Prod", "Admin"),
                               assigned(f.key.get(), "acme-dev-readonly", "Dev", "ReadOnly")}),
                     {}, report));
  auto r = runShell("/usr/bin/python3 -c 'import botocore.configloader as c, json, sys; "
                    "print(json.dumps(c.load_config(sys.argv[1])[\"profiles\"], sort_keys=True))' '" + hostPath(f.config()) + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  auto profiles = nlohmann::json::parse(r.out);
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
  EXPECT_EQ(profiles.at("work").dump(), R"({"role_arn":"arn:aws:iam::999999999999:role/mine","source_profile":"default"})");
  EXPECT_EQ(readAll(f.config()).rfind(foreign, 0), 0u);
}
