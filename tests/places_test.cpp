#include "places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_util.h"
#include "token_service.h"

TEST(configPath, takesAwsConfigFileAndExpandsItsTilde) {
  struct row {
    std::optional<std::string> env;
    std::string want;
  };
  const row rows[] = {
      {std::nullopt, "/home/ann/.aws/config"},
      {"", "/home/ann/.aws/config"},
      {"/etc/aws/config", "/etc/aws/config"},
      {"rel/./config", "rel/./config"},  // used as it is
      {"~/.aws/alt", "/home/ann/.aws/alt"},
      {"~//x/../alt", "/home/ann/alt"},
      {"~other/config", "~other/config"},
      {"~", "~"},
      {"./~/config", "./~/config"},
      {"~\\alt", "~\\alt"},  // a backslash is part of a file name here
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.env.value_or("(unset)"));
    EXPECT_EQ(configPath("/home/ann", r.env), r.want);
  }
}

// AWS_CONFIG_FILE='~/.aws/alt', quoted so that no shell expands it, is the file the AWS CLI
// reads: the one under the home directory, not a folder "~" in the working directory.
TEST(findPlaces, expandsTheTildeOfAwsConfigFile) {
  tokenService svc;
  svc.profiles = 1;
  tempDir dir;
  const std::string home = dir / "home";
  std::filesystem::create_directories(dir / "work");
  auto r =
      runShell("cd '" + dir / "work" + "' && HOME='" + home + "' XDG_CONFIG_HOME='" + home +
               "/.config' AWS_CONFIG_FILE='~/.aws/alt' " TANREL_BINARY " login " + svc.http.base() + " --code acme");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "work/~"));
  EXPECT_NE(readAll(home + "/.aws/alt").find("[profile acme-p0]"), std::string::npos);
  EXPECT_NE(r.out.find("AWS CLI profiles in " + home + "/.aws/alt, valid until"), std::string::npos) << r.out;
}
