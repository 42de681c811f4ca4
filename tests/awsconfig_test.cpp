#include "awsconfig.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

#include <random>

#include "test_util.h"
#include "text.h"

namespace {

// A token folder as this system writes it; the fixtures name it in the POSIX form.
const std::string sep(1, platform::separator());
const std::string tokenDir = platform::joinPath({sep == "/" ? "/home/u" : "C:\\Users\\u", ".aws", "tanrel", "acme"});

awsProfile profile(const std::string& name, const std::string& account = "111111111111",
                   const std::string& login = "tanrel login acme") {
  return {name, "acme", "arn:aws:iam::" + account + ":role/tanrel-admin", tokenDir + sep + name + ".jwt", "ann",
          "eu-west-1", login};
}

std::string fixture(const std::string& name) {
  std::string text = readAll(TANREL_SOURCE_DIR "/tests/fixtures/" + name);
  const std::string posix = "/home/u/.aws/tanrel/acme/";
  for (size_t at = text.find(posix); at != std::string::npos; at = text.find(posix, at + 1))
    text.replace(at, posix.size(), tokenDir + sep);
  return text;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const auto& s : v) out += s + ";";
  return out;
}

}  // namespace

TEST(awsProfile, rendersSevenLines) {
  EXPECT_EQ(profile("p").section(),
            "[profile p]\ntanrel_org = acme\ntanrel_login = tanrel login acme\n"
            "role_arn = arn:aws:iam::111111111111:role/tanrel-admin\n"
            "web_identity_token_file = " + tokenDir + sep + "p.jwt\nrole_session_name = ann\nregion = eu-west-1\n");
}

TEST(sectionName, readsHeaderLines) {
  struct row { std::string_view block, name; };
  for (auto [block, name] : {row{"[default]\nx=1\n", "default"}, row{"[profile acme-prod-admin]\r\n", "acme-prod-admin"},
                             row{" [ profile   ops admin ] \n", "ops admin"}, row{"[sso-session corp]", "sso-session corp"},
                             row{"[profileops]", "profileops"}, row{"[profile x] ; note\n", ""},
                             row{"; comment\n[a]\n", ""}, row{"[]\n", ""}}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(sectionName(block), name);
  }
}

TEST(value, findsTheFirstSettingOfAKey) {
  const std::string_view block = "[profile a]\n; tanrel_org = x\n tanrel_org =  acme \r\ntanrel_org = b\nk = a=b\n";
  EXPECT_EQ(value(block, "tanrel_org"), "acme");
  EXPECT_EQ(value(block, "k"), "a=b");
  EXPECT_EQ(value(block, "TANREL_ORG"), "");
  EXPECT_EQ(value(block, "missing"), "");
}

TEST(mergeConfig, producesTheWorkedExample) {
  auto r = mergeConfig(fixture("worked_example.ini"), "acme", "tanrel login acme",
                       {profile("acme-prod-admin"), profile("acme-dev-admin", "222222222222"),
                        profile("acme-test-admin", "333333333333")});
  EXPECT_EQ(r.merged, fixture("worked_example_merged.ini"));
  EXPECT_EQ(joined(r.skipped), "acme-test-admin;");
  auto removed = removedTokens(fixture("worked_example.ini"), r.merged, tokenDir);
  EXPECT_EQ(std::vector<std::string>(removed.begin(), removed.end()),
            std::vector<std::string>{tokenDir + sep + "acme-old-reader.jwt"});
}

TEST(mergeConfig, keepsForeignBytesAndPlacesNewSections) {
  const std::string p = profile("p").section();
  const std::string q = profile("q").section();
  const std::string pq = p + "\n" + q;
  struct row {
    std::string name, existing;
    std::vector<awsProfile> profiles;
    std::string merged, skipped, login = "tanrel login acme";
  };
  const row rows[] = {
      {"empty", "", {profile("p"), profile("q")}, pq, ""},
      {"no final line feed", "[a]\nx = 1", {profile("p")}, "[a]\nx = 1\n\n" + p, ""},
      {"trailing blank lines", "[a]\n\n\n\n", {profile("p")}, "[a]\n\n" + p, ""},
      {"CR LF kept, final LF only removed", "[a]\r\nx = 1\r\n", {profile("p")}, "[a]\r\nx = 1\r\n\n" + p, ""},
      {"text before the first header", "# mine\n\n[a]\n", {profile("p")}, "# mine\n\n[a]\n\n" + p, ""},
      {"comment above a dropped header goes with the block before",
       "[a]\n; about p\n" + p, {profile("q")}, "[a]\n; about p\n\n" + q, ""},
      {"a header with text after it is no header", "[a]\n[profile p] ; note\nregion = x\n",
       {profile("p")}, "[a]\n[profile p] ; note\nregion = x\n\n" + p, ""},
      {"lines before any header form a block of their own", "[profile p] ; note\ntanrel_org = acme\n",
       {profile("p")}, p, ""},
      {"foreign section of a new name skips it", "[profile p]\nregion = us-east-1\n", {profile("p"), profile("q")},
       "[profile p]\nregion = us-east-1\n\n" + q, "p;"},
      {"other org of a new name skips it", "[profile p]\ntanrel_org = other\n", {profile("p")},
       "[profile p]\ntanrel_org = other\n", "p;"},
      {"duplicates judged one by one", "[p]\nregion = x\n" + p, {profile("p")}, "[p]\nregion = x\n", "p;"},
      {"everything replaced", p + "\n" + q, {profile("q"), profile("p")}, q + "\n" + p, ""},
      {"nothing left", p, {}, "", ""},
      {"narrower run keeps the wider run's sections",
       p, {profile("q", "111111111111", "tanrel login acme/dev")},
       p + "\n" + profile("q", "111111111111", "tanrel login acme/dev").section(), "", "tanrel login acme/dev"},
      {"no tanrel_login counts as the plain login", "[profile old]\ntanrel_org = acme\n", {profile("p")}, p, ""},
      {"no tanrel_login kept by a narrower run", "[profile old]\ntanrel_org = acme\n",
       {profile("p", "1", "tanrel login acme/prod")},
       "[profile old]\ntanrel_org = acme\n\n" + profile("p", "1", "tanrel login acme/prod").section(), "",
       "tanrel login acme/prod"},
      {"binary bytes kept", std::string("\0\xff[x\n", 5), {profile("p")}, std::string("\0\xff[x\n\n", 6) + p, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = mergeConfig(r.existing, "acme", r.login, r.profiles);
    EXPECT_EQ(got.merged, r.merged);
    EXPECT_EQ(joined(got.skipped), r.skipped);
  }
}

TEST(removedTokens, offersOnlyOwnUnnamedTokenFiles) {
  auto section = [](const std::string& name, const std::string& file) {
    return "[profile " + name + "]\nweb_identity_token_file = " + file + "\n";
  };
  auto in = [](const std::string& rest) { return tokenDir + sep + rest; };
  const std::string before = section("a", in("a.jwt")) + section("b", in("b.txt")) + section("c", "/etc/c.jwt") +
                             section("d", in("sub" + sep + ".." + sep + "d.jwt")) + section("e", in("e.jwt")) +
                             section("f", in("f.jwt")) + section("g", in(".." + sep + "acme" + sep + "g.jwt"));
  // f stays named, by a foreign section
  const std::string after = section("x", in("f.jwt"));
  auto removed = removedTokens(before, after, tokenDir);
  EXPECT_EQ(std::vector<std::string>(removed.begin(), removed.end()), (std::vector<std::string>{in("a.jwt"), in("e.jwt")}));
}

// Random configs: whatever the merge keeps is byte-identical, and merging twice equals once.
TEST(mergeConfig, keepsBlocksByteForByteAndIsIdempotent) {
  std::mt19937 rng(20261215);
  const std::vector<std::string> lines = {
      "[default]", "[profile p]", "[profile q]", " [ profile r ] ", "[profile p] ; x", "tanrel_org = acme",
      "tanrel_org = other", "tanrel_login = tanrel login acme", "tanrel_login = tanrel login acme/dev", "region = x",
      "; comment", "", "  ", "key=value=more", "\xff\xfe", "[sso-session s]", "web_identity_token_file = " + tokenDir + sep + "z.jwt"};
  const std::vector<std::string> endings = {"\n", "\r\n", "\r\r\n"};
  for (int round = 0; round < 2000; ++round) {
    std::string existing;
    int n = static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) existing += lines[rng() % lines.size()] + endings[rng() % endings.size()];
    if (rng() % 3 == 0 && !existing.empty()) existing.pop_back();
    std::vector<awsProfile> profiles;
    for (const char* name : {"p", "q", "s"})
      if (rng() % 2) profiles.push_back(profile(name));
    SCOPED_TRACE(existing);

    auto once = mergeConfig(existing, "acme", "tanrel login acme", profiles);
    auto twice = mergeConfig(once.merged, "acme", "tanrel login acme", profiles);
    EXPECT_EQ(twice.merged, once.merged);

    // Every kept block appears whole, in order; the joined blocks give back the text.
    std::string rejoined;
    for (auto b : splitSections(existing)) rejoined += b;
    ASSERT_EQ(rejoined, existing);
    size_t at = 0;
    for (auto b : splitSections(existing)) {
      bool mine = ownedBy(b, "acme");
      if (mine) continue;
      std::string_view body = b;
      // the kept text's final line feeds may be replaced
      while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
      size_t found = once.merged.find(body, at);
      ASSERT_NE(found, std::string::npos) << "lost block: " << b;
      at = found + body.size();
    }
  }
}

// The section name is read without the pattern's capture group; both must agree on any line.
TEST(sectionName, agreesWithThePatternsCapture) {
  std::mt19937 rng(7);
  const std::string alphabet = "[] \tprofilex\r\f;]\xff";
  const RE2 header(R"(^\s*\[\s*(?:profile\s+)?([^\]]+?)\s*\]\s*$)", RE2::Latin1);
  for (int i = 0; i < 200000; ++i) {
    std::string line;
    int n = 1 + static_cast<int>(rng() % 16);
    for (int j = 0; j < n; ++j) line += alphabet[rng() % alphabet.size()];
    if (rng() % 2) line = "[" + line;
    std::string group;
    std::string want = RE2::FullMatch(line, header, &group) ? group : "";
    ASSERT_EQ(std::string(sectionName(line)), want) << quote(line);
  }
}
