/*
 * Tests the AWS config handling: naming sections, splitting a text into blocks, reading key
 * values, finding a [DEFAULT] value that no profile can read, merging tanrel's profiles into
 * existing text, and choosing token files to delete. Fixtures written with POSIX paths are
 * rewritten to this system's token folder, so one set of expectations holds on every platform.
 * Hand-written tables are joined by random texts checked against the merge invariants. The last
 * test runs botocore through Python on every case in one call, then compares its reading with the
 * in-process model and with what the merge promises.
 */
#include "awsconfig.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

#include "botocore_model.h"
#include "merge_invariants.h"
#include "test_util.h"
#include "text.h"

namespace {

// A token folder as this system writes it; the fixtures name it in the POSIX form.
const std::string sep(1, platform::separator());
// When the separator is not "/", a drive-letter home is used. Every expectation is built from
// tokenDir and sep, so the tables need no per-platform copies.
const std::string tokenDir = platform::joinPath({sep == "/" ? "/home/u" : "C:\\Users\\u", ".aws", "tanrel", "acme"});

awsProfile profile(const std::string& name, const std::string& account = "111111111111",
                   const std::string& login = "tanrel login acme") {
  // The fields follow awsProfile's order. The token file is <tokenDir>/<name>.jwt, a name the
  // removedTokens test below treats as this program's own.
  return {name,        "acme", "arn:aws:iam::" + account + ":role/tanrel-admin", tokenDir + sep + name + ".jwt", "ann",
          "eu-west-1", login};
}

std::string fixture(const std::string& name) {
  std::string text = readAll(TANREL_SOURCE_DIR "/tests/fixtures/" + name);
  const std::string posix = "/home/u/.aws/tanrel/acme/";
  // On POSIX the replacement equals the text searched for, so the loop rewrites in place.
  // Searching again from at + 1 skips the occurrence just handled, so the loop ends.
  for (size_t at = text.find(posix); at != std::string::npos; at = text.find(posix, at + 1))
    text.replace(at, posix.size(), tokenDir + sep);
  return text;
}

// What botocore reads from each text, from one run of Python for all of them.
std::vector<std::optional<modelProfiles>> botocoreReads(const std::vector<std::string>& texts) {
  tempDir dir;
  // One file per text, named by its index, so a single Python run covers every text. Its stdout is
  // a JSON array in the same order, with null where botocore refused a text.
  for (size_t i = 0; i < texts.size(); ++i) writeAllText(dir / std::to_string(i), texts[i]);
  // PYTHONUTF8=1 makes Python use UTF-8 for text whatever the locale, so non-ASCII keys and values
  // reach the JSON unchanged.
  auto r = runShell("PYTHONUTF8=1 /usr/bin/python3 " TANREL_SOURCE_DIR "/tests/botocore_profiles.py '" +
                    hostPath(dir.path.string()) + "' " + std::to_string(texts.size()));
  std::vector<std::optional<modelProfiles>> reads;
  if (r.status != 0) {
    ADD_FAILURE() << "botocore: " << r.err;
    // An empty list makes the caller's size check fail, which stops the test.
    return reads;
  }
  for (const auto& file : nlohmann::json::parse(r.out)) {
    if (file.is_null()) {
      reads.emplace_back();
      continue;
    }
    modelProfiles profiles;
    for (const auto& [name, p] : file.items()) {
      modelProfile& m = profiles[name];
      for (const auto& [key, v] : p.at("options").items()) m.options[key] = v.get<std::string>();
      // The org is kept apart from the options and stays unset when botocore gave null for it.
      if (!p.at("org").is_null()) m.org = p.at("org").get<std::string>();
    }
    reads.emplace_back(std::move(profiles));
  }
  return reads;
}

std::string describe(const std::optional<modelProfiles>& profiles) {
  if (!profiles) return "refused";
  // A reading becomes compact JSON with non-ASCII escaped. nlohmann's default object keeps its
  // keys sorted, so equal readings give equal strings and a difference prints readably. An unread
  // text gives "refused".
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [name, p] : *profiles) {
    j[name]["options"] = p.options;
    if (p.org) j[name]["org"] = *p.org;
  }
  return j.dump(-1, ' ', true);
}

// A random config, mostly one that botocore reads: sections of distinct headers, each with a few
// distinct keys, some lines indented, blank or commented, and now and then a stray line.
std::string randomConfig(std::mt19937& rng) {
  // Sixteen headers, some naming no profile or a different one, such as "[ profile u ]", "[profile
  // u]]", "[DEFAULT]" and "[work]". They are shuffled for each text and taken from the front, so
  // no header repeats within a text.
  static const std::vector<std::string> headers = {
      "[default]",          "[profile default]",  "[profile work]",     "[profile work] # mine",
      "[profile z] ; note", "[profile \"work\"]", "[profile  z ]",      "[profile acme-a]",
      "[profile acme-old]", "[profile u]",        "[profile u]]",       "[ profile u ]",
      "[profile 'v']",      "[DEFAULT]",          "[sso-session work]", "[work]"};
  // A section takes at most one spelling from each list, so its keys stay distinct and botocore
  // does not refuse it for a duplicate.
  static const std::vector<std::vector<std::string>> keys = {
      // the forms of one key each
      {"tanrel_org = acme", "TANREL_ORG: acme", "tanrel_org = other"},
      {"tanrel_login = tanrel login acme", "tanrel_login = tanrel login acme/dev"},
      {"region = x", "Region: y"},
      {"output: json"},
      {"s3 ="},
      {"addressing_style = path"},
      {"web_identity_token_file = " + tokenDir + "/acme-old.jwt", "web_identity_token_file = " + tokenDir + "/u.jwt"}};
  static const std::vector<std::string> others = {"; comment", "# comment", "", "  ", "key=value=more", "stray"};
  // Half the entries are empty, which makes an indented line rarer still than the one-in-four
  // chance below.
  static const std::vector<std::string> indents = {"", "", "", "", " ", "  ", "\t", "\xc2\xa0"};
  // A text may mix line endings; "\n" is picked three times in five.
  static const std::vector<std::string> endings = {"\n", "\n", "\n", "\r\n", "\r"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  // A line is indented only when rng() % 4 is 0, and even then the indent drawn may be empty.
  auto line = [&](const std::string& text) { return (rng() % 4 ? "" : pick(indents)) + text + pick(endings); };

  std::string text;
  std::vector<std::string> sectionOrder = headers;
  std::shuffle(sectionOrder.begin(), sectionOrder.end(), rng);
  // Zero to four sections, taken from the front of the shuffle.
  int sections = static_cast<int>(rng() % 5);
  for (int i = 0; i < sections; ++i) {
    text += line(sectionOrder[static_cast<size_t>(i)]);
    std::vector<std::vector<std::string>> sectionKeys = keys;
    std::shuffle(sectionKeys.begin(), sectionKeys.end(), rng);
    // Zero to three keys, each drawn from a different list because the lists were shuffled and
    // taken from the front.
    size_t n = rng() % 4;
    for (size_t k = 0; k < n; ++k) {
      text += line(pick(sectionKeys[k]));
      // After each key, a stray, comment or blank line follows with one chance in six.
      if (rng() % 6 == 0) text += line(pick(others));
    }
  }
  // One text in eight loses its last byte. That leaves a final line without "\n", or, when the
  // text ended in "\r\n", a lone "\r", which is itself an ending.
  if (rng() % 8 == 0 && !text.empty()) text.pop_back();
  return text;
}

std::string joined(const std::vector<std::string>& v) {
  // Each name ends with ";", so an empty list gives "" and one name gives "p;".
  std::string out;
  for (const auto& s : v) out += s + ";";
  return out;
}

}  // namespace

TEST(awsProfile, rendersSevenLines) {
  // A section ends with a single LF and holds no blank line; the merge adds the blank line between
  // sections, as the pq rows below show.
  EXPECT_EQ(profile("p").section(),
            "[profile p]\ntanrel_org = acme\ntanrel_login = tanrel login acme\n"
            "role_arn = arn:aws:iam::111111111111:role/tanrel-admin\n"
            "web_identity_token_file = " +
                tokenDir + sep + "p.jwt\nrole_session_name = ann\nregion = eu-west-1\n");
}

TEST(sectionName, namesProfilesAsTheAwsCliDoes) {
  struct row {
    std::string_view block, name;
  };
  for (auto [block, name] : {row{"[default]\nx=1\n", "default"},
                             row{"[profile default]", "default"},
                             row{"[profile acme-prod-admin]\r\n", "acme-prod-admin"},
                             row{"[profile work] # mine\n", "work"},
                             row{"[profile z] ; note\n", "z"},
                             row{"  [profile   ops]\t\n", "ops"},
                             row{"[profile \"ops admin\"]", "ops admin"},
                             row{"[profile 'a'\"b\"\\ c]", "ab c"},
                             row{"[profile \"a\\\"\\x\"]", "a\"\\x"},
                             row{"[profile x]]", "x]"},
                             row{"[profile a]\rregion = x\r", "a"},
                             row{"[ profile ops ]", ""},
                             row{"[profile ops admin]", ""},
                             row{"[profile 'ops]", ""},
                             row{"[profile ops\\]", ""},
                             row{"[sso-session corp]", ""},
                             row{"[profileops]", ""},
                             row{"[DEFAULT]", ""},
                             row{"[ops]", ""},
                             row{"; comment\n[a]\n", ""},
                             row{"[]\n", ""},
                             row{"[]]\n", ""},
                             row{"", ""}}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(sectionName(block), name);
  }
}

TEST(splitSections, endsABlockAtEveryHeaderTheAwsCliReads) {
  struct row {
    std::string text, blocks;
  };
  const row rows[] = {
      {"[a]\nx = 1\n[profile b] # mine\ny = 2\n", "[a]\nx = 1\n|[profile b] # mine\ny = 2\n"},
      {"[a]\rx = 1\r[b]\r", "[a]\rx = 1\r|[b]\r"},
      {"# c\n[a]\n", "# c\n|[a]\n"},
      // under an option, a deeper line continues its value, even one that looks like a header
      {"[a]\nx = 1\n  [b]\ny = 2\n", "[a]\nx = 1\n  [b]\ny = 2\n"},
      {"[a]\nx = 1\n\xc2\xa0[b]\n", "[a]\nx = 1\n\xc2\xa0[b]\n"},
      {"[a]\nx = 1\n\n; c\n  [b]\n", "[a]\nx = 1\n\n; c\n  [b]\n"},
      // with no option above it, or one indented as deep, it is a header
      {"[a]\n  [b]\ny = 2\n", "[a]\n|  [b]\ny = 2\n"},
      {"[a]\n  x = 1\n  [b]\n", "[a]\n  x = 1\n|  [b]\n"},
      {"  [a]\n[b]\n", "  [a]\n|[b]\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(quote(r.text));
    std::string got;
    // Blocks are joined with "|" so each row shows where the cuts fall. Each expected row, read
    // without the bars, is the input again, so the blocks lose and add no bytes.
    for (auto b : splitSections(r.text)) got += (got.empty() ? "" : "|") + std::string(b);
    EXPECT_EQ(got, r.blocks);
  }
}

TEST(value, readsKeysAsTheAwsCliDoes) {
  const std::string_view block =
      "[profile a]\n; tanrel_org = x\n Tanrel_Org =  acme \r\ntanrel_org = b\nk = a=b\nc: d = e\n"
      "m =\n  one\n\n# note\n  two\n\nn = 1\n  tanrel_login = x\n";
  // Keys match without regard to case and the first one wins; a commented line does not count. The
  // line " Tanrel_Org" is indented but has no option above it, so it is a key. Its value is
  // trimmed to acme.
  EXPECT_EQ(value(block, "tanrel_org"), "acme");
  EXPECT_EQ(value(block, "k"), "a=b");
  // The value is cut at the first separator only, and ":" works as a separator just like "=".
  EXPECT_EQ(value(block, "c"), "d = e");
  // A value starting on the next line begins with "\n". Blank continuation lines are kept inside
  // it, comment lines are dropped and trailing blank lines are removed.
  EXPECT_EQ(value(block, "m"), "\none\n\ntwo");
  // An indented line under an option belongs to that option's value, so the indented tanrel_login
  // is no key of its own.
  EXPECT_EQ(value(block, "n"), "1\ntanrel_login = x");
  EXPECT_EQ(value(block, "tanrel_login"), "");
  EXPECT_EQ(value(block, "missing"), "");
  EXPECT_EQ(value("tanrel_org = acme\n", "tanrel_org"), "");  // no section
  // str.lower maps U+0130 to "i" and a combining dot above
  EXPECT_EQ(value("[profile a]\ntanrel_log\xc4\xb0n = x\n", "tanrel_login"), "");
}

// Each case pairs a text with the key reported, "" for none. A key is reported when it sits in
// [DEFAULT], its value starts on the next line, and some continuation line lacks "=" once split as
// Python splits lines. Region, matched without regard to case, never counts.
TEST(unreadableDefault, findsTheDefaultThatNoProfileCanRead) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"[profile u]\nx =\n  one\n", ""},                             // not [DEFAULT]
      {"[DEFAULT]\nX =\n  one\n", "X"},                              // nested, and a line without "="
      {"[DEFAULT] ; note\r\ns3 =\r\n\r\n  a = 1\r\n  b\r\n", "s3"},  // the same header; blank lines
      {"[DEFAULT]\ns3 =\n  a = 1\n\n  # b\n  c = 2\n", ""},          // every line holds "="
      {"[DEFAULT]\nx = one\n  two\n", ""},                           // not nested: it starts on its line
      {"[DEFAULT]\nx =\n  a = 1\x1c b\n", "x"},                      // str.splitlines cuts at \x1c
      {"[DEFAULT]\nx =\n  a = 1\xe2\x80\xa8"
       "b\n",
       "x"},  // and at U+2028
      {"[DEFAULT]\nx =\n  a\xc2\xa0= 1\n", ""},
      {"[DEFAULT]\nRegion =\n  one\n", ""},                      // the written sections set region
      {"[DEFAULT]\nReg\xc4\xb0on =\n  one\n", "Reg\xc4\xb0on"},  // which this is not
      {"[DEFAULT]\nx =\n[DEFAULT]\ny = 1\n", ""},
      {"[profile u]\nregion = 1\n[DEFAULT]\ny = 2\nz =\n\tthree", "z"},
      {"[DEFAULT]]\nx =\n  one\n", ""},  // a section named "DEFAULT]"
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(unreadableDefault(text).value_or(""), key) << quote(text);
}

TEST(mergeConfig, producesTheWorkedExample) {
  // The worked example as two fixture files: the text before the merge and the exact text after
  // it.
  const std::string before = fixture("worked_example.ini");
  auto r = mergeConfig(before, "acme", "tanrel login acme",
                       {profile("acme-prod-admin"), profile("acme-dev-admin", "222222222222"),
                        profile("acme-test-admin", "333333333333")});
  EXPECT_EQ(r.text(before), fixture("worked_example_merged.ini"));
  EXPECT_EQ(joined(r.skipped), "acme-test-admin;");
  // removedTokens works on the texts before and after the merge.
  auto removed = removedTokens(before, r.text(before), tokenDir);
  EXPECT_EQ(std::vector<std::string>(removed.begin(), removed.end()),
            std::vector<std::string>{tokenDir + sep + "acme-old-reader.jwt"});
  // The overload taking the merge result must give the same set as the one comparing texts.
  EXPECT_EQ(removedTokens(r, tokenDir), removed);
}

TEST(mergeConfig, keepsForeignBytesAndPlacesNewSections) {
  const std::string p = profile("p").section();
  const std::string q = profile("q").section();
  // pq shows the layout of added sections: one blank line between two sections.
  const std::string pq = p + "\n" + q;
  struct row {
    std::string name, existing;
    std::vector<awsProfile> profiles;
    std::string merged, skipped, login = "tanrel login acme";
  };
  // Each row gives the existing text, the profiles, the merged text, the skipped names and the
  // login. New sections go at the end after one blank line: a missing final LF is added and
  // trailing blank lines shrink to one. A profile is skipped when a section of its name exists
  // that this login may not replace. A section of this login that is absent from the new list is
  // removed; a comment above it stays with the block before. A narrower login (acme/dev) leaves
  // the plain login's sections alone. A section without tanrel_login counts as the plain login.
  const row rows[] = {
      {"empty", "", {profile("p"), profile("q")}, pq, ""},
      {"no final line feed", "[a]\nx = 1", {profile("p")}, "[a]\nx = 1\n\n" + p, ""},
      {"trailing blank lines", "[a]\n\n\n\n", {profile("p")}, "[a]\n\n" + p, ""},
      {"CR LF kept, final LF only removed", "[a]\r\nx = 1\r\n", {profile("p")}, "[a]\r\nx = 1\r\n\n" + p, ""},
      {"text before the first header", "# mine\n\n[a]\n", {profile("p")}, "# mine\n\n[a]\n\n" + p, ""},
      {"comment above a dropped header goes with the block before",
       "[a]\n; about p\n" + p,
       {profile("q")},
       "[a]\n; about p\n\n" + q,
       ""},
      {"a header with a comment after it",
       "[a]\n[profile p] ; note\nregion = x\n",
       {profile("p")},
       "[a]\n[profile p] ; note\nregion = x\n",
       "p;"},
      {"a header with a comment, of this login",
       "[a]\n[profile p] # note\ntanrel_org = acme\n",
       {profile("q")},
       "[a]\n\n" + q,
       ""},
      {"a quoted name", "[profile \"p\"]\nregion = x\n", {profile("p")}, "[profile \"p\"]\nregion = x\n", "p;"},
      {"an indented header continues the value above", p + "  [profile q]\n", {profile("q")}, q, ""},
      {"the block above an indented header stays",
       "[a]\nx = 1\n[profile o]\n tanrel_org = acme\n [b]\n",
       {profile("p")},
       "[a]\nx = 1\n[profile o]\n tanrel_org = acme\n [b]\n\n" + p,
       ""},
      {"[DEFAULT] is no profile",
       "[DEFAULT]\ntanrel_org = acme\n",
       {profile("p")},
       "[DEFAULT]\ntanrel_org = acme\n\n" + p,
       ""},
      {"a section that is no profile does not skip one",
       "[p]\nregion = x\n",
       {profile("p")},
       "[p]\nregion = x\n\n" + p,
       ""},
      {"one section per name", "", {profile("p"), profile("p", "222222222222")}, p, "p;"},
      {"foreign section of a new name skips it",
       "[profile p]\nregion = us-east-1\n",
       {profile("p"), profile("q")},
       "[profile p]\nregion = us-east-1\n\n" + q,
       "p;"},
      {"other org of a new name skips it",
       "[profile p]\ntanrel_org = other\n",
       {profile("p")},
       "[profile p]\ntanrel_org = other\n",
       "p;"},
      {"duplicates judged one by one",
       "[profile  p]\nregion = x\n" + p,
       {profile("p")},
       "[profile  p]\nregion = x\n",
       "p;"},
      {"everything replaced", p + "\n" + q, {profile("q"), profile("p")}, q + "\n" + p, ""},
      {"nothing left", p, {}, "", ""},
      {"narrower run keeps the wider run's sections",
       p,
       {profile("q", "111111111111", "tanrel login acme/dev")},
       p + "\n" + profile("q", "111111111111", "tanrel login acme/dev").section(),
       "",
       "tanrel login acme/dev"},
      {"no tanrel_login counts as the plain login", "[profile old]\ntanrel_org = acme\n", {profile("p")}, p, ""},
      {"no tanrel_login kept by a narrower run",
       "[profile old]\ntanrel_org = acme\n",
       {profile("p", "1", "tanrel login acme/prod")},
       "[profile old]\ntanrel_org = acme\n\n" + profile("p", "1", "tanrel login acme/prod").section(),
       "",
       "tanrel login acme/prod"},
      {"binary bytes kept", std::string("\0\xff[x\n", 5), {profile("p")}, std::string("\0\xff[x\n\n", 6) + p, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The merged text is built from the result together with the same original text.
    auto got = mergeConfig(r.existing, "acme", r.login, r.profiles);
    EXPECT_EQ(got.text(r.existing), r.merged);
    EXPECT_EQ(joined(got.skipped), r.skipped);
  }
}

TEST(removedTokens, offersOnlyOwnUnnamedTokenFiles) {
  auto section = [](const std::string& name, const std::string& file) {
    return "[profile " + name + "]\nweb_identity_token_file = " + file + "\n";
  };
  auto in = [](const std::string& rest) { return tokenDir + sep + rest; };
  // Only a file directly in tokenDir is offered: ending in .jwt, with a base that a profile name
  // could have, and named before the merge but not after. A subfolder, "..", another folder,
  // another suffix, an empty base, a leading dot or dash, or a space each rule a file out.
  const std::string before = section("a", in("a.jwt")) + section("b", in("b.txt")) + section("c", "/etc/c.jwt") +
                             section("d", in("sub" + sep + ".." + sep + "d.jwt")) + section("e", in("e.jwt")) +
                             section("f", in("f.jwt")) + section("g", in(".." + sep + "acme" + sep + "g.jwt")) +
                             // no profile is named like these, so no token file of this program is
                             section("h", in(".jwt")) + section("i", in("-i.jwt")) + section("j", in("j k.jwt")) +
                             section("l", in(".l.jwt")) + section("m", in("M.Y_z-1.jwt"));
  // f stays named, by a foreign section
  const std::string after = section("x", in("f.jwt"));
  auto removed = removedTokens(before, after, tokenDir);
  EXPECT_EQ(std::vector<std::string>(removed.begin(), removed.end()),
            (std::vector<std::string>{in("M.Y_z-1.jwt"), in("a.jwt"), in("e.jwt")}));
}

// Random configs keep the merge's invariants (those the config fuzz target checks): whatever the
// merge keeps is byte-identical, merging twice equals once, the token files the merge finds unnamed
// are those the text names and the merged text does not, foreign profiles read the same.
TEST(mergeConfig, keepsBlocksByteForByteAndIsIdempotent) {
  // A fixed seed repeats the same 2000 texts on every run, so a failure can be reproduced.
  std::mt19937 rng(20261215);
  const std::vector<std::string> lines = {"[default]",
                                          "[profile p]",
                                          "[profile q]",
                                          " [ profile r ] ",
                                          "[profile p] ; x",
                                          "tanrel_org = acme",
                                          "tanrel_org = other",
                                          "tanrel_login = tanrel login acme",
                                          "tanrel_login = tanrel login acme/dev",
                                          "region = x",
                                          "; comment",
                                          "",
                                          "  ",
                                          "key=value=more",
                                          "\xff\xfe",
                                          "[sso-session s]",
                                          "web_identity_token_file = " + tokenDir + sep + "z.jwt",
                                          "web_identity_token_file = " + tokenDir + sep + "y.jwt",
                                          " " + tokenDir + sep + "y.jwt"};
  // "\r\r\n" gives a CR-only line ending right before a CR LF one.
  const std::vector<std::string> endings = {"\n", "\r\n", "\r\r\n"};
  for (int round = 0; round < 2000; ++round) {
    std::string existing;
    // Up to 13 lines from the list; one text in three then loses its last byte.
    int n = static_cast<int>(rng() % 14);
    for (int i = 0; i < n; ++i) existing += lines[rng() % lines.size()] + endings[rng() % endings.size()];
    if (rng() % 3 == 0 && !existing.empty()) existing.pop_back();
    std::vector<awsProfile> profiles;
    // Each of p, q and s is added with one chance in two. No line names s, so s never meets an
    // existing section.
    for (const char* name : {"p", "q", "s"})
      if (rng() % 2) profiles.push_back(profile(name));
    SCOPED_TRACE(existing);

    auto broken = brokenMergeInvariant(existing, "acme", "tanrel login acme", profiles, tokenDir);
    // gtest evaluates the streamed message only when the expectation fails, so *broken is read
    // only when a value is present.
    EXPECT_FALSE(broken.has_value()) << *broken;
  }
}

// The merge, checked against botocore itself: every profile that botocore lists and tanrel did not
// write keeps its keys and values, a text botocore reads stays readable, and no token file that a
// profile still names is offered for deletion. The model of botocore's reading that the config fuzz
// target checks the same with agrees with botocore on every text here.
TEST(mergeConfig, keepsEveryProfileBotocoreReads) {
  REQUIRE_PYTHON_MODULE("botocore");
  const std::string mine =
      "[profile acme-old]\ntanrel_org = acme\ntanrel_login = tanrel login acme\n"
      "web_identity_token_file = " +
      tokenDir + "/acme-old.jwt\n";
  // Hand-picked texts where reading like botocore is easy to get wrong. They cover header
  // spellings, indented headers under an option or not, CR-only and mixed endings, duplicate and
  // case-differing keys, bytes that are not valid UTF-8, lines without a separator, keys that
  // case-fold or split oddly in Python, and [DEFAULT] values no profile can read.
  std::vector<std::string> cases = {
      "",
      mine + "[profile work] # mine\nregion = us-east-1\n",
      mine + "[profile z] ; note\nregion = x\n",
      mine + "[profile work]]\nregion = x\n",
      mine + "[profile \"work\"]\nregion = x\n",
      mine + "[profile  z ]\nregion = x\n",
      mine + "[profile 'z']\nregion = x\n",
      mine + "[ profile work ]\nregion = x\n",
      mine + "[profile u]\nregion = a\n  [profile v]\nregion = b\n",
      mine + "\xc2\xa0[profile u]\nregion = a\n",
      "\xc2\xa0[profile u]\nregion = a\n" + mine,
      "[profile a]\n\xc2\xa0[profile u]\nregion = 1\n" + mine,
      "[profile a]\nx = 1\n[profile t]\n  tanrel_org = acme\n  [profile u]\nregion = b\n",
      "[profile a]\nx = 1\n[profile t]\n  tanrel_org = acme\n  [profile u]\n  region = b\n" + mine,
      "[profile work]\nregion = x\n  tanrel_org = acme\n",
      "[profile u]\nregion = 1\n  [profile t]\n  tanrel_org = acme\n",
      "[profile u]\nregion = 1\n\n  [profile t]\ntanrel_org = acme\n",
      "[profile acme-old]\rtanrel_org = acme\r[profile u]\rregion = a\r",
      "[profile acme-old]\ntanrel_org = acme\rregion = a\r\n[profile u]\r\nregion = b",
      "[profile u]\r\nregion = x\r\n\r\n" + mine,
      "[DEFAULT]\ntanrel_org = acme\ntanrel_login = tanrel login acme\nregion = x\n[profile u]\noutput = json\n",
      "[DEFAULT]\nregion = x\n" + mine + "[DEFAULT]\noutput = json\n",
      "[default]\nregion = x\n[profile default]\ntanrel_org = acme\n",
      "[profile default]\nregion = x\n",
      "[acme-a]\nregion = x\n[sso-session work]\nsso_region = x\n",
      mine + "[profile u]\nTANREL_ORG = other\n",
      "[profile u]\ntanrel_org: acme\n",
      "[profile u]\nTanrel_Org = acme\x1c\n",
      "[profile u]\ntanrel_org = acme\n  more\n",
      "[profile u]\ntanrel_org =\n  acme\n",
      "# mine\n\n; mine\n" + mine,
      "[profile u]\ns3 =\n  addressing_style = path\n\n  signature_version = s3v4\n" + mine,
      "[profile u]\ns3 =\n  [profile v]\n",
      "[profile u]\nx = \xff\n",
      "[profile u]\nx = \xed\xa0\x80\n",
      "[profile u]\nx = \xc0\xaf\n",
      "\xef\xbb\xbf[profile u]\nx = 1\n",
      "[profile u]\nx = 1\n[profile u]\ny = 1\n",
      "[profile u]\nx = 1\nX = 2\n",
      "[profile u]\nx = 1\nstray\n",
      "region = x\n[profile u]\n",
      "[profile u]\n= 1\n",
      "[profile a b]\nx = 1\n[profile \"a b\"]\ny = 1\n[profile a\\ c]\nz = 1\n[profile 'a]\nw = 1\n",
      "[profile \"a\\\"b\"]\nx = 1\n[profile \"\"]\ny = 1\n[profile u\\]\nz = 1\n",
      "[profile acme-old]\ntanrel_org = acme\n[profile  acme-old]\nregion = 1\n",
      "[profile  acme-old]\nregion = 1\n" + mine,
      "[profile u]\x0c\nregion = x\x0b\n[profile v]\nkey = a\x1c b\xe2\x80\xa8\n",
      "[profile u]\nweb_identity_to\xe2\x84\xaa"
      "en_file = " +
          tokenDir + "/acme-old.jwt\n" + mine,
      "[profile u]\nweb_identity_token_file: " + tokenDir + "/acme-old.jwt\n" + mine,
      "[profile u]\nregion = x",
      "[profile u]\nregion = x\n\n\n\n",
      "[profile u]\nregion =\n",
      "[DEFAULT]\nx =\n  one\n",
      "[DEFAULT]\nregion =\n  one\n",
      "[DEFAULT]\nReg\xc4\xb0on =\n  one\n",
      "[DEFAULT]\nx =\n  a = 1\x1c b\n",
      "[DEFAULT]\ns3 =\n  max_concurrent_requests = 20\n",
      // every new profile is skipped: no section is added
      "[DEFAULT]\nx =\n  one\n[profile acme-a]\nx = 1\n[profile work]\nx = 1\n[profile z]\nx = 1\n[default]\nx = 1\n",
  };
  // The index where random cases begin; it only labels the traces.
  const size_t tricky = cases.size();
  std::mt19937 rng(20261216);
  for (int i = 0; i < 400; ++i) cases.push_back(randomConfig(rng));

  // Several cases already hold foreign sections named acme-a, work, z or default, so skipping is
  // exercised.
  const std::vector<awsProfile> profiles{profile("acme-a"), profile("work"), profile("z"), profile("default")};
  std::vector<std::string> texts;
  std::vector<bool> refused;  // the login refuses to add its sections to it
  for (const auto& before : cases) {
    auto merged = mergeConfig(before, "acme", "tanrel login acme", profiles);
    texts.push_back(before);
    texts.push_back(merged.text(before));
    // sections > 0 means the merge would add at least one section. Only then can an unreadable
    // [DEFAULT] make the login refuse.
    refused.push_back(merged.sections > 0 && unreadableDefault(before));
  }
  // Texts alternate original and merged, so case i is read at 2i and 2i + 1.
  auto reads = botocoreReads(texts);
  ASSERT_EQ(reads.size(), texts.size());
  size_t readable = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string &before = texts[2 * i], &after = texts[2 * i + 1];
    const auto &was = reads[2 * i], &is = reads[2 * i + 1];
    SCOPED_TRACE((i < tricky ? "case " : "random case ") + std::to_string(i) + ": " + quote(before));
    // The in-process model must agree with botocore on both texts, since the fuzz target trusts
    // that model with no Python at hand.
    EXPECT_EQ(describe(botocoreProfiles(before)), describe(was));
    EXPECT_EQ(describe(botocoreProfiles(after)), describe(is)) << quote(after);
    auto changed = changedForeignProfile(was, is, "acme");
    EXPECT_FALSE(changed.has_value()) << "changed: " << quote(changed.value_or("")) << " in " << quote(after);
    // When botocore refuses the original there is nothing left to keep, so the checks below are
    // skipped.
    if (!was) continue;
    ++readable;
    // The login writes nothing over such a text: botocore would refuse the merged one.
    if (refused[i]) {
      EXPECT_FALSE(is.has_value()) << "botocore reads " << quote(after);
      continue;
    }
    ASSERT_TRUE(is.has_value()) << "botocore refuses " << quote(after);
    // A file offered for deletion must not still be named by any profile that botocore reads in
    // the merged text.
    for (const auto& path : removedTokens(before, after, tokenDir))
      for (const auto& [name, p] : *is) {
        auto named = p.options.find("web_identity_token_file");
        EXPECT_TRUE(named == p.options.end() || named->second != path) << name << " still names " << path;
      }
  }
  // most texts are ones that botocore reads, or the invariant above says little
  EXPECT_GT(readable, cases.size() / 2);
}
