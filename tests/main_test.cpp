// The program as a process: streams, statuses and the usage text.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "test_util.h"
#include "usage.h"

// The size, 951, and the line-feed count, 15, pin the usage text; editing it means updating both.
// No line may end in a space.
TEST(usage, isTheDocumentedText) {
  EXPECT_EQ(usageText.size(), 951u);
  EXPECT_EQ(std::count(usageText.begin(), usageText.end(), '\n'), 15);
  EXPECT_EQ(usageText.find(" \n"), std::string_view::npos);
}

TEST(mainProcess, dispatchesCommandWords) {
  tempDir home;
  const auto env = homeEnv(home.path.string(), home / "config");
  const std::string usage(usageText);
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Command words match exactly and by case. Unknown words, including "", print usage to standard
  // error with status 2. Help words print it to standard output with status 0 and ignore further
  // arguments.
  const row rows[] = {
      {{}, 2, "", usage},
      {{"help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--help", "extra"}, 0, usage, ""},
      {{"LOGIN"}, 2, "", usage},
      {{"-help"}, 2, "", usage},
      {{"Version"}, 2, "", usage},
      {{""}, 2, "", usage},
      {{"login"}, 1, "", "tanrel: give the name of your Tanrel org: tanrel login <Tanrel org>\n"},
      {{"login", "--bogus"}, 1, "", "tanrel: unknown option --bogus\n"},
      {{"login", "--bogus", "ACME_"}, 1, "", "tanrel: unknown option --bogus\n"},
      {{"login", "acme_"}, 1, "", "tanrel: \"acme_\" is not the name of a Tanrel org\n"},
      {{"skills"}, 1, "", "tanrel: use tanrel skills install or tanrel skills remove\n"},
      {{"skills", "Install"}, 1, "", "tanrel: use tanrel skills install or tanrel skills remove\n"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.args.empty() ? "(none)" : r.args[0]);
    auto got = runTanrel(r.args, env);
    EXPECT_EQ(got.status, r.status);
    EXPECT_EQ(got.out, r.out);
    EXPECT_EQ(got.err, r.err);
  }
}

TEST(mainProcess, printsTheBuildStamp) {
  for (auto word : {"version", "--version"}) {
    // The extra argument is ignored. The stamp is twelve digits, a dash and seven lowercase hex
    // digits.
    auto got = runTanrel({word, "ignored"});
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(std::regex_match(got.out, std::regex("[0-9]{12}-[0-9a-f]{7}\n"))) << got.out;
    EXPECT_EQ(got.err, "");
  }
}

TEST(mainProcess, skillsNeedsAHome) {
  // The two variables are passed by name alone, with no value; skills install then stops with
  // noHomeError and status 1.
  auto noHome = runTanrel({"skills", "install"}, {homeVariable, configVariable});
  EXPECT_EQ(noHome.status, 1);
  EXPECT_EQ(noHome.err, std::string("tanrel: ") + noHomeError + "\n");
  // login goes on without a home: only its first-run step is skipped
  auto login = runTanrel({"login", "--bogus"}, {homeVariable, configVariable});
  // The only error is the unknown option, not a missing home.
  EXPECT_EQ(login.err, "tanrel: unknown option --bogus\n");
}
